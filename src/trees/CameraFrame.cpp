#include "trees/CameraFrame.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kRadian = std::numbers::pi / 180.0;
// WGS 84.
constexpr double kSemiMajorM = 6378137.0;
constexpr double kEccentricitySquared = 6.69437999014e-3;
// The diagonal of a 36 × 24 mm frame, on which 35 mm equivalents are defined.
const double kFullFrameDiagonalMm = std::hypot(36.0, 24.0);
// Heights outside this are no survey flight's (and a zero one would place everything on the camera).
constexpr double kLowestHeightM = 1.0;
constexpr double kHighestHeightM = 1500.0;

} // namespace

std::optional<CameraFrame> CameraFrame::fromMetadata(const CameraMetadata& metadata,
                                                     std::optional<double> groundElevationM,
                                                     QString* unplacedReason) {
    const auto none = [unplacedReason](const QString& why) -> std::optional<CameraFrame> {
        if (unplacedReason != nullptr) {
            *unplacedReason = why;
        }
        return std::nullopt;
    };
    if (!metadata.latitude || !metadata.longitude) {
        return none(QStringLiteral("no GPS position"));
    }
    if (!metadata.width || !metadata.height) {
        return none(QStringLiteral("no image size"));
    }
    CameraFrame frame;
    frame.m_latitude = *metadata.latitude;
    frame.m_longitude = *metadata.longitude;
    frame.m_width = *metadata.width;
    frame.m_height = *metadata.height;

    if (metadata.gimbalPitch && std::abs(*metadata.gimbalPitch + 90.0) > maxPitchFromNadirDeg) {
        return none(QStringLiteral("camera pitch %1° is not straight down").arg(*metadata.gimbalPitch));
    }

    // The sensor's width from the focal plane resolution, measured at the EXIF pixel width; else the
    // 35 mm equivalent, which is defined on the diagonal.
    const double width = frame.m_width;
    const double height = frame.m_height;
    if (metadata.focalLengthMm && *metadata.focalLengthMm > 0 && metadata.focalPlanePixelsPerMm) {
        const double sensorWidthMm =
            metadata.exifPixelWidth.value_or(frame.m_width) / *metadata.focalPlanePixelsPerMm;
        frame.m_tanHalfWidth = sensorWidthMm / (2.0 * *metadata.focalLengthMm);
    } else if (metadata.focal35mmEquivalentMm && *metadata.focal35mmEquivalentMm > 0) {
        frame.m_tanHalfWidth = kFullFrameDiagonalMm / (2.0 * *metadata.focal35mmEquivalentMm) * width /
                               std::hypot(width, height);
    } else {
        return none(QStringLiteral("no focal length with a sensor size"));
    }

    if (metadata.relativeAltitudeM) {
        frame.m_heightM = *metadata.relativeAltitudeM;
        frame.m_heightAccuracyM = relativeAltitudeAccuracyM;
    } else if (metadata.gpsAltitudeM && groundElevationM) {
        frame.m_heightM = *metadata.gpsAltitudeM - *groundElevationM;
        frame.m_heightAccuracyM = gpsAltitudeAccuracyM;
    } else {
        return none(QStringLiteral("no height above ground"));
    }
    if (!(frame.m_heightM >= kLowestHeightM && frame.m_heightM <= kHighestHeightM)) {
        return none(QStringLiteral("height above ground %1 m is out of range").arg(frame.m_heightM));
    }

    const std::optional<double> yaw = metadata.gimbalYaw   ? metadata.gimbalYaw
                                      : metadata.flightYaw ? metadata.flightYaw
                                                           : metadata.gpsImageDirection;
    if (!yaw) {
        return none(QStringLiteral("no heading"));
    }
    frame.m_yawDeg = *yaw;
    return frame;
}

double CameraFrame::groundSampleDistanceM() const {
    return 2.0 * m_heightM * m_tanHalfWidth / m_width;
}

GroundPoint CameraFrame::place(QPointF pixel) const {
    const double gsd = groundSampleDistanceM();
    // Metres to the right of and ahead of the image's centre; the top of the image faces the yaw.
    const double right = (pixel.x() - m_width / 2.0) * gsd;
    const double ahead = (m_height / 2.0 - pixel.y()) * gsd;
    const double yaw = m_yawDeg * kRadian;
    const double east = right * std::cos(yaw) + ahead * std::sin(yaw);
    const double north = -right * std::sin(yaw) + ahead * std::cos(yaw);

    const double lat = m_latitude * kRadian;
    const double w = 1.0 - kEccentricitySquared * std::sin(lat) * std::sin(lat);
    const double meridian = kSemiMajorM * (1.0 - kEccentricitySquared) / std::pow(w, 1.5);
    const double primeVertical = kSemiMajorM / std::sqrt(w);

    GroundPoint point;
    point.latitude = m_latitude + north / meridian / kRadian;
    point.longitude = m_longitude + east / (primeVertical * std::cos(lat)) / kRadian;
    // A pixel's size, and the offset from nadir growing with the height's error.
    const double offset = std::hypot(right, ahead);
    point.errorM = std::hypot(gsd, offset * m_heightAccuracyM / m_heightM);
    return point;
}
