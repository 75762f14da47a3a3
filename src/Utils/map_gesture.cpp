#include "Utils/map_gesture.h"

#include "Utils/map_position.h"

void MapScaleGesture::start(const QPointF& focalPoint) {
    lastFocalPoint = focalPoint;
    lastScale = 1.0;
}

MapScaleGesture::Outcome MapScaleGesture::update(double scale, const QPointF& focalPoint, double zoom) {
    const double change = scale - lastScale;
    lastScale = scale;
    if (change > 0 && zoom + kGestureZoomStep <= kMaximumButtonZoom) {
        return {zoom + kGestureZoomStep, std::nullopt};
    }
    if (change >= 0) {
        // An update without a start (a gesture the map joined late) pans from where it is now.
        const QPointF delta = focalPoint - lastFocalPoint.value_or(focalPoint);
        lastFocalPoint = focalPoint;
        return {zoom, delta};
    }
    return {zoom - kGestureZoomStep, std::nullopt};
}
