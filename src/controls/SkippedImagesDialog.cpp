#include "controls/SkippedImagesDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

SkippedImagesDialog::SkippedImagesDialog(const QList<SkippedImage>& skipped, QWidget* parent)
    : QDialog(parent), m_list(new QPlainTextEdit(this)),
      m_copy(new QPushButton(QStringLiteral("Copy"), this)),
      m_close(new QPushButton(QStringLiteral("Close"), this)) {
    setObjectName(QStringLiteral("skippedImagesDialog"));
    setWindowTitle(QStringLiteral("Images not kept"));
    resize(900, 320);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(skipped.size() == 1
                                 ? QStringLiteral("1 image of the scan was not kept:")
                                 : QStringLiteral("%1 images of the scan were not kept:").arg(skipped.size()),
                             this);
    title->setObjectName(QStringLiteral("skippedImagesTitle"));
    layout->addWidget(title);
    m_list->setObjectName(QStringLiteral("skippedImagesList"));
    m_list->setReadOnly(true);
    m_list->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_list->setPlainText(listText(skipped));
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_copy->setObjectName(QStringLiteral("copySkippedButton"));
    m_close->setObjectName(QStringLiteral("closeButton"));
    for (QPushButton* button : {m_copy, m_close}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    m_close->setDefault(true);
    layout->addLayout(buttons);
    connect(m_copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(text()); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
}

QString SkippedImagesDialog::listText(const QList<SkippedImage>& skipped) {
    QStringList lines;
    for (const SkippedImage& image : skipped) {
        lines.append(QStringLiteral("%1: %2").arg(image.path, image.reason));
    }
    return lines.join(QLatin1Char('\n'));
}

QString SkippedImagesDialog::text() const {
    return m_list->toPlainText();
}
