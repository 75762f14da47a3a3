#pragma once

#include <QPointF>
#include <optional>

// The map's reading of a scale gesture (a mouse drag is one whose scale stays 1): spreading
// zooms in by small steps up to the maximum, pinching zooms out without a limit, and anything
// else pans by the focal point's movement.
struct MapScaleGesture {
    std::optional<QPointF> lastFocalPoint;
    double lastScale = 1.0;

    struct Outcome {
        double zoom;
        std::optional<QPointF> pan; // the movement the map content follows
    };

    void start(const QPointF& focalPoint);
    Outcome update(double scale, const QPointF& focalPoint, double zoom);
};
