/*
 * Checks that filterScanImages keeps the images whose flag matches the filter key and puts those
 * with more conditions first, and that conditionLabel turns a key into its display text. The
 * images are built in memory and reduced to their ids, so one expected list states both which
 * images stay and in what order.
 */
#include "Utils/history_image_filter.h"

#include <QTest>

namespace {

Image image(qint64 id, qint64 conditions, bool abiotic, bool diseased, bool pest) {
    Image result(conditions, 1, QStringLiteral("NA"), abiotic, diseased, pest, 0, 0, {});
    // ids() dereferences the optional id without a check, so an image needs one before it is
    // compared.
    result.id = id;
    return result;
}

QList<qint64> ids(const QList<Image>& images) {
    QList<qint64> result;
    for (const Image& i : images) {
        result.append(*i.id);
    }
    return result;
}

} // namespace

class TestHistoryImageFilter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filtersAndOrdersByConditions_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<qint64>>("expected");
        // Image 3 leads with 5 conditions; 1 and 2 tie at 2 and keep their stored order; 4 is last
        // with 1.
        QTest::newRow("all") << QString() << QList<qint64>{3, 1, 2, 4};
        QTest::newRow("abiotic") << QStringLiteral("isAbiotic") << QList<qint64>{3, 4};
        QTest::newRow("diseased") << QStringLiteral("isDiseased") << QList<qint64>{1};
        QTest::newRow("pest") << QStringLiteral("isPest") << QList<qint64>{3, 2};
        QTest::newRow("unknown key keeps all") << QStringLiteral("isSynced") << QList<qint64>{3, 1, 2, 4};
    }
    void filtersAndOrdersByConditions() {
        QFETCH(QString, key);
        QFETCH(QList<qint64>, expected);
        // Stored order 1..4; counts 2, 2, 5, 1.
        const QList<Image> stored{image(1, 2, false, true, false), image(2, 2, false, false, true),
                                  image(3, 5, true, false, true), image(4, 1, true, false, false)};
        // An empty key in the table means no filter, which is passed as nullopt and not as an
        // empty string.
        const std::optional<QString> filterKey = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
        QCOMPARE(ids(filterScanImages(stored, filterKey)), expected);
    }

    void noAbioticImagesGiveAnEmptyTab() {
        const QList<Image> stored{image(1, 2, false, true, false)};
        QVERIFY(filterScanImages(stored, QStringLiteral("isAbiotic")).isEmpty());
    }

    void conditionLabels() {
        QCOMPARE(conditionLabel(std::nullopt), QString());
        QCOMPARE(conditionLabel(QStringLiteral("isAbiotic")), QStringLiteral("Abiotic"));
        QCOMPARE(conditionLabel(QStringLiteral("isPest")), QStringLiteral("Pest"));
    }
};

QTEST_GUILESS_MAIN(TestHistoryImageFilter)
#include "tst_history_image_filter.moc"
