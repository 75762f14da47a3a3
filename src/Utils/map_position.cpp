#include "Utils/map_position.h"

#include <QLocale>
#include <cmath>

GeoPosition getAverageCenterOfAllCoords(const QList<GeoPosition>& positions) {
    if (positions.isEmpty()) {
        return {};
    }
    GeoPosition running = positions.first();
    for (qsizetype i = 1; i < positions.size(); ++i) {
        running.latitude = (running.latitude + positions[i].latitude) / 2;
        running.longitude = (running.longitude + positions[i].longitude) / 2;
    }
    return running;
}

double round7(double value) {
    // std::round rounds halves away from zero.
    return std::round(value * 10'000'000.0) / 10'000'000.0;
}

int getNumberOfNearCoords(const QList<GeoPosition>& positions, double latitude, double longitude, int index) {
    constexpr double tolerance = 1e-6;
    int count = 0;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        const bool sameLatitude = std::abs(round7(positions[i].latitude) - latitude) < tolerance;
        const bool sameLongitude = std::abs(round7(positions[i].longitude) - longitude) < tolerance;
        if (sameLatitude || (sameLongitude && i != index)) {
            ++count;
        }
    }
    return count;
}

double defaultZoomForSelection(const QList<GeoPosition>& positions, int index) {
    if (index < 0 || index >= positions.size()) {
        return 18.0;
    }
    const double latitude = round7(positions[index].latitude);
    const double longitude = round7(positions[index].longitude);
    return getNumberOfNearCoords(positions, latitude, longitude, index) < 4 ? 18.0 : 22.0;
}

double zoomedIn(double zoom) {
    const double next = zoom + kZoomButtonStep;
    return next <= kMaximumButtonZoom ? next : zoom;
}

double zoomedOut(double zoom) {
    return zoom - kZoomButtonStep;
}

double zoomedByScroll(double zoom, double scrollDistance) {
    return zoom - scrollDistance / 1000.0;
}

QString fullPositionText(double value) {
    // Fixed notation: positions are degrees, never large enough to want an exponent.
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && value == std::trunc(value)) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString positionText(double value) {
    return fullPositionText(value).left(8);
}
