#pragma once

#include "Utils/map_position.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// XYZ tiling of the spherical Web Mercator projection, with tiles of 256 logical pixels at
// whole zoom levels and scaled in between.
namespace map_tiles {

inline constexpr double kTileSize = 256.0;
inline constexpr double kMaximumLatitude = 85.05112878;

struct TileAddress {
    qint64 x = 0;
    qint64 y = 0;
    int z = 0;

    bool operator==(const TileAddress&) const = default;
};

// A tile of the view and where it is drawn, in view coordinates.
struct PlacedTile {
    TileAddress address;
    QRectF rect;
};

// The tile level drawn at a zoom: the zoom rounded down, with 1e-7 added first.
int tileLevel(double zoom);
// The drawn side of one tile at the zoom: 256 * 2^(zoom - level).
double tileDrawSize(double zoom);

// The position's point in world pixels at the zoom (the world is 256 * 2^zoom pixels wide).
QPointF project(const GeoPosition& position, double zoom);
GeoPosition unproject(const QPointF& worldPoint, double zoom);

// Where the position lies inside a view of the size centred on centre.
QPointF positionToViewPoint(const GeoPosition& position, const GeoPosition& centre, double zoom,
                            const QSizeF& viewSize);
GeoPosition viewPointToPosition(const QPointF& viewPoint, const GeoPosition& centre, double zoom,
                                const QSizeF& viewSize);

// The centre after the content follows a pointer movement of delta logical pixels.
GeoPosition dragged(const GeoPosition& centre, double zoom, const QPointF& delta);

// The tiles that cover the view, numbered as computed (no wrapping or clamping).
QList<PlacedTile> tilesCoveringView(const GeoPosition& centre, double zoom, const QSizeF& viewSize);

} // namespace map_tiles
