/*
 * Checks an animation value that climbs from 0 to 1 over one leg, falls back over the next and
 * repeats without end. The first test sets the time by hand for exact values; the second runs the
 * real timer.
 */
#include "Utils/RepeatingAnimation.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

class TestRepeatingAnimation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsUpOverOneLegAndDownOverTheNext_data() {
        QTest::addColumn<int>("time");
        QTest::addColumn<double>("value");
        QTest::newRow("start") << 0 << 0.0;
        QTest::newRow("quarter up") << 2500 << 0.25;
        QTest::newRow("top") << 10000 << 1.0;
        QTest::newRow("half way down") << 15000 << 0.5;
        // A loop is two legs, 20000 ms, so 22500 is 2500 into the second loop and gives 0.25
        // again.
        QTest::newRow("second loop, quarter up") << 22500 << 0.25;
    }

    void runsUpOverOneLegAndDownOverTheNext() {
        QFETCH(int, time);
        QFETCH(double, value);
        RepeatingAnimation animation(10s);
        // In Qt a loop count of -1 means endless; with a single loop, setCurrentTime would clamp
        // 22500 to the end.
        QCOMPARE(animation.loopCount(), -1);
        animation.setCurrentTime(time);
        QCOMPARE(animation.value(), value);
    }

    void ticksOnceStarted() {
        RepeatingAnimation animation(200ms);
        QSignalSpy values(&animation, &QVariantAnimation::valueChanged);
        animation.start();
        QTRY_VERIFY(animation.value() > 0.0);
        // It comes back down and keeps going.
        QTRY_VERIFY_WITH_TIMEOUT(animation.currentLoop() >= 1, 5000);
        QCOMPARE(animation.state(), QAbstractAnimation::Running);
        QVERIFY(values.count() > 2);
    }
};

QTEST_GUILESS_MAIN(TestRepeatingAnimation)
#include "tst_repeating_animation.moc"
