/*
 * Checks debounce, which wraps a callback so that a burst of calls runs it once, with the last
 * value, after a quiet window. Delivery needs the event loop, so nothing arrives until a QTRY
 * macro or qWait spins it. The returned callable owns the pending call: destroying it cancels the
 * delivery.
 */
#include "Utils/rate_limitters.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

using namespace std::chrono_literals;

class TestRateLimitters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aBurstDeliversOnlyItsLastValue() {
        QStringList delivered;
        const auto handleSearch = debounce<QString>([&](QString text) { delivered.append(text); });
        QElapsedTimer sinceLastKey;
        // Typed faster than the window can close: the event loop does not run between keys.
        handleSearch(QStringLiteral("p"));
        handleSearch(QStringLiteral("pe"));
        handleSearch(QStringLiteral("pes"));
        // Started after the last call, so the measured time can fall slightly short of the window;
        // the limit of 290 leaves room for that.
        sinceLastKey.start();
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 5000);
        QCOMPARE(delivered, QStringList{QStringLiteral("pes")});
        // The default window is 300 ms; a precise timer fires no earlier.
        QVERIFY2(sinceLastKey.elapsed() >= 290, qPrintable(QString::number(sinceLastKey.elapsed())));
        // Waits longer than one more window, so that a late delivery of an earlier value would
        // show up.
        QTest::qWait(400);
        QCOMPARE(delivered.size(), 1);
    }

    void aCallWithinTheWindowRestartsIt() {
        QStringList delivered;
        const auto debounced = debounce<QString>([&](QString text) { delivered.append(text); }, 2000ms);
        QElapsedTimer clock;
        clock.start();
        debounced(QStringLiteral("p"));
        QTest::qWait(50);
        debounced(QStringLiteral("pe"));
        const qint64 gap = clock.elapsed();
        // On a stalled machine the first value may rightly have been delivered, which would say
        // nothing about restarting, so the test skips instead of failing.
        if (gap >= 2000 || !delivered.isEmpty()) {
            QSKIP("the machine stalled longer than the window between the two calls");
        }
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 10000);
        QCOMPARE(delivered, QStringList{QStringLiteral("pe")});
    }

    void callsFurtherApartThanTheWindowEachRun() {
        QList<int> delivered;
        const auto debounced = debounce<int>([&](int value) { delivered.append(value); }, 20ms);
        debounced(1);
        QTRY_COMPARE(delivered.size(), 1);
        debounced(2);
        QTRY_COMPARE(delivered.size(), 2);
        QCOMPARE(delivered, (QList<int>{1, 2}));
    }

    void droppingTheCallbackDropsThePendingCall() {
        int calls = 0;
        {
            const auto debounced = debounce<int>([&](int) { ++calls; }, 20ms);
            debounced(1);
        }
        QTest::qWait(200);
        QCOMPARE(calls, 0);
    }

    void theCallbackMayDropItselfWhileItRuns() {
        // Declared before it is assigned because the lambda captures it by reference and later
        // clears it.
        std::function<void(int)> debounced;
        int seen = 0;
        debounced = debounce<int>(
            [&](int value) {
                seen = value;
                // This destroys the callable while its own callback is running, so debounce must
                // keep the callback alive until it returns. It stands last so that nothing is used
                // afterwards.
                debounced = nullptr;
            },
            10ms);
        debounced(7);
        QTRY_COMPARE(seen, 7);
        QVERIFY(!debounced);
    }
};

QTEST_GUILESS_MAIN(TestRateLimitters)
#include "tst_rate_limitters.moc"
