#pragma once

#include "Utils/GeoPosition.h"
#include "Utils/map_tiles.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QPainter;

// The report's map of a scan: the image positions fitted into a box of the given size (in map
// pixels, 256 to a tile), on kept tile pictures where there are any and on a plain grid elsewhere,
// with the pins in the colours of the screen's map (the first position red, the others blue).
class ReportMap {
public:
    using TileSource = std::function<std::optional<QImage>(const map_tiles::TileAddress&)>;

    static constexpr double kMaximumZoom = 18.0;
    static constexpr double kMinimumZoom = 1.0;
    static constexpr double kPinSize = 26.0;

    ReportMap(const QList<GeoPosition>& positions, const QSizeF& viewSize);

    GeoPosition centre() const { return m_centre; }
    QSizeF viewSize() const { return m_viewSize; }
    // Whether any position could be placed (the map is fitted to them).
    bool hasPositions() const { return m_fitted; }
    double zoom() const { return m_zoom; }
    // Where a position is drawn inside the box, and the position a point of the box shows.
    QPointF viewPointOf(const GeoPosition& position) const;
    GeoPosition positionAt(const QPointF& viewPoint) const;

    // A scale bar of a round length (1, 2 or 5 times a power of ten metres) at most maxPixels long
    // at the map's centre, in map pixels, with its text ("200 m", "5 km").
    struct ScaleBar {
        double pixels = 0;
        QString text;
    };
    ScaleBar scaleBar(double maxPixels) const;

    // Looks the tiles up: at the fitted level, or up to two levels coarser when more of those are
    // kept (drawn enlarged). Returns how many tiles were found.
    int loadTiles(const TileSource& source);
    int tilesShown() const { return static_cast<int>(m_tiles.size()); }

    // Paints into target (in the painter's units), scaled from the box's map pixels.
    void paint(QPainter& painter, const QRectF& target) const;

private:
    struct Tile {
        QRectF rect; // in map pixels of the box
        QImage image;
    };

    QList<GeoPosition> m_positions;
    QSizeF m_viewSize;
    GeoPosition m_centre;
    double m_zoom = kMaximumZoom;
    bool m_fitted = false;
    QList<QRectF> m_gridCells;
    QList<Tile> m_tiles;
};
