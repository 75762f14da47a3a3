/*
 * Checks the main controller and the application state it owns: starting values, which calls
 * notify, and who holds the objects handed in. Each test builds its own controller, so no state
 * passes from one to the next. Signal spies are attached after construction and count what the
 * calls under test emit. Tests with a partner function ending in _data run once for each row that
 * function adds.
 */
#include "Controllers/MainController.h"
#include "Utils/AppError.h"
#include "support/RecordBuilders.h"

#include <QSignalSpy>
#include <QTest>

using support::scanRecord;

class TestMainController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsWithTheInitialState() {
        MainController controller;
        QVERIFY(!controller.isFileDropped());
        QVERIFY(!controller.isFirestoreAuthenticated());
        // The pointer is checked first because the next line dereferences it; a failed check
        // leaves the test function.
        QVERIFY(controller.selectedFilesList());
        QVERIFY(controller.selectedFilesList()->isEmpty());

        const AppState& state = controller.appState();
        QVERIFY(!state.hasAiServiceAnimationController());
        QCOMPARE(state.mapController.center().latitude, 5.6557387);
        QCOMPARE(state.mapController.center().longitude, -0.1582376);
        QCOMPARE(state.mapController.zoom(), 14.0);
        QCOMPARE(state.mapController.tileSize(), 256);
        QCOMPARE(state.selectedHistory.scanName, QStringLiteral("default"));
        QVERIFY(!state.selectedHistory.id.has_value());
        QCOMPARE(state.selectedHistory.totalConditionsCount, 0);
        QCOMPARE(state.selectedHistory.totalAbiotic, 0);
        QCOMPARE(state.selectedHistory.totalDiseased, 0);
        QCOMPARE(state.selectedHistory.totalPest, 0);
        QVERIFY(state.mapCoordinates.isEmpty());
        QCOMPARE(state.selectedCoordinateIndex.value(), 0);
        QVERIFY(!state.isAIServiceOnline());
        QVERIFY(!state.isAIServiceStartFailed);
        QVERIFY(!state.isDefaultHomeSet());
        QCOMPARE(state.historyStackIndex, 0);
        QCOMPARE(state.sideMenuStackIndex, 0);
        QCOMPARE(state.totalCropStress, 0);
        // A total of 0 is not the same as an absent total; the state starts with a known 0.
        QCOMPARE(state.totalDiagnosis, std::optional<qint64>(0));
        QCOMPARE(state.newScanName, QString());
    }

    // An unset animation is reported by an exception of kind State; once one is set, the getter
    // returns that very object.
    void readingTheAnimationBeforeThePollIsAnError() {
        MainController controller;
        try {
            controller.appState().aiServiceAnimationController();
            // Reached only if the getter returned; without it, a getter that does not throw would
            // go unnoticed.
            QFAIL("reading the unset animation did not throw");
        } catch (const AppError& error) {
            QCOMPARE(error.kind(), AppError::Kind::State);
        }
        auto animation = std::make_unique<RepeatingAnimation>(std::chrono::seconds(10));
        // The raw pointer is taken before the move, which leaves the unique_ptr empty. Comparing
        // addresses afterwards shows that the object itself was taken over.
        RepeatingAnimation* created = animation.get();
        controller.appState().setAiServiceAnimationController(std::move(animation));
        QCOMPARE(&controller.appState().aiServiceAnimationController(), created);
    }

    // Replacing an animation must stop the old one at once but delete it only later, from the
    // event loop.
    void aReplacedAnimationIsStoppedAndDeletedLater() {
        MainController controller;
        auto first = std::make_unique<RepeatingAnimation>(std::chrono::seconds(10));
        // Started first, so that the Stopped state below is the effect of the replacement and not
        // the state it began in.
        first->start();
        // A QPointer becomes null when its object is destroyed, so it can be asked about the old
        // animation after ownership has moved.
        QPointer<RepeatingAnimation> previous = first.get();
        controller.appState().setAiServiceAnimationController(std::move(first));
        controller.appState().setAiServiceAnimationController(
            std::make_unique<RepeatingAnimation>(std::chrono::seconds(10)));
        // Still alive directly after the replacement: the deletion has not happened inside the
        // call.
        QVERIFY(previous);
        QCOMPARE(previous->state(), QAbstractAnimation::Stopped);
        // The macro runs the event loop while it waits, which a deferred deletion needs in order
        // to happen.
        QTRY_VERIFY(previous.isNull());
    }

    void everyOperationNotifiesOnce_data() {
        // The number selects the case in the switch of the test, so the rows and the cases have to
        // stay in step.
        QTest::addColumn<int>("operation");
        QTest::newRow("updateApplicationState") << 0;
        QTest::newRow("updateHistoryStackIndex") << 1;
        QTest::newRow("updateSideMenuStackIndex") << 2;
        QTest::newRow("updateSelectedHistory") << 3;
        QTest::newRow("updateSelectedFilesList") << 4;
        QTest::newRow("updateFirestoreAuthentication") << 5;
        QTest::newRow("updateFileDropped") << 6;
        QTest::newRow("setDefaultHome first call") << 7;
    }

    void everyOperationNotifiesOnce() {
        QFETCH(int, operation);
        MainController controller;
        QSignalSpy updates(&controller, &MainController::applicationStateUpdated);
        const History chosen = scanRecord(QStringLiteral("north block"), 3);
        // The cases also check the value they set, so a notification without the change does not
        // pass. A row without a matching case would fail at the final count, which would be 0.
        switch (operation) {
        case 0:
            controller.updateApplicationState();
            break;
        case 1:
            controller.updateHistoryStackIndex(2);
            QCOMPARE(controller.appState().historyStackIndex, 2);
            break;
        case 2:
            controller.updateSideMenuStackIndex(2);
            QCOMPARE(controller.appState().sideMenuStackIndex, 2);
            break;
        case 3:
            controller.updateSelectedHistory(chosen);
            QCOMPARE(controller.appState().selectedHistory, chosen);
            break;
        case 4:
            controller.updateSelectedFilesList(
                std::make_shared<QStringList>(QStringList{QStringLiteral("/a.jpg")}));
            QCOMPARE(*controller.selectedFilesList(), QStringList{QStringLiteral("/a.jpg")});
            break;
        case 5:
            controller.updateFirestoreAuthentication();
            QVERIFY(controller.isFirestoreAuthenticated());
            break;
        case 6:
            controller.updateFileDropped();
            QVERIFY(controller.isFileDropped());
            break;
        case 7:
            // An empty first load chooses page 0, where the side menu already stands, yet one
            // notification is still expected because the home page is now decided.
            controller.setDefaultHome({});
            break;
        }
        QCOMPARE(updates.count(), 1);
    }

    // Each row holds two lists applied one after the other, the totals expected after the second,
    // and the number of notifications over both calls.
    void totalsNotifyOnlyWhenTheyChange_data() {
        QTest::addColumn<std::optional<QList<History>>>("first");
        QTest::addColumn<std::optional<QList<History>>>("second");
        QTest::addColumn<std::optional<qint64>>("diagnosis");
        QTest::addColumn<qint64>("cropStress");
        QTest::addColumn<int>("diagnosisUpdates");
        QTest::addColumn<int>("cropStressUpdates");

        using Histories = std::optional<QList<History>>;
        // The second argument is what a record adds to the crop stress total: 2 + 5 here and 4 + 3
        // below both make 7, so the two lists differ in their scans but not in their totals.
        const QList<History> two{scanRecord(QStringLiteral("a"), 2), scanRecord(QStringLiteral("b"), 5)};
        const QList<History> otherTwo{scanRecord(QStringLiteral("c"), 4), scanRecord(QStringLiteral("d"), 3)};
        // The starting totals are 0 scans and 0 conditions.
        QTest::newRow("empty list equals the start")
            << Histories(QList<History>{}) << Histories(QList<History>{}) << std::optional<qint64>(0)
            << qint64(0) << 0 << 0;
        QTest::newRow("same list twice")
            << Histories(two) << Histories(two) << std::optional<qint64>(2) << qint64(7) << 1 << 1;
        // The first list moves the totals from 0 to 2 and from 0 to 7; the second changes neither,
        // hence one notification each.
        QTest::newRow("other scans, same totals")
            << Histories(two) << Histories(otherTwo) << std::optional<qint64>(2) << qint64(7) << 1 << 1;
        // An absent list makes the diagnosis total absent, which differs from the starting 0 and
        // notifies once. The crop stress total has no absent state and stays 0, so it does not
        // notify.
        QTest::newRow("absent list") << Histories() << Histories() << std::optional<qint64>() << qint64(0)
                                     << 1 << 0;
        // Both totals change twice: 0 to 2 to absent, and 0 to 7 to 0.
        QTest::newRow("absent after two")
            << Histories(two) << Histories() << std::optional<qint64>() << qint64(0) << 2 << 2;
    }

    void totalsNotifyOnlyWhenTheyChange() {
        QFETCH(std::optional<QList<History>>, first);
        QFETCH(std::optional<QList<History>>, second);
        QFETCH(std::optional<qint64>, diagnosis);
        QFETCH(qint64, cropStress);
        QFETCH(int, diagnosisUpdates);
        QFETCH(int, cropStressUpdates);

        MainController controller;
        QSignalSpy updates(&controller, &MainController::applicationStateUpdated);
        controller.updateTotalDiagnosis(first);
        controller.updateTotalDiagnosis(second);
        QCOMPARE(updates.count(), diagnosisUpdates);
        QCOMPARE(controller.appState().totalDiagnosis, diagnosis);

        // Drops the notifications of the diagnosis calls, so that the next count covers crop
        // stress alone.
        updates.clear();
        controller.updateTotalCropStress(first);
        controller.updateTotalCropStress(second);
        QCOMPARE(updates.count(), cropStressUpdates);
        QCOMPARE(controller.appState().totalCropStress, cropStress);
    }

    // The selection is shared, not copied: a new one empties the old list, and whoever still holds
    // that list sees it empty.
    void aKeptSelectionIsFoundEmptyAfterANewOne() {
        MainController controller;
        auto firstPick = std::make_shared<QStringList>(
            QStringList{QStringLiteral("/d/1.jpg"), QStringLiteral("/d/2.jpg")});
        controller.updateSelectedFilesList(firstPick);
        // Compares the pointers, not the contents, so an equal copy would fail here.
        QCOMPARE(controller.selectedFilesList(), firstPick);

        // Holds the same list as firstPick, which is why both are found empty below.
        const FileReferenceList kept = controller.selectedFilesList();
        auto secondPick = std::make_shared<QStringList>(QStringList{QStringLiteral("/d/3.jpg")});
        controller.updateSelectedFilesList(secondPick);

        QVERIFY(kept->isEmpty());
        QVERIFY(firstPick->isEmpty());
        // The given object itself is held, not a copy of it.
        QCOMPARE(controller.selectedFilesList(), secondPick);
        // Added through the test's own pointer and seen through the controller: one path plus this
        // one makes 2.
        secondPick->append(QStringLiteral("/d/4.jpg"));
        QCOMPARE(controller.selectedFilesList()->size(), 2);
    }

    // The new selection may be the list already held. Emptying the old one without noticing this
    // would lose the files just handed in.
    void handingBackTheHeldSelectionKeepsIt() {
        MainController controller;
        auto pick = std::make_shared<QStringList>(QStringList{QStringLiteral("/d/1.jpg")});
        controller.updateSelectedFilesList(pick);
        controller.updateSelectedFilesList(controller.selectedFilesList());
        QCOMPARE(*controller.selectedFilesList(), QStringList{QStringLiteral("/d/1.jpg")});

        // Null clears the selection: the old list is emptied, and the getter still returns a
        // usable empty list rather than null.
        controller.updateSelectedFilesList(nullptr);
        QVERIFY(pick->isEmpty());
        QVERIFY(controller.selectedFilesList());
        QVERIFY(controller.selectedFilesList()->isEmpty());
    }

    // Each row pairs the size of the first load with the side menu index it should lead to: 0 for
    // an empty load, 1 as soon as there is a scan.
    void setDefaultHomeDecidesOnce_data() {
        QTest::addColumn<int>("firstCount");
        QTest::addColumn<int>("expectedPage");
        QTest::newRow("no scans: Diagnose") << 0 << 0;
        QTest::newRow("one scan: History") << 1 << 1;
        QTest::newRow("three scans: History") << 3 << 1;
    }

    void setDefaultHomeDecidesOnce() {
        QFETCH(int, firstCount);
        QFETCH(int, expectedPage);
        QList<History> firstLoad;
        for (int i = 0; i < firstCount; ++i) {
            firstLoad.append(scanRecord(QStringLiteral("scan %1").arg(i), 1));
        }
        MainController controller;
        QSignalSpy updates(&controller, &MainController::applicationStateUpdated);
        controller.setDefaultHome(firstLoad);
        QVERIFY(controller.appState().isDefaultHomeSet());
        QCOMPARE(controller.appState().sideMenuStackIndex, expectedPage);
        // The decision and the page change are announced together, so the rows that move to page 1
        // also see one notification.
        QCOMPARE(updates.count(), 1);

        // The user moves to About; later loads of the list, empty or not, leave the page.
        controller.updateSideMenuStackIndex(2);
        // The move to page 2 notifies by itself and must not count against the later loads.
        updates.clear();
        // An empty and a filled load are both tried, since they would lead to pages 0 and 1 if the
        // choice were made again.
        controller.setDefaultHome({});
        controller.setDefaultHome({scanRecord(QStringLiteral("later"), 1)});
        QCOMPARE(controller.appState().sideMenuStackIndex, 2);
        QVERIFY(controller.appState().isDefaultHomeSet());
        QCOMPARE(updates.count(), 0);
    }

    // Each flag is set twice because a toggle would pass after one call and be back at false after
    // two.
    void flagsOnlyGoFromFalseToTrue() {
        MainController controller;
        controller.updateFileDropped();
        controller.updateFileDropped();
        controller.updateFirestoreAuthentication();
        controller.updateFirestoreAuthentication();
        controller.appState().markAIServiceOnline();
        controller.appState().markAIServiceOnline();
        QVERIFY(controller.isFileDropped());
        QVERIFY(controller.isFirestoreAuthenticated());
        QVERIFY(controller.appState().isAIServiceOnline());

        // A fresh controller starts over; the flags belong to one controller.
        MainController next;
        QVERIFY(!next.isFileDropped());
        QVERIFY(!next.isFirestoreAuthenticated());
        QVERIFY(!next.appState().isAIServiceOnline());
    }

    // Changes to the list, the index and the map reach the spies on those objects, while the
    // controller's own signal stays silent.
    void theObservablesNotifyTheirOwnWatchersOnly() {
        MainController controller;
        AppState& state = controller.appState();
        QSignalSpy updates(&controller, &MainController::applicationStateUpdated);
        QSignalSpy listChanges(&state.mapCoordinates, &ObservablePositionList::changed);
        QSignalSpy indexChanges(&state.selectedCoordinateIndex, &ObservableInt::changed);
        QSignalSpy mapChanges(&state.mapController, &MapController::changed);

        state.mapCoordinates.append({GeoPosition{5.1, -0.2}, GeoPosition{5.3, -0.4}});
        // Appending is silent; watchers of the list hear of it when refresh() is called.
        QCOMPARE(listChanges.count(), 0);
        state.mapCoordinates.refresh();
        QCOMPARE(listChanges.count(), 1);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // argument.
        QCOMPARE(state.mapCoordinates.at(1), (GeoPosition{5.3, -0.4}));

        state.selectedCoordinateIndex.setValue(1);
        state.selectedCoordinateIndex.setValue(1);
        // Setting the value it already has does not notify, so two calls count once; refresh()
        // below notifies without a change.
        QCOMPARE(indexChanges.count(), 1);
        state.selectedCoordinateIndex.refresh();
        QCOMPARE(indexChanges.count(), 2);

        state.mapController.setCenter(state.mapCoordinates.at(1));
        state.mapController.setZoom(16);
        // One notification for the centre and one for the zoom, both of which differ from their
        // starting values.
        QCOMPARE(mapChanges.count(), 2);
        QCOMPARE(state.mapController.center(), (GeoPosition{5.3, -0.4}));

        QCOMPARE(updates.count(), 0);
    }
};

// Runs the tests with a QCoreApplication, so there is an event loop for the deferred deletion but
// no need for a display.
QTEST_GUILESS_MAIN(TestMainController)
#include "tst_main_controller.moc"
