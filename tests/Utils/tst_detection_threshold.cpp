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
        ids.append(image.id.value_or(0));
    }
    return ids;
}

} // namespace

// Which images a confidence threshold leaves in the details view.
class TestDetectionThreshold : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picksFromTheKeptDetections_data() {
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QString>("className"); // empty: the All tab
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("0 keeps all") << 0.0 << QString() << QList<qint64>{1, 2, 3, 4, 5};
        QTest::newRow("0.5 on All") << 0.5 << QString() << QList<qint64>{2, 3, 4, 5};
        QTest::newRow("at the threshold stays") << 0.8 << QString() << QList<qint64>{2, 3, 4, 5};
        QTest::newRow("above every confidence") << 0.95 << QString() << QList<qint64>{3, 4, 5};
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
        const QMap<qint64, QList<Detection>> detections{
            {1, {Detection{QStringLiteral("abiotic"), 0.3, std::nullopt, {}}}},
            {2,
             {Detection{QStringLiteral("abiotic"), 0.8, std::nullopt, {}},
              Detection{QStringLiteral("disease"), 0.1, std::nullopt, {}}}},
            // 3: stored before detections were kept
            {4, {Detection{QStringLiteral("disease"), std::nullopt, std::nullopt, QStringLiteral("{}")}}},
            {5, {}},
        };
        const std::optional<QString> wanted = className.isEmpty() ? std::nullopt : std::optional(className);
        QCOMPARE(idsOf(filterByConfidence(images, detections, wanted, threshold)), shown);
    }
};

QTEST_GUILESS_MAIN(TestDetectionThreshold)
#include "tst_detection_threshold.moc"
