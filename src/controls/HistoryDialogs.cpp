#include "controls/HistoryDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DeleteConfirmationDialog::DeleteConfirmationDialog(const QString& firstLine, const QString& secondLine,
                                                   QWidget* parent)
    : QDialog(parent), m_text(firstLine + QLatin1Char('\n') + secondLine),
      m_delete(new QPushButton(QStringLiteral("Delete"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("deleteConfirmationDialog"));
    setWindowTitle(QStringLiteral("Delete"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    auto* title = new QLabel(QStringLiteral("Delete"), this);
    title->setStyleSheet(QStringLiteral("font-size: 20px;"));
    layout->addWidget(title);
    auto* text = new QLabel(m_text, this);
    text->setObjectName(QStringLiteral("deleteDialogText"));
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {m_cancel, m_delete}) {
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: #ffc107; font-weight: bold; padding: 6px 12px; }"));
        buttons->addWidget(button);
    }
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString DeleteConfirmationDialog::text() const {
    return m_text;
}
