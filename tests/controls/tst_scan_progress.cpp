#include "Themes/dark.h"
#include "Utils/RepeatingAnimation.h"
#include "controls/ScanProgress.h"
#include "controls/textAnimation.h"

#include <QPointer>
#include <QTest>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

bool isAmber(const QColor& colour) {
    return qAbs(colour.red() - Dark::amber.red()) < 30 && qAbs(colour.green() - Dark::amber.green()) < 30 &&
           colour.blue() < 80;
}

} // namespace

class TestScanProgress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsThePercentageWithOneDecimal_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("toGo");
        QTest::addColumn<QString>("text");
        QTest::newRow("five images, two to go") << 5 << 2 << u"60.0%"_s;
        QTest::newRow("three images, one to go") << 3 << 1 << u"66.7%"_s;
        QTest::newRow("just started") << 4 << 4 << u"0.0%"_s;
        QTest::newRow("all done") << 4 << 0 << u"100.0%"_s;
        QTest::newRow("nothing selected") << 0 << 0 << u"0.0%"_s;
    }
    void showsThePercentageWithOneDecimal() {
        QFETCH(int, total);
        QFETCH(int, toGo);
        QFETCH(QString, text);
        ScanProgress progress(scanProgressPercentage(total, toGo));
        QCOMPARE(progress.percentageText(), text);
    }

    void theRingFillsClockwiseFromTheTop() {
        ScanProgress progress(25.0);
        progress.resize(520, 260);
        const QImage quarter = progress.grab().toImage();
        // The ring is 120 across, 16 from the top, centred; its stroke runs 5 inside that box.
        const int centreX = 260;
        const int centreY = 16 + 60;
        const int radius = 55;
        QVERIFY(isAmber(quarter.pixelColor(centreX + 8, centreY - radius))); // just after twelve o'clock
        QVERIFY(isAmber(quarter.pixelColor(centreX + radius, centreY - 8))); // just before three
        QVERIFY(!isAmber(quarter.pixelColor(centreX, centreY + radius)));    // six o'clock
        QVERIFY(!isAmber(quarter.pixelColor(centreX - radius, centreY)));    // nine o'clock

        progress.setPercentage(80.0);
        const QImage most = progress.grab().toImage();
        QVERIFY(isAmber(most.pixelColor(centreX, centreY + radius)));
        QVERIFY(isAmber(most.pixelColor(centreX - radius, centreY)));
        QVERIFY(!isAmber(most.pixelColor(centreX - 20, centreY - radius + 2)));
    }

    void theWaitTextFadesWithAThreeSecondAnimationOfItsOwn() {
        QPointer<RepeatingAnimation> animation;
        {
            ScanProgress progress(0.0);
            animation = progress.animation();
            QVERIFY(animation);
            QCOMPARE(animation->legDuration(), std::chrono::milliseconds(3s));
            QCOMPARE(animation->state(), QAbstractAnimation::Running);
            QCOMPARE(animation->loopCount(), -1);

            textAnimation* wait = progress.waitText();
            QCOMPARE(wait->text(), u"Please wait. running tests..."_s);
            QCOMPARE(wait->font().pixelSize(), 11);
            animation->setCurrentTime(1500); // value 0.5
            QVERIFY(wait->currentOpacity() > 0.99);
            animation->setCurrentTime(3000); // value 1: at its faintest, still readable
            QVERIFY(qAbs(wait->currentOpacity() - kLowestTextOpacity) < 1e-6);
        }
        // Disposed with the display.
        QVERIFY(animation.isNull());
    }

    void showsImagesDoneAndTheEstimateWhenThereIsOne() {
        ScanProgress progress(20.0);
        progress.setImageCounts(1, 5, std::nullopt);
        QCOMPARE(progress.doneText(), u"1 of 5 images done"_s);
        QCOMPARE(progress.remainingText(), QString());
        progress.setImageCounts(2, 5, 90s);
        QCOMPARE(progress.doneText(), u"2 of 5 images done"_s);
        QCOMPARE(progress.remainingText(), u"About 1 min 30 s remaining"_s);
        progress.setImageCounts(3, 5, std::nullopt);
        QCOMPARE(progress.remainingText(), QString());
    }

    void writesTheRemainingTime_data() {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing left") << qint64(0) << u"About 0 s remaining"_s;
        QTest::newRow("part of a second rounds up") << qint64(1) << u"About 1 s remaining"_s;
        QTest::newRow("under a minute") << qint64(59'000) << u"About 59 s remaining"_s;
        QTest::newRow("a minute") << qint64(60'000) << u"About 1 min 00 s remaining"_s;
        QTest::newRow("minutes and seconds") << qint64(125'400) << u"About 2 min 06 s remaining"_s;
        QTest::newRow("over an hour") << qint64(3'725'000) << u"About 1 h 03 min remaining"_s;
    }
    void writesTheRemainingTime() {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, text);
        QCOMPARE(scanProgressRemainingText(std::chrono::milliseconds(milliseconds)), text);
    }
};

QTEST_MAIN(TestScanProgress)
#include "tst_scan_progress.moc"
