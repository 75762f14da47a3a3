/*
 * Checks that ConnectivityWatch turns a backend's connection reports into online and offline calls
 * to one handler, and calls it only when that value changes. Tests report statuses through a fake
 * backend and compare the calls received. The status found when listening starts arrives later,
 * through the event loop, so tests let events run before they rely on it; later reports are
 * delivered directly. The watch remembers the last value it passed on, even between subscriptions,
 * and starts from offline.
 */
#include "Utils/internet_connectivity_checker.h"
#include "support/ConnectivityFake.h"

#include <QCoreApplication>
#include <QTest>
#include <qcoro/qcorotask.h>

using Status = ConnectivityBackend::Status;
using support::FakeConnectivityBackend;

namespace {

struct Fixture {
    explicit Fixture(Status initial) {
        auto backend = std::make_unique<FakeConnectivityBackend>(initial);
        // The pointer is taken before the backend moves into the watch, which owns it from then
        // on; `fake` is valid only as long as `watch` is.
        fake = backend.get();
        watch = std::make_unique<ConnectivityWatch>(std::move(backend));
    }

    // The handler captures this fixture, so the fixture must stay in place while the watch can
    // still call it.
    ConnectivityHandler recorder() {
        return [this](bool online) {
            calls.append(online);
        };
    }

    // Lets the status found at subscription arrive.
    void settle() { QCoreApplication::processEvents(); }

    FakeConnectivityBackend* fake = nullptr;
    std::unique_ptr<ConnectivityWatch> watch;
    QList<bool> calls;
};

} // namespace

class TestInternetConnectivityChecker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlineIsAnyKindOfConnection_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("online");
        QTest::newRow("none") << Status::None << false;
        QTest::newRow("ethernet") << Status::Ethernet << true;
        QTest::newRow("wifi") << Status::Wifi << true;
        QTest::newRow("mobile") << Status::Mobile << true;
        QTest::newRow("bluetooth") << Status::Bluetooth << true;
        QTest::newRow("other") << Status::Other << true;
    }

    void onlineIsAnyKindOfConnection() {
        QFETCH(Status, status);
        QFETCH(bool, online);
        Fixture f(status);
        // isOnlineNow answers without a subscription or a run of the event loop.
        QCOMPARE(f.watch->isOnlineNow(), online);
    }

    void aStartWhileOnlineReachesTheHandlerAtOnce() {
        Fixture f(Status::Wifi);
        f.watch->listen(f.recorder());
        // Never from inside listen: the home screen subscribes while it is being built.
        QVERIFY(f.calls.isEmpty());
        QTRY_COMPARE(f.calls, QList<bool>{true});
    }

    void aStartWhileOfflineIsNoChange() {
        Fixture f(Status::None);
        f.watch->listen(f.recorder());
        // Without this, an empty list would prove nothing, as the first status would not have
        // arrived yet. Offline equals the starting value, so no call is due.
        f.settle();
        QVERIFY(f.calls.isEmpty());
        f.fake->report(Status::Ethernet);
        QCOMPARE(f.calls, QList<bool>{true});
    }

    void onlyChangesOfTheOnlineValueAreDelivered_data() {
        QTest::addColumn<QList<Status>>("events");
        QTest::addColumn<QList<bool>>("expected");
        // Wifi turns offline into online and gives one call; Ethernet and Mobile are online as
        // well, so they add none.
        QTest::newRow("wifi to ethernet without a gap")
            << QList<Status>{Status::Wifi, Status::Ethernet, Status::Mobile} << QList<bool>{true};
        QTest::newRow("two reports of no connection")
            << QList<Status>{Status::Wifi, Status::None, Status::None} << QList<bool>{true, false};
        QTest::newRow("the same report again")
            << QList<Status>{Status::Wifi, Status::Wifi} << QList<bool>{true};
        QTest::newRow("off and on again")
            << QList<Status>{Status::Ethernet, Status::None, Status::Wifi, Status::None}
            << QList<bool>{true, false, true, false};
    }

    void onlyChangesOfTheOnlineValueAreDelivered() {
        QFETCH(QList<Status>, events);
        QFETCH(QList<bool>, expected);
        Fixture f(Status::None);
        f.watch->listen(f.recorder());
        // The initial offline status is dealt with first, so the calls come from the reported
        // events alone.
        f.settle();
        for (Status status : events) {
            f.fake->report(status);
        }
        QCOMPARE(f.calls, expected);
        QCOMPARE(f.watch->lastOnline(), expected.last());
    }

    void afterStopNothingIsDeliveredUntilTheNextListen() {
        Fixture f(Status::None);
        f.watch->listen(f.recorder());
        f.settle();
        f.fake->report(Status::Wifi);
        f.watch->stopListening();
        QVERIFY(!f.watch->isListening());

        // These reports swing the value three times while nobody listens; none may be delivered,
        // then or later.
        f.fake->report(Status::None);
        f.fake->report(Status::Wifi);
        f.fake->report(Status::None);
        f.settle();
        QCOMPARE(f.calls, QList<bool>{true});

        // The remembered value is the last one passed on (online), so the offline state
        // found at the new subscription is a change.
        f.watch->listen(f.recorder());
        QTRY_COMPARE(f.calls, (QList<bool>{true, false}));
        f.fake->report(Status::Ethernet);
        QCOMPARE(f.calls, (QList<bool>{true, false, true}));
    }

    void stoppingBeforeTheFirstDeliveryCancelsIt() {
        Fixture f(Status::Wifi);
        f.watch->listen(f.recorder());
        f.watch->stopListening();
        f.settle();
        // Waits a little beyond one pass over the events, in case the cancelled first delivery was
        // put off by a timer.
        QTest::qWait(20);
        QVERIFY(f.calls.isEmpty());
        // A cancelled delivery must not change the remembered value, or the next listen would miss
        // the change to online.
        QVERIFY(!f.watch->lastOnline());
    }

    void theRememberedValueSurvivesSubscriptions() {
        Fixture f(Status::Wifi);
        f.watch->listen(f.recorder());
        QTRY_COMPARE(f.calls, QList<bool>{true});
        f.watch->stopListening();

        QList<bool> secondScreen;
        f.watch->listen([&](bool online) { secondScreen.append(online); });
        f.settle();
        f.fake->report(Status::Ethernet);
        // The first handler was already told online, so neither the Wifi state found at the start
        // nor Ethernet is news to the second.
        QVERIFY(secondScreen.isEmpty());
        f.fake->report(Status::None);
        QCOMPARE(secondScreen, QList<bool>{false});
        // The stopped handler keeps its single call and does not hear of the change to offline.
        QCOMPARE(f.calls, QList<bool>{true});
    }

    void aNewListenReplacesTheEarlierHandler() {
        Fixture f(Status::None);
        QList<bool> first;
        QList<bool> second;
        f.watch->listen([&](bool online) { first.append(online); });
        f.watch->listen([&](bool online) { second.append(online); });
        f.settle();
        f.fake->report(Status::Wifi);
        // The second listen takes over without a stopListening, and the first handler gets no more
        // calls.
        QVERIFY(first.isEmpty());
        QCOMPARE(second, QList<bool>{true});
    }

    void aHandlerMayStopTheWatchWhileItRuns() {
        Fixture f(Status::None);
        f.watch->listen([&](bool online) {
            f.calls.append(online);
            // Stops the watch from within its own call, so the watch must cope with its handler
            // being dropped while it runs; the later None then adds no call.
            f.watch->stopListening();
        });
        f.settle();
        f.fake->report(Status::Wifi);
        f.fake->report(Status::None);
        QCOMPARE(f.calls, QList<bool>{true});
    }

    void theModuleFunctionsUseOneProcessWideWatch() {
        ConnectivityWatch& watch = connectivityWatch();
        QCOMPARE(&connectivityWatch(), &watch);
        // The application object owns the shared watch, so it is destroyed together with the
        // application.
        QCOMPARE(watch.parent(), QCoreApplication::instance());

        const bool online = QCoro::waitFor(checkConnectivity());
        // The answer depends on the machine running the test, so it is compared with the watch's
        // own view and not with a fixed value.
        QCOMPARE(online, watch.isOnlineNow());

        listenToConnectivityChanges([](bool) {});
        QVERIFY(watch.isListening());
        // Also leaves the shared watch idle, since it outlives this test.
        stopListeningToConnectivityChanges();
        QVERIFY(!watch.isListening());
    }
};

// Creates a QCoreApplication without a GUI, which supplies the event loop and the parent of the
// shared watch.
QTEST_GUILESS_MAIN(TestInternetConnectivityChecker)
#include "tst_internet_connectivity_checker.moc"
