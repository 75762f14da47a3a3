/*
 * Recognises activation keys and paints the focus ring.
 */
#include "controls/focusFrame.h"

#include "Themes/dark.h"

#include <QKeyEvent>
#include <QPainter>

bool isActivationKey(const QKeyEvent* event) {
    // Keypad Enter carries KeypadModifier, so that flag is masked out; Shift or Ctrl still
    // rejects.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        return false;
    }
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
}

void paintFocusFrame(QPainter& painter, const QRectF& rect, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Dark::focusFrame, 2));
    // Insetting by 1, half the pen width, keeps the stroke within rect.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}
