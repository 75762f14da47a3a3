#include "Utils/map_tiles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace map_tiles {

int tileLevel(double zoom) {
    return static_cast<int>(std::floor(zoom + 1e-7));
}

double tileDrawSize(double zoom) {
    return kTileSize * std::exp2(zoom - tileLevel(zoom));
}

static double worldSize(double zoom) {
    return kTileSize * std::exp2(zoom);
}

QPointF project(const GeoPosition& position, double zoom) {
    const double size = worldSize(zoom);
    const double latitude = std::clamp(position.latitude, -kMaximumLatitude, kMaximumLatitude);
    const double sinLatitude = std::sin(latitude * std::numbers::pi / 180.0);
    const double x = (position.longitude + 180.0) / 360.0 * size;
    const double y =
        (0.5 - std::log((1.0 + sinLatitude) / (1.0 - sinLatitude)) / (4.0 * std::numbers::pi)) * size;
    return {x, y};
}

GeoPosition unproject(const QPointF& worldPoint, double zoom) {
    const double size = worldSize(zoom);
    const double longitude = worldPoint.x() / size * 360.0 - 180.0;
    const double n = std::numbers::pi * (1.0 - 2.0 * worldPoint.y() / size);
    const double latitude = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return {latitude, longitude};
}

QPointF positionToViewPoint(const GeoPosition& position, const GeoPosition& centre, double zoom,
                            const QSizeF& viewSize) {
    const QPointF offset = project(position, zoom) - project(centre, zoom);
    return QPointF(viewSize.width() / 2, viewSize.height() / 2) + offset;
}

GeoPosition viewPointToPosition(const QPointF& viewPoint, const GeoPosition& centre, double zoom,
                                const QSizeF& viewSize) {
    const QPointF offset = viewPoint - QPointF(viewSize.width() / 2, viewSize.height() / 2);
    return unproject(project(centre, zoom) + offset, zoom);
}

GeoPosition dragged(const GeoPosition& centre, double zoom, const QPointF& delta) {
    return unproject(project(centre, zoom) - delta, zoom);
}

QList<PlacedTile> tilesCoveringView(const GeoPosition& centre, double zoom, const QSizeF& viewSize) {
    QList<PlacedTile> tiles;
    if (viewSize.isEmpty()) {
        return tiles;
    }
    const int level = tileLevel(zoom);
    const double side = tileDrawSize(zoom);
    const QPointF centrePoint = project(centre, zoom);
    const QPointF topLeft = centrePoint - QPointF(viewSize.width() / 2, viewSize.height() / 2);
    // Far beyond the tiling (zoom pushed to hundreds) the numbers stop being integers at all.
    constexpr double largestTileNumber = 4.0e15;
    if (!std::isfinite(topLeft.x() / side) || !std::isfinite(topLeft.y() / side) ||
        std::abs(topLeft.x() / side) > largestTileNumber ||
        std::abs(topLeft.y() / side) > largestTileNumber) {
        return tiles;
    }
    const auto firstColumn = static_cast<qint64>(std::floor(topLeft.x() / side));
    const auto lastColumn = static_cast<qint64>(std::floor((topLeft.x() + viewSize.width()) / side));
    const auto firstRow = static_cast<qint64>(std::floor(topLeft.y() / side));
    const auto lastRow = static_cast<qint64>(std::floor((topLeft.y() + viewSize.height()) / side));
    for (qint64 row = firstRow; row <= lastRow; ++row) {
        for (qint64 column = firstColumn; column <= lastColumn; ++column) {
            const QRectF rect(column * side - topLeft.x(), row * side - topLeft.y(), side, side);
            tiles.append({{column, row, level}, rect});
        }
    }
    return tiles;
}

} // namespace map_tiles
