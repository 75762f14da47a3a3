#pragma once

#include "Utils/map_position.h"
#include "Utils/map_tiles.h"

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <optional>

class TileImageCache;

// A tiled map of our own: XYZ Web Mercator tiles of 256 logical pixels, drawn around a centre at
// a zoom that it is given, with location pins over them. It holds no map logic: pointer input is
// reported as wheel distances and scale-gesture updates (a mouse drag is one of scale 1), and a
// tap on a pin as its index; whoever owns the centre and zoom decides what they do.
class SlippyMapView : public QWidget {
    Q_OBJECT
public:
    using TileUrlForm = std::function<QString(const map_tiles::TileAddress&)>;

    explicit SlippyMapView(TileImageCache& tiles, QWidget* parent = nullptr);

    void setView(const GeoPosition& centre, double zoom);
    void setPins(const QList<GeoPosition>& pins, int selectedIndex);
    // The tile callback: the address of the picture for each tile that covers the view.
    void setTileUrlForm(TileUrlForm form);

    GeoPosition centre() const { return m_centre; }
    double zoom() const { return m_zoom; }
    // Where pin i is drawn: a 48 by 48 box centred on its position.
    QRectF pinBox(int index) const;
    QPointF viewPointOf(const GeoPosition& position) const;
    // The addresses asked for in the last paint, in drawing order.
    const QStringList& lastPaintedTileUrls() const { return m_lastPaintedUrls; }
    // True when the last paint could show no tile and at least one had failed to load.
    bool tilesUnavailable() const { return m_tilesUnavailable; }

    static constexpr double kPinBox = 48.0;
    static constexpr double kPinIcon = 24.0;

Q_SIGNALS:
    void wheelScrolled(double scrollDistance);
    void scaleStarted(const QPointF& focalPoint);
    void scaleUpdated(double scale, const QPointF& focalPoint);
    void pinTapped(int index);
    void tilesUnavailableChanged(bool unavailable);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    int pinAt(const QPointF& point) const;
    const QPixmap& pinPixmap(bool selected);
    void paintPlaceholder(class QPainter& painter, const QRectF& rect, bool failed) const;
    void setTilesUnavailable(bool unavailable);

    TileImageCache& m_tiles;
    TileUrlForm m_tileUrlForm;
    GeoPosition m_centre;
    double m_zoom = 14.0;
    QList<GeoPosition> m_pins;
    int m_selectedPin = 0;
    QStringList m_lastPaintedUrls;
    QPixmap m_redPin;
    QPixmap m_bluePin;
    qreal m_pinPixelRatio = 0;
    bool m_tilesUnavailable = false;

    std::optional<QPointF> m_pressPoint;
    bool m_dragging = false;
    double m_pinchScale = 1.0;
};
