#include "Utils/AppError.h"
#include "Utils/helpers.h"
#include "Utils/tst_helpers_fixtures.h"
#include "Utils/tst_helpers_wait.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using fixtures::ExifTags;

namespace {

enum class Fixture { JpegWithTags, Png, TruncatedInsideExif, TruncatedAfterHeader, ZeroBytes, Text, Missing };

QJsonArray conditions(const QByteArray& json) {
    return QJsonDocument::fromJson(json).array();
}

} // namespace

Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(ExifTags)

class TestHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsPositionAndDate_data();
    void readsPositionAndDate();
    void conversionRulesAreExact();
    void countsConditions();
    void totalsCounts();
    void conditionThatIsNotAnObjectFails();
};

void TestHelpers::readsPositionAndDate_data() {
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<ExifTags>("tags");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("date"); // null: no date
    QTest::addColumn<bool>("hasPosition");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");

    const auto jpeg = Fixture::JpegWithTags;
    const QString none;
    QTest::newRow("north west with date")
        << jpeg << fixtures::withDate(fixtures::accraTags(), "2023:05:01 10:20:30") << false
        << QStringLiteral("2023:05:01 10:20:30") << true << 5.655738888888889 << -0.1582375;
    QTest::newRow("south east") << jpeg
                                << fixtures::gpsTags("5/1 39/1 2066/100", "S", "0/1 9/1 29655/1000", "E")
                                << false << none << true << -5.655738888888889 << 0.1582375;
    QTest::newRow("GPS without date")
        << jpeg << fixtures::accraTags() << false << none << true << 5.655738888888889 << -0.1582375;
    QTest::newRow("date without GPS")
        << jpeg << ExifTags{{"Exif.Image.DateTime", "2021:01:02 03:04:05"}} << false
        << QStringLiteral("2021:01:02 03:04:05") << false << 0.0 << 0.0;
    ExifTags noLongitudeRef = fixtures::withDate(fixtures::accraTags(), "2023:05:01 10:20:30");
    noLongitudeRef.removeIf([](const auto& tag) { return tag.first == "Exif.GPSInfo.GPSLongitudeRef"; });
    QTest::newRow("missing longitude reference")
        << jpeg << noLongitudeRef << false << QStringLiteral("2023:05:01 10:20:30") << false << 0.0 << 0.0;
    QTest::newRow("lower-case s stays north")
        << jpeg << fixtures::gpsTags("5/1 39/1 2066/100", "s", "0/1 9/1 29655/1000", "w") << false << none
        << true << 5.655738888888889 << 0.1582375;
    QTest::newRow("minutes truncate toward zero")
        << jpeg << fixtures::gpsTags("10/1 79/2 0/1", "N", "7/2 0/1 0/1", "E") << false << none << true
        << 10.65 << 3.0;
    QTest::newRow("seconds 0/0 give NaN")
        << jpeg << fixtures::gpsTags("5/1 39/1 0/0", "N", "0/1 9/1 3/1", "E") << false << none << true
        << qQNaN() << 0.15083333333333335;
    QTest::newRow("zero-denominator minute fails")
        << jpeg << fixtures::gpsTags("5/1 39/0 1/1", "N", "0/1 9/1 3/1", "E") << true << none << false << 0.0
        << 0.0;
    QTest::newRow("two GPS values fail") << jpeg << fixtures::gpsTags("5/1 39/1", "N", "0/1 9/1 3/1", "E")
                                         << true << none << false << 0.0 << 0.0;
    QTest::newRow("PNG") << Fixture::Png << ExifTags{} << false << none << false << 0.0 << 0.0;
    QTest::newRow("truncated inside EXIF")
        << Fixture::TruncatedInsideExif << fixtures::accraTags() << false << none << false << 0.0 << 0.0;
    QTest::newRow("truncated after header") << Fixture::TruncatedAfterHeader << fixtures::accraTags() << false
                                            << none << true << 5.655738888888889 << -0.1582375;
    QTest::newRow("zero bytes") << Fixture::ZeroBytes << ExifTags{} << false << none << false << 0.0 << 0.0;
    QTest::newRow("not an image") << Fixture::Text << ExifTags{} << false << none << false << 0.0 << 0.0;
    QTest::newRow("missing file") << Fixture::Missing << ExifTags{} << true << none << false << 0.0 << 0.0;
}

void TestHelpers::readsPositionAndDate() {
    QFETCH(Fixture, fixture);
    QFETCH(ExifTags, tags);
    QFETCH(bool, fails);
    QFETCH(QString, date);
    QFETCH(bool, hasPosition);
    QFETCH(double, lat);
    QFETCH(double, lon);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.jpg"));
    switch (fixture) {
    case Fixture::JpegWithTags:
        fixtures::writeJpegWithTags(path, tags);
        break;
    case Fixture::Png:
        fixtures::writeFile(path, fixtures::plainPng());
        break;
    case Fixture::TruncatedInsideExif:
    case Fixture::TruncatedAfterHeader: {
        const QString whole = dir.filePath(QStringLiteral("whole.jpg"));
        fixtures::writeJpegWithTags(whole, tags);
        QFile file(whole);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The EXIF segment's length follows its marker.
        const int exifStart = bytes.indexOf(QByteArray("\xFF\xE1"));
        QVERIFY(exifStart > 0);
        const int exifEnd =
            exifStart + 2 +
            ((static_cast<uchar>(bytes[exifStart + 2]) << 8) | static_cast<uchar>(bytes[exifStart + 3]));
        // Cut inside the EXIF block, or inside the compressed data behind the start-of-scan marker.
        const int scanStart = bytes.indexOf(QByteArray("\xFF\xDA"), exifEnd);
        QVERIFY(scanStart > exifEnd);
        const int keep = fixture == Fixture::TruncatedInsideExif ? (exifStart + exifEnd) / 2
                                                                 : (scanStart + bytes.size()) / 2;
        fixtures::writeFile(path, bytes.left(keep));
        break;
    }
    case Fixture::ZeroBytes:
        fixtures::writeFile(path, QByteArray());
        break;
    case Fixture::Text:
        fixtures::writeFile(path, "just some text, no image\n");
        break;
    case Fixture::Missing:
        break;
    }

    try {
        const ImagePosition position = testing::await(getCoordinatesOfImage(path));
        const ImageDate imageDate = testing::await(getDateOfImage(path));
        QVERIFY2(!fails, "a failure was expected");
        QCOMPARE(position.isEmpty(), !hasPosition);
        if (hasPosition) {
            QCOMPARE(position.size(), 2);
            if (std::isnan(lat)) {
                QVERIFY(std::isnan(position.value(QStringLiteral("lat"))));
            } else {
                QCOMPARE(position.value(QStringLiteral("lat")), lat);
            }
            QCOMPARE(position.value(QStringLiteral("long")), lon);
        }
        if (date.isNull()) {
            QVERIFY(imageDate.isEmpty());
        } else {
            QCOMPARE(imageDate, (ImageDate{{QStringLiteral("date"), date}}));
        }
    } catch (const AppError& error) {
        QVERIFY2(fails, qPrintable(error.message()));
    }
}

void TestHelpers::conversionRulesAreExact() {
    QCOMPARE(getLatitude(5, 39, 20.66, QStringLiteral("N")), 5.655738888888889);
    QCOMPARE(getLongitude(0, 9, 29.655, QStringLiteral("W")), -0.1582375);
    QCOMPARE(getLatitude(1, 30, 0, QStringLiteral("S")), -1.5);
    QCOMPARE(getLatitude(1, 30, 0, QStringLiteral("W")), 1.5);
    QCOMPARE(getLongitude(1, 30, 0, QStringLiteral("S")), 1.5);
    QCOMPARE(getLongitude(1, 30, 0, QString()), 1.5);
    QCOMPARE(getLatitude(1, 30, 0, QStringLiteral("South")), 1.5);
}

void TestHelpers::countsConditions() {
    const ConditionCounts counts = getConditionCounts(conditions(
        R"([{"name":"disease"},{"name":"insect"},{"name":"disease"},{"name":"rust"},{"confidence":0.5}])"));
    QCOMPARE(counts, (ConditionCounts{{QStringLiteral("conditionsCount"), 5},
                                      {QStringLiteral("abioticCount"), 0},
                                      {QStringLiteral("diseasedCount"), 2},
                                      {QStringLiteral("pestCount"), 1}}));
    const ConditionCounts empty = getConditionCounts(QJsonArray());
    QCOMPARE(empty.size(), 4);
    for (qint64 value : empty) {
        QCOMPARE(value, 0);
    }
}

void TestHelpers::totalsCounts() {
    const ConditionCounts a = getConditionCounts(conditions(R"([{"name":"abiotic"},{"name":"disease"}])"));
    const ConditionCounts b = getConditionCounts(conditions(R"([{"name":"abiotic"},{"name":"other"}])"));
    QCOMPARE(getTotalConditionCounts({a, b}), (ConditionCounts{{QStringLiteral("conditionsCount"), 4},
                                                               {QStringLiteral("abioticCount"), 2},
                                                               {QStringLiteral("diseasedCount"), 1},
                                                               {QStringLiteral("pestCount"), 0}}));
    QCOMPARE(getTotalConditionCounts({}).value(QStringLiteral("pestCount"), -1), 0);
    QCOMPARE(getTotalConditionCounts({}).size(), 4);
}

void TestHelpers::conditionThatIsNotAnObjectFails() {
    QVERIFY_THROWS_EXCEPTION(AppError, getConditionCounts(conditions(R"([{"name":"abiotic"},"disease"])")));
}

QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
