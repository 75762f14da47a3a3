/*
 * Lets Enter and Return press the focused button or open its menu. Events that are not such a key,
 * or not for a focused, enabled and visible button, go on to QObject's filter unchanged.
 */
#include "controls/ButtonKeyActivation.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

ButtonKeyActivation::ButtonKeyActivation(QObject* parent) : QObject(parent) {}

bool ButtonKeyActivation::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
        return QObject::eventFilter(watched, event);
    }
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button == nullptr || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) {
        return QObject::eventFilter(watched, event);
    }
    // Held down, the key acts once.
    if (!key->isAutoRepeat()) {
        auto* tool = qobject_cast<QToolButton*>(button);
        auto* push = qobject_cast<QPushButton*>(button);
        // A DelayedPopup button has an action of its own and shows its menu only when held, so it
        // is clicked instead.
        if (tool != nullptr && tool->menu() != nullptr && tool->popupMode() != QToolButton::DelayedPopup) {
            tool->showMenu();
        } else if (push != nullptr && push->menu() != nullptr) {
            push->showMenu();
        } else {
            button->click();
        }
    }
    // Repeats are swallowed too, so neither the button nor its dialog sees them.
    return true;
}
