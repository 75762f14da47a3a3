#include "Utils/AppError.h"
#include "Utils/helpers.h"
#include "support/Await.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace {

enum class Fixture {
    Jpeg,
    Png,
    Webp,
    Tiff,
    PngNamedJpg,
    TruncatedInsideExif,
    TruncatedAfterHeader,
    ZeroBytes,
    Text,
    Missing
};

// The fixtures' tags are set by two command-line tools, never by the library the reader uses.
const QString kExiftool = QStringLiteral("exiftool");
const QString kExiv2 = QStringLiteral("exiv2");

QString packageOf(const QString& tool) {
    return tool == kExiftool ? QStringLiteral("libimage-exiftool-perl") : QStringLiteral("exiv2");
}

// exiftool assignments go through its conversions ("GPSLatitude=5 39 20.66" becomes 5/1 39/1 1033/50).
QStringList exiftoolGps(const QString& latRef, const QString& lonRef) {
    return {QStringLiteral("GPS:GPSLatitude=5 39 20.66"), QStringLiteral("GPS:GPSLatitudeRef=") + latRef,
            QStringLiteral("GPS:GPSLongitude=0 9 29.655"), QStringLiteral("GPS:GPSLongitudeRef=") + lonRef};
}

// exiftool's tag for "Image DateTime".
QString exiftoolDate(const QString& date) {
    return QStringLiteral("IFD0:ModifyDate=") + date;
}

// exiv2 -M commands write the rationals and texts exactly as given, which exiftool would normalise.
QStringList exiv2Gps(const QString& lat, const QString& latRef, const QString& lon, const QString& lonRef) {
    return {QStringLiteral("set Exif.GPSInfo.GPSLatitude Rational ") + lat,
            QStringLiteral("set Exif.GPSInfo.GPSLatitudeRef Ascii ") + latRef,
            QStringLiteral("set Exif.GPSInfo.GPSLongitude Rational ") + lon,
            QStringLiteral("set Exif.GPSInfo.GPSLongitudeRef Ascii ") + lonRef};
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A plain image from Qt's own encoders, without metadata.
bool writeBaseImage(const QString& path, const char* format) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 60));
    return image.save(path, format);
}

// Sets the edits on the file with the tool; the tool's complaints, or an empty text.
QString runTool(const QString& program, const QString& tool, const QStringList& edits, const QString& path) {
    QStringList arguments;
    if (tool == kExiftool) {
        arguments << QStringLiteral("-q") << QStringLiteral("-overwrite_original");
        for (const QString& edit : edits) {
            arguments << QLatin1Char('-') + edit;
        }
    } else {
        for (const QString& edit : edits) {
            arguments << QStringLiteral("-M") + edit;
        }
    }
    arguments << path;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not finish: %2").arg(tool, process.errorString());
    }
    // A warning means the tool wrote something other than asked (exiftool then writes 0/1 for 0/0).
    const QByteArray complaints = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !complaints.isEmpty()) {
        return QStringLiteral("%1 %2 exited with %3: %4")
            .arg(tool, arguments.join(QLatin1Char(' ')))
            .arg(process.exitCode())
            .arg(QString::fromLocal8Bit(complaints));
    }
    return {};
}

QJsonArray conditions(const QByteArray& json) {
    return QJsonDocument::fromJson(json).array();
}

} // namespace

Q_DECLARE_METATYPE(Fixture)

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
    QTest::addColumn<QString>("tool"); // empty: the base file as it is
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("date"); // null: no date
    QTest::addColumn<bool>("hasPosition");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");

    const auto jpeg = Fixture::Jpeg;
    const QString none;
    const QString date = QStringLiteral("2023:05:01 10:20:30");
    const QStringList accra = exiftoolGps(QStringLiteral("N"), QStringLiteral("W"));
    QTest::newRow("north west with date") << jpeg << kExiftool << accra + QStringList{exiftoolDate(date)}
                                          << false << date << true << 5.655738888888889 << -0.1582375;
    QTest::newRow("south east") << jpeg << kExiftool << exiftoolGps(QStringLiteral("S"), QStringLiteral("E"))
                                << false << none << true << -5.655738888888889 << 0.1582375;
    QTest::newRow("GPS without date")
        << jpeg << kExiftool << accra << false << none << true << 5.655738888888889 << -0.1582375;
    QTest::newRow("date without GPS")
        << jpeg << kExiftool << QStringList{exiftoolDate(QStringLiteral("2021:01:02 03:04:05"))} << false
        << QStringLiteral("2021:01:02 03:04:05") << false << 0.0 << 0.0;
    QTest::newRow("missing longitude reference")
        << jpeg << kExiftool << accra.mid(0, 3) + QStringList{exiftoolDate(date)} << false << date << false
        << 0.0 << 0.0;
    QTest::newRow("lower-case s stays north")
        << jpeg << kExiv2
        << exiv2Gps(QStringLiteral("5/1 39/1 2066/100"), QStringLiteral("s"),
                    QStringLiteral("0/1 9/1 29655/1000"), QStringLiteral("w"))
        << false << none << true << 5.655738888888889 << 0.1582375;
    QTest::newRow("minutes truncate toward zero")
        << jpeg << kExiv2
        << exiv2Gps(QStringLiteral("10/1 79/2 0/1"), QStringLiteral("N"), QStringLiteral("7/2 0/1 0/1"),
                    QStringLiteral("E"))
        << false << none << true << 10.65 << 3.0;
    QTest::newRow("seconds 0/0 give NaN") << jpeg << kExiv2
                                          << exiv2Gps(QStringLiteral("5/1 39/1 0/0"), QStringLiteral("N"),
                                                      QStringLiteral("0/1 9/1 3/1"), QStringLiteral("E"))
                                          << false << none << true << qQNaN() << 0.15083333333333335;
    QTest::newRow("zero-denominator minute fails")
        << jpeg << kExiv2
        << exiv2Gps(QStringLiteral("5/1 39/0 1/1"), QStringLiteral("N"), QStringLiteral("0/1 9/1 3/1"),
                    QStringLiteral("E"))
        << true << none << false << 0.0 << 0.0;
    QTest::newRow("two GPS values fail") << jpeg << kExiv2
                                         << exiv2Gps(QStringLiteral("5/1 39/1"), QStringLiteral("N"),
                                                     QStringLiteral("0/1 9/1 3/1"), QStringLiteral("E"))
                                         << true << none << false << 0.0 << 0.0;
    QTest::newRow("PNG") << Fixture::Png << none << QStringList{} << false << none << false << 0.0 << 0.0;
    // Only JPEG metadata counts: other formats carrying the same tags give nothing.
    const QStringList tagged = accra + QStringList{exiftoolDate(date)};
    QTest::newRow("PNG with GPS and date")
        << Fixture::Png << kExiftool << tagged << false << none << false << 0.0 << 0.0;
    QTest::newRow("WebP with GPS and date")
        << Fixture::Webp << kExiftool << tagged << false << none << false << 0.0 << 0.0;
    QTest::newRow("TIFF with GPS and date")
        << Fixture::Tiff << kExiftool << tagged << false << none << false << 0.0 << 0.0;
    QTest::newRow("tagged PNG named .jpg")
        << Fixture::PngNamedJpg << kExiftool << tagged << false << none << false << 0.0 << 0.0;
    QTest::newRow("XMP beside EXIF") << jpeg << kExiftool
                                     << tagged + QStringList{QStringLiteral("XMP-dc:Title=North block"),
                                                             QStringLiteral("XMP-dc:Description=") +
                                                                 QString(3000, QLatin1Char('x'))}
                                     << false << date << true << 5.655738888888889 << -0.1582375;
    QTest::newRow("truncated inside EXIF")
        << Fixture::TruncatedInsideExif << kExiftool << accra << false << none << false << 0.0 << 0.0;
    QTest::newRow("truncated after header") << Fixture::TruncatedAfterHeader << kExiftool << accra << false
                                            << none << true << 5.655738888888889 << -0.1582375;
    QTest::newRow("zero bytes") << Fixture::ZeroBytes << none << QStringList{} << false << none << false
                                << 0.0 << 0.0;
    QTest::newRow("not an image") << Fixture::Text << none << QStringList{} << false << none << false << 0.0
                                  << 0.0;
    QTest::newRow("missing file") << Fixture::Missing << none << QStringList{} << true << none << false << 0.0
                                  << 0.0;
}

void TestHelpers::readsPositionAndDate() {
    QFETCH(Fixture, fixture);
    QFETCH(QString, tool);
    QFETCH(QStringList, edits);
    QFETCH(bool, fails);
    QFETCH(QString, date);
    QFETCH(bool, hasPosition);
    QFETCH(double, lat);
    QFETCH(double, lon);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = fixture == Fixture::Png    ? QStringLiteral("image.png")
                         : fixture == Fixture::Webp ? QStringLiteral("image.webp")
                         : fixture == Fixture::Tiff ? QStringLiteral("image.tif")
                                                    : QStringLiteral("image.jpg");
    const QString path = dir.filePath(name);
    // The tagged image, before any cut or rename; the tools tag a PNG only under its own extension.
    const QString whole = dir.filePath(
        QStringLiteral("whole-") + (fixture == Fixture::PngNamedJpg ? QStringLiteral("image.png") : name));
    switch (fixture) {
    case Fixture::Jpeg:
    case Fixture::TruncatedInsideExif:
    case Fixture::TruncatedAfterHeader:
        QVERIFY(writeBaseImage(whole, "JPEG"));
        break;
    case Fixture::Png:
    case Fixture::PngNamedJpg:
        QVERIFY(writeBaseImage(whole, "PNG"));
        break;
    case Fixture::Webp:
        QVERIFY(writeBaseImage(whole, "WEBP"));
        break;
    case Fixture::Tiff:
        QVERIFY(writeBaseImage(whole, "TIFF"));
        break;
    case Fixture::ZeroBytes:
        QVERIFY(writeFile(whole, QByteArray()));
        break;
    case Fixture::Text:
        QVERIFY(writeFile(whole, "just some text, no image\n"));
        break;
    case Fixture::Missing:
        break;
    }
    if (!tool.isEmpty()) {
        const QString program = QStandardPaths::findExecutable(tool);
        if (program.isEmpty()) {
            QFAIL(qPrintable(QStringLiteral("%1 is not installed: install the Debian package %2 "
                                            "(scripts/setup.sh installs it)")
                                 .arg(tool, packageOf(tool))));
        }
        const QString complaint = runTool(program, tool, edits, whole);
        QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    }
    if (fixture == Fixture::TruncatedInsideExif || fixture == Fixture::TruncatedAfterHeader) {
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
        QVERIFY(writeFile(path, bytes.left(keep)));
    } else if (fixture != Fixture::Missing) {
        QVERIFY(QFile::rename(whole, path));
    }

    try {
        const ImagePosition position = support::await(getCoordinatesOfImage(path));
        const ImageDate imageDate = support::await(getDateOfImage(path));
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
