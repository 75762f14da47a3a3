/*
 * Builds the whole row in its constructor: icon, label and button above a dividing line. A click
 * only runs the callback it was given; the widget itself removes nothing.
 */
#include "controls/HistoryDetail.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

HistoryDetail::HistoryDetail(const QString& label, const QIcon& icon, std::function<void()> onDelete,
                             QWidget* parent)
    : QWidget(parent), m_delete(new QPushButton(QStringLiteral("Delete"), this)) {
    setFixedWidth(500);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    auto* iconLabel = new QLabel(this);
    // Faint: the icon drawn at half opacity.
    QPixmap faint(40, 40);
    // A new pixmap has undefined contents, so it is cleared before the half-opaque icon goes on.
    faint.fill(Qt::transparent);
    {
        // The inner block ends the painter before the label takes the pixmap.
        QPainter painter(&faint);
        painter.setOpacity(0.5);
        painter.drawPixmap(0, 0, icon.pixmap(40, 40));
    }
    iconLabel->setPixmap(faint);
    auto* text = new QLabel(label, this);
    text->setObjectName(QStringLiteral("historyDetailLabel"));
    m_delete->setObjectName(QStringLiteral("historyDetailDeleteButton"));
    m_delete->setCursor(Qt::PointingHandCursor);
    row->addWidget(iconLabel);
    row->addSpacing(12);
    row->addWidget(text);
    row->addStretch();
    row->addWidget(m_delete);
    column->addLayout(row);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setProperty("tone", QStringLiteral("divider"));
    column->addWidget(divider);
    connect(m_delete, &QPushButton::clicked, this, [onDelete = std::move(onDelete)] {
        // Calling an empty std::function would throw, so a row without a callback ignores the
        // click.
        if (onDelete) {
            onDelete();
        }
    });
}
