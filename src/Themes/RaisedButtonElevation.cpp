/*
 * An application-wide event filter watches for push buttons being polished and hangs a drop
 * shadow, owned by the button, on those that qualify.
 */
#include "Themes/RaisedButtonElevation.h"

#include "Themes/dark.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPointer>
#include <QPushButton>

void RaisedButtonElevation::install() {
    static QPointer<RaisedButtonElevation> installed;
    // The application owns the filter, and the QPointer clears itself when that is deleted, so a
    // later application object gets a filter of its own.
    if (installed || !qApp) {
        return;
    }
    installed = new RaisedButtonElevation(qApp);
    qApp->installEventFilter(installed);
}

bool RaisedButtonElevation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Polish) {
        auto* button = qobject_cast<QPushButton*>(watched);
        // A window's own effect is not drawn, and a button with an effect of its own keeps it.
        if (button && !button->isFlat() && !button->isWindow() && button->graphicsEffect() == nullptr) {
            auto* shadow = new QGraphicsDropShadowEffect(button);
            shadow->setBlurRadius(blurRadius);
            shadow->setOffset(0, offsetY);
            shadow->setColor(Dark::shadow);
            button->setGraphicsEffect(shadow);
        }
    }
    return QObject::eventFilter(watched, event);
}
