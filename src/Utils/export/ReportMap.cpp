/*
 * Fits image positions into a box and paints them as pins over map tiles. The constructor fixes
 * the centre, a whole zoom level and the grid cells; the conversions, the scale bar and the
 * painting work from these without changing them. loadTiles() is the one later step that alters
 * the object, so it goes before paint(), or only the grid lies under the pins. Drawing coordinates
 * are map pixels of the box until paint() scales them to its target.
 */
#include "Utils/export/ReportMap.h"

#include "Themes/dark.h"
#include "Utils/export/map_pin.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// Pins never sit on the box's edge, where their heads would be cut.
constexpr double kFitMargin = 24.0;

} // namespace

ReportMap::ReportMap(const QList<GeoPosition>& positions, const QSizeF& viewSize)
    : m_positions(positions), m_viewSize(viewSize) {
    // Projected at level 0, where spans are in level-0 pixels that double with each level; the
    // zoom below follows from that. Positions with a NaN or infinite coordinate are left out, as
    // one would spoil the bounds.
    QList<QPointF> points;
    for (const GeoPosition& position : positions) {
        if (std::isfinite(position.latitude) && std::isfinite(position.longitude)) {
            points.append(map_tiles::project(position, 0));
        }
    }
    // Without a usable position the grid cells stay empty too, so paint() shows just the
    // placeholder colour.
    if (points.isEmpty()) {
        m_zoom = kMinimumZoom;
        m_centre = {};
        return;
    }
    m_fitted = true;
    double left = points.first().x(), right = left, top = points.first().y(), bottom = top;
    for (const QPointF& point : points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    // At least 1 pixel, since a box narrower than both margins would hand log2 a zero or negative
    // number.
    const double width = std::max(viewSize.width() - 2 * kFitMargin, 1.0);
    const double height = std::max(viewSize.height() - 2 * kFitMargin, 1.0);
    // Each axis lowers the zoom to the level at which its span fills the room. A 648 pixel wide
    // box leaves 600; a span of 2 level-0 pixels gives log2(300) = 8.2, so level 8, where it takes
    // 512 pixels. An axis without extent is skipped, which avoids dividing by zero: a single
    // position gets kMaximumZoom.
    double zoom = kMaximumZoom;
    if (right > left) {
        zoom = std::min(zoom, std::log2(width / (right - left)));
    }
    if (bottom > top) {
        zoom = std::min(zoom, std::log2(height / (bottom - top)));
    }
    // Whole levels, so that kept tiles are drawn at their own size.
    m_zoom = std::clamp(std::floor(zoom), kMinimumZoom, kMaximumZoom);
    m_centre = map_tiles::unproject(QPointF((left + right) / 2, (top + bottom) / 2), 0);
    for (const map_tiles::PlacedTile& placed : map_tiles::tilesCoveringView(m_centre, m_zoom, m_viewSize)) {
        m_gridCells.append(placed.rect);
    }
}

QPointF ReportMap::viewPointOf(const GeoPosition& position) const {
    return map_tiles::positionToViewPoint(position, m_centre, m_zoom, m_viewSize);
}

// The inverse of viewPointOf(): the centre less half the view is the box's top left corner in
// world pixels.
GeoPosition ReportMap::positionAt(const QPointF& viewPoint) const {
    const QPointF world = map_tiles::project(m_centre, m_zoom) -
                          QPointF(m_viewSize.width() / 2, m_viewSize.height() / 2) + viewPoint;
    return map_tiles::unproject(world, m_zoom);
}

ReportMap::ScaleBar ReportMap::scaleBar(double maxPixels) const {
    // Web Mercator: the equator's length over the world's width in pixels, shrunk by cos(latitude).
    constexpr double kEquatorMetres = 40075016.686;
    const double worldPixels = 256.0 * std::pow(2.0, m_zoom);
    const double metresPerPixel = kEquatorMetres * std::cos(m_centre.latitude * M_PI / 180.0) / worldPixels;
    if (!(metresPerPixel > 0) || maxPixels <= 0) {
        return {};
    }
    // The longest length allowed, in metres. At the equator and level 18 a pixel is about 0.597 m,
    // so 100 pixels allow 59.7 m; the power of ten below is 10, the factor 5 fits, and the bar
    // reads "50 m" at about 84 pixels.
    const double most = maxPixels * metresPerPixel;
    double step = std::pow(10.0, std::floor(std::log10(most)));
    for (double factor : {5.0, 2.0, 1.0}) {
        if (factor * step <= most) {
            step *= factor;
            break;
        }
    }
    const QString text =
        step >= 1000 ? QStringLiteral("%1 km").arg(step / 1000) : QStringLiteral("%1 m").arg(step);
    return {step / metresPerPixel, text};
}

// Keeps the tiles of one level only, never a mix. Calling it again replaces the earlier result.
int ReportMap::loadTiles(const TileSource& source) {
    m_tiles.clear();
    for (int coarser = 0; coarser <= 2; ++coarser) {
        const double level = m_zoom - coarser;
        if (level < 0) {
            break;
        }
        // A coarser level covers the same ground with a view 2^coarser times smaller.
        const double factor = std::pow(2.0, coarser);
        const QSizeF size = m_viewSize / factor;
        QList<Tile> found;
        for (const map_tiles::PlacedTile& placed : map_tiles::tilesCoveringView(m_centre, level, size)) {
            if (std::optional<QImage> image = source(placed.address)) {
                const QRectF rect(placed.rect.topLeft() * factor, placed.rect.size() * factor);
                found.append(Tile{rect, std::move(*image)});
            }
        }
        // Strictly more, so that on a tie the finer level stays.
        if (found.size() > m_tiles.size()) {
            m_tiles = std::move(found);
        }
    }
    return static_cast<int>(m_tiles.size());
}

void ReportMap::paint(QPainter& painter, const QRectF& target) const {
    painter.save();
    painter.setClipRect(target);
    painter.translate(target.topLeft());
    painter.scale(target.width() / m_viewSize.width(), target.height() / m_viewSize.height());
    const QRectF box(QPointF(0, 0), m_viewSize);
    painter.fillRect(box, Dark::tilePlaceholder);
    // The plain grid first; kept tiles cover it where they exist.
    painter.setPen(QPen(Dark::tileGrid, 0.8));
    for (const QRectF& cell : m_gridCells) {
        const double step = cell.width() / 4;
        // Each cell draws its own top and left edges; the next cell draws the shared ones.
        for (int i = 0; i < 4; ++i) {
            painter.drawLine(QPointF(cell.left() + i * step, cell.top()),
                             QPointF(cell.left() + i * step, cell.bottom()));
            painter.drawLine(QPointF(cell.left(), cell.top() + i * step),
                             QPointF(cell.right(), cell.top() + i * step));
        }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Tile& tile : m_tiles) {
        painter.drawImage(tile.rect, tile.image);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // One shape serves all pins; drawPin moves the painter instead of the path.
    const QPainterPath pin = mapPinShape(kPinSize);
    const auto drawPin = [&](const GeoPosition& position, const QColor& colour) {
        if (!std::isfinite(position.latitude) || !std::isfinite(position.longitude)) {
            return;
        }
        const QPointF point = viewPointOf(position);
        // Saved for each pin, as the shifts would otherwise add up from one pin to the next.
        painter.save();
        // The pin's point on the position.
        painter.translate(point.x() - kPinSize / 2, point.y() - kPinSize * 0.95);
        painter.setPen(QPen(colour.darker(150), 0.6));
        painter.setBrush(colour);
        painter.drawPath(pin);
        painter.restore();
    };
    for (qsizetype i = 1; i < m_positions.size(); ++i) {
        drawPin(m_positions.at(i), Dark::pin);
    }
    // The first position comes last, so that its pin lies on top where pins overlap.
    if (!m_positions.isEmpty()) {
        drawPin(m_positions.first(), Dark::selectedPin);
    }
    painter.restore();
}
