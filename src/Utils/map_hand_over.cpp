#include "Utils/map_hand_over.h"

#include "Utils/map_position.h"
#include "entities/AppState.h"

namespace {

// Its watchers hear of the selection once, whether or not the value changed.
void selectPosition(ObservableInt& selected, int index) {
    if (selected.value() != index) {
        selected.setValue(index);
    } else {
        selected.refresh();
    }
}

} // namespace

void removeAllFromLatLongList(ObservablePositionList& positions) {
    while (!positions.isEmpty()) {
        positions.removeLast();
    }
}

void initializeMapCoordsAfterBuild(AppState& state, const QList<GeoPosition>& positions) {
    removeAllFromLatLongList(state.mapCoordinates);
    if (positions.isEmpty()) {
        state.mapCoordinates.refresh();
        return;
    }
    state.mapController.setCenter(getAverageCenterOfAllCoords(positions));
    state.mapCoordinates.append(positions);
    state.mapCoordinates.refresh();
    selectPosition(state.selectedCoordinateIndex, 0);
}

void onScanClicked(AppState& state, int index) {
    const QList<GeoPosition>& positions = state.mapCoordinates.values();
    if (index < 0 || index >= positions.size()) {
        return;
    }
    state.mapController.setZoom(defaultZoomForSelection(positions, index));
    state.mapController.setCenter(positions.at(index));
    state.mapCoordinates.refresh();
    selectPosition(state.selectedCoordinateIndex, index);
}
