/*
 * Puts both buttons behind a stretch and returns a layout that has no parent yet, so the caller
 * must add it to its own.
 */
#include "controls/DialogButtonRow.h"

#include <QHBoxLayout>
#include <QPushButton>

QHBoxLayout* dialogButtonRow(QPushButton* cancel, QPushButton* action) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {cancel, action}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::StrongFocus);
        // In a QDialog an auto-default button becomes the default while focused.
        button->setAutoDefault(true);
        buttons->addWidget(button);
    }
    cancel->setDefault(true);
    cancel->setFocus(Qt::OtherFocusReason);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    return buttons;
}
