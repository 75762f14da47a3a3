/*
 * Checks how a confidence threshold picks images and lowers the counts on the tabs, using one
 * shared map of detections for five images. The filter tests compare the ids that remain, in
 * order; the count tests start from stored totals and take away what falls below the threshold.
 * Image 3 is absent from the map while image 5 has an empty list, and both must stay visible at
 * each threshold tried.
 */
#include "Utils/detection_threshold.h"

#include <QTest>

namespace {

Image imageWithId(qint64 id) {
    Image image;
    image.id = id;
    return image;
}

QList<qint64> idsOf(const QList<Image>& images) {
    QList<qint64> ids;
    for (const Image& image : images) {
        // An image without an id would show up as 0, which matches no expected id.
        ids.append(image.id.value_or(0));
    }
    return ids;
}

} // namespace

// The kept detections of five images; image 3 was stored before detections were kept.
const QMap<qint64, QList<Detection>> detections{
    {1, {Detection{QStringLiteral("abiotic"), 0.3, std::nullopt, {}}}},
    {2,
     {Detection{QStringLiteral("abiotic"), 0.8, std::nullopt, {}},
      Detection{QStringLiteral("disease"), 0.1, std::nullopt, {}}}},
    {4,
     {Detection{QStringLiteral("disease"), std::nullopt, std::nullopt, QStringLiteral("{}")},
      Detection{QStringLiteral("insect"), 0.6, std::nullopt, {}}}},
    {5, {}},
};

// Which images a confidence threshold leaves in the details view, and the counts its tabs show.
class TestDetectionThreshold : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picksFromTheKeptDetections_data() {
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QString>("className"); // empty: the All tab
        QTest::addColumn<QList<qint64>>("shown");
        // Image 4 survives high thresholds on All because its disease detection has no confidence
        // to judge.
        QTest::newRow("0 keeps all") << 0.0 << QString() << QList<qint64>{1, 2, 3, 4, 5};
        QTest::newRow("0.5 on All") << 0.5 << QString() << QList<qint64>{2, 3, 4, 5};
        // Images 1 and 2 hold no insect and image 4's is at 0.6, so what remains are the two
        // images without detections.
        QTest::newRow("insect tab at 0.7") << 0.7 << QStringLiteral("insect") << QList<qint64>{3, 5};
        QTest::newRow("at the threshold stays") << 0.8 << QString() << QList<qint64>{2, 3, 4, 5};
        QTest::newRow("above every confidence") << 0.95 << QString() << QList<qint64>{3, 4, 5};
        // Image 2 goes although its abiotic detection is at 0.8: on this tab its disease at 0.1
        // decides.
        QTest::newRow("disease tab judges disease only")
            << 0.5 << QStringLiteral("disease") << QList<qint64>{3, 4, 5};
        QTest::newRow("abiotic tab") << 0.2 << QStringLiteral("abiotic") << QList<qint64>{1, 2, 3, 5};
    }

    void picksFromTheKeptDetections() {
        QFETCH(double, threshold);
        QFETCH(QString, className);
        QFETCH(QList<qint64>, shown);
        const QList<Image> images{imageWithId(1), imageWithId(2), imageWithId(3), imageWithId(4),
                                  imageWithId(5)};
        // No class name, as opposed to an empty one, is how the filter is asked for the All tab.
        const std::optional<QString> wanted = className.isEmpty() ? std::nullopt : std::optional(className);
        QCOMPARE(idsOf(filterByConfidence(images, detections, wanted, threshold)), shown);
    }

    // Stored totals 4 abiotic (one of them in image 3), 3 diseased, 2 pest.
    void tabCountsFollowTheThreshold_data() {
        QTest::addColumn<double>("threshold");
        QTest::addColumn<qint64>("abiotic");
        QTest::addColumn<qint64>("diseased");
        QTest::addColumn<qint64>("pest");
        // Expected counts are the stored total minus the detections below the threshold. At 0.5
        // abiotic loses the one at 0.3 (4 - 1 = 3) and disease the one at 0.1 (3 - 1 = 2); at 0.9
        // abiotic loses two and the insect at 0.6 goes too.
        QTest::newRow("0 gives the stored totals") << 0.0 << qint64(4) << qint64(3) << qint64(2);
        QTest::newRow("at its confidence a detection stays") << 0.3 << qint64(4) << qint64(2) << qint64(2);
        QTest::newRow("0.5 drops the weak abiotic and disease") << 0.5 << qint64(3) << qint64(2) << qint64(2);
        QTest::newRow("0.9: what has no confidence and image 3 stay")
            << 0.9 << qint64(2) << qint64(2) << qint64(1);
    }
    void tabCountsFollowTheThreshold() {
        QFETCH(double, threshold);
        QFETCH(qint64, abiotic);
        QFETCH(qint64, diseased);
        QFETCH(qint64, pest);
        History scan(QStringLiteral("orchard"), 9, 4, 3, 2);
        QCOMPARE(totalsAtConfidence(scan, detections, threshold), (ConditionTotals{abiotic, diseased, pest}));
    }

    void tabCountsNeverGoBelowZero() {
        // A scan whose totals were edited below what its detections hold.
        History scan(QStringLiteral("orchard"), 0, 0, 0, 0);
        // At 0.99 two abiotic, one disease and one insect detection fall away, so plain
        // subtraction would give -2, -1 and -1.
        QCOMPARE(totalsAtConfidence(scan, detections, 0.99), (ConditionTotals{0, 0, 0}));
    }
};

QTEST_GUILESS_MAIN(TestDetectionThreshold)
#include "tst_detection_threshold.moc"
