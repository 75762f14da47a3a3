#pragma once

// Pointer gestures that QTest has no call for.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace support {

// A press, a drag straight down by `distance` pixels (up when negative) in four steps and a release,
// with the left button, as a person swipes what is under the pointer.
inline void dragDown(QWidget* target, int distance, QPoint local = QPoint(20, 10)) {
    const QPoint global = target->mapToGlobal(local);
    const auto send = [&](QEvent::Type type, int down, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(local + QPoint(0, down)), QPointF(global + QPoint(0, down)), button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) {
        send(QEvent::MouseMove, distance * step / 4, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, distance, Qt::LeftButton, Qt::NoButton);
}

} // namespace support
