#pragma once

#include "Utils/map_gesture.h"
#include "Utils/map_tile_settings.h"

#include <QPointer>
#include <QWidget>

class MainController;
#include <QDialog>
class QLabel;
class QToolButton;
class SlippyMapView;
class TileImageCache;

// The map beside a detail tab's image cards: the shared centre, zoom and positions of the main
// controller drawn on Mapbox or Google tiles, with "My Location", "+", "−" and the map type card.
// Every display shares the controller's centre and zoom; each has its own map type.
class MapDisplay : public QWidget {
    Q_OBJECT
public:
    explicit MapDisplay(MainController& controller, QWidget* parent = nullptr);
    MapDisplay(MainController& controller, TileImageCache& tiles, const MapTileSettings& settings,
               QWidget* parent = nullptr);

    MapType mapType() const { return m_mapType; }
    QString getMapUrl(const map_tiles::TileAddress& tile) const;

    void gotoDefault();
    void onZoomIn();
    void onZoomOut();
    void onSwitchMapType();
    void onScaleStart(const QPointF& focalPoint);
    void onScaleUpdate(double scale, const QPointF& focalPoint);
    void onScroll(double scrollDistance);

    SlippyMapView* mapView() const { return m_view; }
    QLabel* offlineNotice() const { return m_offlineNotice; }
    // The open coordinates dialog of the last pin tap, if it is still open. It names the tapped pin's
    // position and stands beside that pin.
    QDialog* coordinatesDialog() const { return m_coordinatesDialog; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showPinCoordinates(int index);
    void placeOverlays();

    MainController& m_controller;
    TileImageCache& m_tiles;
    MapTileSettings m_settings;
    MapType m_mapType = MapType::Mapbox;
    MapScaleGesture m_gesture;
    bool m_observingPositions = false;

    SlippyMapView* m_view;
    QToolButton* m_myLocationButton;
    QWidget* m_zoomPanel;
    QToolButton* m_mapTypeCard;
    QLabel* m_offlineNotice;
    QPointer<QDialog> m_coordinatesDialog;
};
