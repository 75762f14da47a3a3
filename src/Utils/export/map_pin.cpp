/*
 * Draws the pin in fractions of one size, from the tip up the left side, over the head and back
 * down, then cuts the hole.
 */
#include "Utils/export/map_pin.h"

#include <QPointF>
#include <QRectF>

QPainterPath mapPinShape(double size) {
    const double r = size * 0.32;
    const QPointF head(size / 2, size * 0.38);
    QPainterPath path;
    path.moveTo(size / 2, size * 0.95);
    path.cubicTo(size * 0.40, size * 0.72, head.x() - r, head.y() + r * 0.6, head.x() - r, head.y());
    // Starts at the left; the negative sweep runs clockwise over the top.
    path.arcTo(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r), 180, -180);
    path.cubicTo(head.x() + r, head.y() + r * 0.6, size * 0.60, size * 0.72, size / 2, size * 0.95);
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(head, r * 0.42, r * 0.42);
    return path.subtracted(hole);
}
