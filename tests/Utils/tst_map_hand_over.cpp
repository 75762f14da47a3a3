/*
 * Drives the two functions that push positions and selections into AppState, and checks list, map
 * and selection together. initializeMapCoordsAfterBuild replaces the list, recentres the map and
 * selects index 0; onScanClicked then moves that selection and picks a zoom by how many entries
 * share the place. Signal spies are attached after the setup calls, so their counts cover just the
 * call under test.
 */
#include "Utils/map_hand_over.h"
#include "entities/AppState.h"

#include <QSignalSpy>
#include <QTest>

class TestMapHandOver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void handOverRecentresAndSelectsTheFirst() {
        AppState state;
        state.mapCoordinates.append(GeoPosition{1, 1});
        state.selectedCoordinateIndex.setValue(2);
        state.mapController.setZoom(19.5);
        QSignalSpy listChanged(&state.mapCoordinates, &ObservablePositionList::changed);
        QSignalSpy selectionChanged(&state.selectedCoordinateIndex, &ObservableInt::changed);
        // A running average gives (0 + 0) / 2 = 0, then (0 + 8) / 2 = 4. A plain mean would give
        // 2.67, so the expected centre pins the averaging method.
        const QList<GeoPosition> positions{{0, 3}, {0, 3}, {8, 3}};
        initializeMapCoordsAfterBuild(state, positions);
        QCOMPARE(state.mapCoordinates.values(), positions);
        QCOMPARE(state.mapController.center(), (GeoPosition{4, 3}));
        QCOMPARE(state.mapController.zoom(), 19.5);
        QCOMPARE(state.selectedCoordinateIndex.value(), 0);
        QCOMPARE(listChanged.size(), 1);
        QCOMPARE(selectionChanged.size(), 1);
    }

    void handingOverNothingOnlyEmptiesTheList() {
        AppState state;
        state.mapCoordinates.append(QList<GeoPosition>{{1, 1}, {2, 2}});
        state.selectedCoordinateIndex.setValue(1);
        const GeoPosition centre = state.mapController.center();
        QSignalSpy listChanged(&state.mapCoordinates, &ObservablePositionList::changed);
        initializeMapCoordsAfterBuild(state, {});
        QVERIFY(state.mapCoordinates.isEmpty());
        QCOMPARE(listChanged.size(), 1);
        QCOMPARE(state.mapController.center(), centre);
        QCOMPARE(state.mapController.zoom(), MapController::kDefaultZoom);
        // The old index stays 1 although the list is now empty, so a reader of the selection has
        // to check it against the list size.
        QCOMPARE(state.selectedCoordinateIndex.value(), 1);
    }

    void locationButtonZoomsCentresAndSelects() {
        AppState state;
        const GeoPosition here{5.6557387, -0.1582376};
        // Indices 0 to 4 share one place and index 5 stands alone, hence zoom 22 for index 3 and
        // 18 for index 5.
        initializeMapCoordsAfterBuild(state, QList<GeoPosition>(5, here) << GeoPosition{9, 9});
        QSignalSpy selectionChanged(&state.selectedCoordinateIndex, &ObservableInt::changed);
        onScanClicked(state, 3);
        QCOMPARE(state.mapController.zoom(), 22.0);
        QCOMPARE(state.mapController.center(), here);
        QCOMPARE(state.selectedCoordinateIndex.value(), 3);
        QCOMPARE(selectionChanged.size(), 1);
        onScanClicked(state, 5);
        QCOMPARE(state.mapController.zoom(), 18.0);
        QCOMPARE(state.mapController.center(), (GeoPosition{9, 9}));
        // A card index the list does not have leaves everything as it is.
        onScanClicked(state, 6);
        QCOMPARE(state.selectedCoordinateIndex.value(), 5);
    }
};

QTEST_GUILESS_MAIN(TestMapHandOver)
#include "tst_map_hand_over.moc"
