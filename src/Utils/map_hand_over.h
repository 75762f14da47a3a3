#pragma once

#include "Utils/GeoPosition.h"

#include <QList>

class AppState;
class ObservablePositionList;

// How the image card list and the map displays share the positions through the shared state.

// Empties the shared position list from its end.
void removeAllFromLatLongList(ObservablePositionList& positions);

// Replaces the shared positions with those of a card list (in card order), centres the map on
// their running average and selects the first. With no positions the list only ends empty and
// the centre, zoom and selection stay. Call it after the frame that built the card list.
void initializeMapCoordsAfterBuild(AppState& state, const QList<GeoPosition>& positions);

// A card's location button: zooms by how many positions line up with the image, centres on it
// and marks it as selected. An index outside the list changes nothing.
void onScanClicked(AppState& state, int index);
