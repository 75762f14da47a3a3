#pragma once

#include "trees/CameraMetadata.h"

#include <QPointF>
#include <QString>
#include <optional>

// A ground point of a detection, with how far off it may lie.
struct GroundPoint {
    double latitude = 0;
    double longitude = 0;
    double errorM = 0;

    bool operator==(const GroundPoint&) const = default;
};

// A nadir camera over flat ground: where it was, how high above the ground, which way the image's top
// faced and how wide it saw. Made from an image's metadata; projects its pixels onto the ground.
class CameraFrame {
public:
    // Pitch farther than this from straight down leaves the image's detections unplaced.
    static constexpr double maxPitchFromNadirDeg = 10.0;
    // How well the height is known: a drone's barometric height above take-off, and GPS altitude less
    // a ground elevation typed in.
    static constexpr double relativeAltitudeAccuracyM = 0.5;
    static constexpr double gpsAltitudeAccuracyM = 5.0;

    // `groundElevationM`: of the ground above sea level, for images without a relative altitude. None,
    // with why in `unplacedReason` when given, where the metadata does not make a frame.
    static std::optional<CameraFrame> fromMetadata(const CameraMetadata& metadata,
                                                   std::optional<double> groundElevationM,
                                                   QString* unplacedReason = nullptr);

    // The centre of the pixel (x, y) of the image (x to the right, y down) on the ground.
    GroundPoint place(QPointF pixel) const;
    // Metres of ground per pixel.
    double groundSampleDistanceM() const;

    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    double heightM() const { return m_heightM; }
    double yawDeg() const { return m_yawDeg; }

private:
    CameraFrame() = default;

    double m_latitude = 0;
    double m_longitude = 0;
    double m_heightM = 0;
    double m_heightAccuracyM = 0;
    double m_yawDeg = 0;
    int m_width = 0;
    int m_height = 0;
    double m_tanHalfWidth = 0;
};
