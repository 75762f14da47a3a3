/*
 * Pins the arithmetic and text formats behind the map view: averaging a centre, choosing a zoom,
 * stepping the zoom, turning gesture updates into zoom or pan, and formatting coordinates and
 * dates. Most tests are table driven: a _data slot fills rows and the slot of the same name runs
 * once per row. The gesture test is different, since its object remembers earlier updates and its
 * steps depend on their order.
 */
#include "Utils/history_card_text.h"
#include "Utils/map_gesture.h"
#include "Utils/map_position.h"

#include <QTest>

using Positions = QList<GeoPosition>;
// Test columns hold their values by meta type, so GeoPosition is registered here, at global scope
// and ahead of its first use as a column.
Q_DECLARE_METATYPE(GeoPosition)

class TestMapPosition : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runningAverage_data() {
        QTest::addColumn<Positions>("positions");
        QTest::addColumn<GeoPosition>("expected");
        QTest::newRow("one gives itself")
            << Positions{{5.6557387, -0.1582376}} << GeoPosition{5.6557387, -0.1582376};
        QTest::newRow("0 0 8 gives 4") << Positions{{0, 1}, {0, 1}, {8, 1}} << GeoPosition{4, 1};
        // Same positions as the row above in another order: (8 + 0) / 2 = 4, then (4 + 0) / 2 = 2.
        // Later entries weigh more, so sorting the input would change the centre.
        QTest::newRow("8 0 0 gives 2") << Positions{{8, 0}, {0, 0}, {0, 0}} << GeoPosition{2, 0};
        QTest::newRow("longitudes too") << Positions{{0, -4}, {0, 4}, {0, 8}} << GeoPosition{0, 4};
    }
    void runningAverage() {
        QFETCH(Positions, positions);
        QFETCH(GeoPosition, expected);
        const GeoPosition centre = getAverageCenterOfAllCoords(positions);
        // Comparing the two doubles separately gets QCOMPARE's fuzzy comparison and shows which
        // coordinate differs.
        QCOMPARE(centre.latitude, expected.latitude);
        QCOMPARE(centre.longitude, expected.longitude);
    }

    void zoomForSelectedImage_data() {
        QTest::addColumn<Positions>("positions");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("zoom");
        const GeoPosition here{5.6557387, -0.1582376};
        // The count includes the selected entry itself, so five equal positions give 5. Across the
        // rows, counts of 2 and 3 keep zoom 18 while 4 and 5 give 22.
        QTest::newRow("five at one place") << Positions(5, here) << 3 << 5 << 22.0;
        QTest::newRow("two at one place, one far") << Positions{here, here, {7.1, 1.3}} << 0 << 2 << 18.0;
        // One equal coordinate is enough to count as near: these longitudes lie up to 43 degrees
        // apart, yet the shared latitude makes the count 4.
        QTest::newRow("the latitude row")
            << Positions{{5.5, -3.0}, {5.5, 1.0}, {5.5, 20.0}, {5.5, 40.0}} << 0 << 4 << 22.0;
        QTest::newRow("a shared longitude only") << Positions{{5.5, 1.25}, {9.0, 1.25}} << 0 << 2 << 18.0;
        QTest::newRow("four on one longitude")
            << Positions{{1.0, 1.25}, {2.0, 1.25}, {3.0, 1.25}, {4.0, 1.25}} << 1 << 4 << 22.0;
        // Differences below the seventh decimal place are the same place.
        QTest::newRow("rounded to seven places")
            << Positions{{5.65573871, 0.0}, {5.65573874, 9.0}, {5.6557387, 20.0}, {5.6557410, 30.0}} << 0 << 3
            << 18.0;
    }
    void zoomForSelectedImage() {
        QFETCH(Positions, positions);
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(double, zoom);
        QCOMPARE(getNumberOfNearCoords(positions, round7(positions[index].latitude),
                                       round7(positions[index].longitude), index),
                 count);
        QCOMPARE(defaultZoomForSelection(positions, index), zoom);
    }

    void round7HalvesAwayFromZero() {
        // The eighth decimal is a 5, the case where rounding modes differ: half to even would give
        // 1.2345678 here, and rounding halves upwards would give -1.2345678 below.
        QCOMPARE(round7(1.23456785), 1.2345679);
        QCOMPARE(round7(-1.23456785), -1.2345679);
        QCOMPARE(round7(5.6557387), 5.6557387);
    }

    void zoomButtonsAndWheel() {
        // A step is 0.5 and is refused when it would pass 22, not shortened to fit: 21.6 stays
        // 21.6, while 21.5 lands on 22 exactly.
        QCOMPARE(zoomedIn(21.6), 21.6);
        QCOMPARE(zoomedIn(21.5), 22.0);
        QCOMPARE(zoomedIn(14.0), 14.5);
        // Zooming out has no floor at zero: 0.5 goes to 0, -0.5 and then -1.
        double zoom = 0.5;
        for (int i = 0; i < 3; ++i) {
            zoom = zoomedOut(zoom);
        }
        QCOMPARE(zoom, -1.0);
        // The scroll amount is divided by 1000 and subtracted, so 100 takes 0.1 off. Unlike the
        // button, the wheel may go beyond 22.
        QCOMPARE(zoomedByScroll(14.0, 100.0), 13.9);
        QCOMPARE(zoomedByScroll(22.0, -100.0), 22.1);
    }

    void scaleGesture() {
        MapScaleGesture gesture;
        gesture.start(QPointF(100, 100));
        // A plain mouse drag keeps scale 1 and pans by the pointer's movement.
        auto outcome = gesture.update(1.0, QPointF(110, 95), 14.0);
        QCOMPARE(outcome.zoom, 14.0);
        QCOMPARE(outcome.pan, std::optional<QPointF>(QPointF(10, -5)));
        outcome = gesture.update(1.0, QPointF(112, 95), 14.0);
        QCOMPARE(outcome.pan, std::optional<QPointF>(QPointF(2, 0)));
        // Spreading zooms in by small steps and does not pan.
        outcome = gesture.update(1.2, QPointF(300, 300), 14.0);
        QCOMPARE(outcome.zoom, 14.02);
        QVERIFY(!outcome.pan);
        // At the limit a spread pans instead; the focal point was not updated by the zoom step.
        outcome = gesture.update(1.3, QPointF(122, 95), 21.99);
        QCOMPARE(outcome.zoom, 21.99);
        QCOMPARE(outcome.pan, std::optional<QPointF>(QPointF(10, 0)));
        // Pinching zooms out, with no lower limit.
        outcome = gesture.update(1.1, QPointF(0, 0), -3.0);
        QCOMPARE(outcome.zoom, -3.02);
        QVERIFY(!outcome.pan);
    }

    void positionText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("full");
        QTest::newRow("whole") << 6.0 << QStringLiteral("6.0") << QStringLiteral("6.0");
        // The short form cuts at eight characters without rounding, and the sign and the point
        // count towards them: -0.1582376 becomes -0.15823.
        QTest::newRow("cut to eight")
            << 5.6557387 << QStringLiteral("5.655738") << QStringLiteral("5.6557387");
        QTest::newRow("negative") << -0.1582376 << QStringLiteral("-0.15823") << QStringLiteral("-0.1582376");
        QTest::newRow("short stays") << 12.5 << QStringLiteral("12.5") << QStringLiteral("12.5");
        QTest::newRow("shortest round trip") << 0.1 << QStringLiteral("0.1") << QStringLiteral("0.1");
        QTest::newRow("negative whole") << -180.0 << QStringLiteral("-180.0") << QStringLiteral("-180.0");
    }
    void positionText() {
        QFETCH(double, value);
        QFETCH(QString, shown);
        QFETCH(QString, full);
        // The leading :: is needed because this slot has the same name as the free function and
        // hides it.
        QCOMPARE(::positionText(value), shown);
        QCOMPARE(fullPositionText(value), full);
    }

    void coordinateTexts() {
        // The pin uses the shortened numbers, while the copied text keeps the full digits so that
        // no precision is lost on the way out.
        QCOMPARE(pinCoordinatesText(5.6557387, 6.0), QStringLiteral("Lat: 5.655738, Long: 6.0"));
        QCOMPARE(copiedCoordinatesText(5.6557387, -0.1582376),
                 QStringLiteral("lat: 5.6557387, long: -0.1582376"));
    }

    void dateLine_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("line");
        QTest::newRow("exif form") << QStringLiteral("2023:07:04 15:05:09")
                                   << QStringLiteral("Image Date: July 4 2023 15:05:09");
        // The date is rebuilt with a month name and an unpadded day, but the time is passed
        // through untouched, so 0:5:9 gains no zeros.
        QTest::newRow("time as stored")
            << QStringLiteral("2024:12:31 0:5:9") << QStringLiteral("Image Date: December 31 2024 0:5:9");
        QTest::newRow("empty") << QString() << QStringLiteral("NA");
        QTest::newRow("NA") << QStringLiteral("NA") << QStringLiteral("NA");
        // Anything that does not fit the colon form with a real month and a time yields NA instead
        // of an error or a half-filled line.
        QTest::newRow("dashes") << QStringLiteral("2023-07-04 15:05:09") << QStringLiteral("NA");
        QTest::newRow("no such month") << QStringLiteral("2023:13:04 15:05:09") << QStringLiteral("NA");
        QTest::newRow("no time") << QStringLiteral("2023:07:04") << QStringLiteral("NA");
    }
    void dateLine() {
        QFETCH(QString, stored);
        QFETCH(QString, line);
        QCOMPARE(convertStringToDateTime(stored), line);
    }
};

QTEST_GUILESS_MAIN(TestMapPosition)
#include "tst_map_position.moc"
