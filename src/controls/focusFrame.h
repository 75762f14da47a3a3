#pragma once

#include <QRectF>

class QKeyEvent;
class QPainter;

// Controls that paint themselves and act on a tap take the keyboard the same way: Enter, Return or
// Space runs the action, and the focused one shows this frame.
bool isActivationKey(const QKeyEvent* event);
void paintFocusFrame(QPainter& painter, const QRectF& rect, double radius);
