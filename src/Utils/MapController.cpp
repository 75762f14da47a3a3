/*
 * Stores the map's centre and zoom and emits changed() after each set.
 */
#include "Utils/MapController.h"

MapController::MapController(QObject* parent) : QObject(parent) {}

void MapController::setCenter(const GeoPosition& center) {
    m_center = center;
    Q_EMIT changed();
}

void MapController::setZoom(double zoom) {
    m_zoom = zoom;
    Q_EMIT changed();
}
