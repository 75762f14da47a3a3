#pragma once

#include "Utils/GeoPosition.h"

#include <QObject>

// Centre and zoom of the tile map of the history detail view. The map is drawn in the
// XYZ Web Mercator tiling with square tiles of tileSize() pixels.
class MapController : public QObject {
    Q_OBJECT
public:
    static constexpr GeoPosition kDefaultCenter{5.6557387, -0.1582376};
    static constexpr double kDefaultZoom = 14.0;
    static constexpr int kTileSize = 256;

    explicit MapController(QObject* parent = nullptr);

    GeoPosition center() const { return m_center; }
    double zoom() const { return m_zoom; }
    int tileSize() const { return kTileSize; }

    // Each setter tells the listeners even when the value is the same, so that a
    // caller can ask for a redraw by setting the centre again.
    void setCenter(const GeoPosition& center);
    void setZoom(double zoom);

Q_SIGNALS:
    void changed();

private:
    GeoPosition m_center = kDefaultCenter;
    double m_zoom = kDefaultZoom;
};
