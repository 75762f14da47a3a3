/*
 * Checks reading the position and date out of image files, and counting conditions in JSON
 * results. The file tests follow one path: Qt writes a small base image into a temporary
 * directory, exiftool or exiv2 tags it, and the asynchronous readers are awaited on the result.
 * Both tools must be installed, as a missing one fails the test instead of skipping it. The
 * remaining tests call the conversion and counting functions directly, without files.
 */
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

// What the reader finds at the path: a sound image of some format, contents that disagree with the
// extension, a cut JPEG, something that is no image, or nothing at all.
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
// The two tool names also act as switches: runTool picks the argument syntax by them and packageOf
// the package to name in a failure.
const QString kExiv2 = QStringLiteral("exiv2");

QString packageOf(const QString& tool) {
    return tool == kExiftool ? QStringLiteral("libimage-exiftool-perl") : QStringLiteral("exiv2");
}

// exiftool assignments go through its conversions ("GPSLatitude=5 39 20.66" becomes 5/1 39/1 1033/50).
QStringList exiftoolGps(const QString& latRef, const QString& lonRef) {
    // The longitude reference must stay last, because the row without it is made by keeping the
    // first three entries.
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

// A short write counts as failure, and an empty array succeeds, since 0 bytes written equals its
// size.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A plain image from Qt's own encoders, without metadata.
bool writeBaseImage(const QString& path, const char* format) {
    // The format is given by name and not left to the extension. Saving returns false when Qt has
    // no encoder for it, for instance when the WebP or TIFF plugin is not installed, and the
    // caller's check then fails.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 60));
    return image.save(path, format);
}

// Sets the edits on the file with the tool; the tool's complaints, or an empty text.
QString runTool(const QString& program, const QString& tool, const QStringList& edits, const QString& path) {
    QStringList arguments;
    if (tool == kExiftool) {
        // Without -overwrite_original exiftool would leave a backup copy beside the image; -q
        // keeps its summary lines away.
        arguments << QStringLiteral("-q") << QStringLiteral("-overwrite_original");
        for (const QString& edit : edits) {
            // Each edit is passed as one argument with no shell between, so spaces in dates and
            // titles need no quoting.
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
    // This is also false when the program could not be started, and errorString then says why.
    // After a kill the second wait lets the process end before the QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not finish: %2").arg(tool, process.errorString());
    }
    // A warning means the tool wrote something other than asked (exiftool then writes 0/1 for 0/0).
    const QByteArray complaints = process.readAllStandardError();
    // Standard error is checked even at exit code 0, so a tool that only warns still fails the
    // test before a wrong fixture can mislead it.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !complaints.isEmpty()) {
        return QStringLiteral("%1 %2 exited with %3: %4")
            .arg(tool, arguments.join(QLatin1Char(' ')))
            .arg(process.exitCode())
            .arg(QString::fromLocal8Bit(complaints));
    }
    return {};
}

// Text that does not parse gives an empty array and no error, so a typing mistake in a test's JSON
// looks like a result without conditions.
QJsonArray conditions(const QByteArray& json) {
    return QJsonDocument::fromJson(json).array();
}

} // namespace

// Lets the test table carry the enum in a column. The macro specialises a Qt template and so has
// to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Fixture)

class TestHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: the one ending in _data fills the table, then its partner
    // runs once for each row. Renaming one of them alone breaks the pair.
    void readsPositionAndDate_data();
    void readsPositionAndDate();
    void camerasGpsForms_data();
    void camerasGpsForms();
    void dateFallbacks_data();
    void dateFallbacks();
    void conversionRulesAreExact();
    void countsConditions();
    void totalsCounts();
    void conditionThatIsNotAnObjectFails();
};

// The expected position comes from degrees + minutes/60 + seconds/3600: 5 + 39/60 + 20.66/3600 =
// 5.6557388..., and 0 + 9/60 + 29.655/3600 = 0.1582375, negative for south and west. Rows without
// a position give 0.0 twice, which the test does not look at.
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
    // A null string is also empty, so it serves both as "no tool" and as "no date".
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
    // Without its reference the longitude's sign is unknown. The whole position is then left out,
    // latitude included, but this is no failure and the date is still read.
    QTest::newRow("missing longitude reference")
        << jpeg << kExiftool << accra.mid(0, 3) + QStringList{exiftoolDate(date)} << false << date << false
        << 0.0 << 0.0;
    // The references are compared by exact case, so "s" and "w" do not negate and both numbers
    // stay positive. exiv2 is used because it stores the letters as given.
    QTest::newRow("lower-case s stays north")
        << jpeg << kExiv2
        << exiv2Gps(QStringLiteral("5/1 39/1 2066/100"), QStringLiteral("s"),
                    QStringLiteral("0/1 9/1 29655/1000"), QStringLiteral("w"))
        << false << none << true << 5.655738888888889 << 0.1582375;
    QTest::newRow("PNG") << Fixture::Png << none << QStringList{} << false << none << false << 0.0 << 0.0;
    // Only JPEG metadata counts: other formats carrying the same tags give nothing.
    const QStringList tagged = accra + QStringList{exiftoolDate(date)};
    QTest::newRow("PNG with GPS and date")
        << Fixture::Png << kExiftool << tagged << false << none << false << 0.0 << 0.0;
    QTest::newRow("WebP with GPS and date")
        << Fixture::Webp << kExiftool << tagged << false << none << false << 0.0 << 0.0;
    QTest::newRow("TIFF with GPS and date")
        << Fixture::Tiff << kExiftool << tagged << false << none << false << 0.0 << 0.0;
    // The contents decide and not the extension: this file ends in .jpg and still gives nothing.
    QTest::newRow("tagged PNG named .jpg")
        << Fixture::PngNamedJpg << kExiftool << tagged << false << none << false << 0.0 << 0.0;
    // In a JPEG, XMP is stored in a segment with the same marker as EXIF, so the reader has to
    // tell the two apart. The long description makes that segment a sizeable one.
    QTest::newRow("XMP beside EXIF") << jpeg << kExiftool
                                     << tagged + QStringList{QStringLiteral("XMP-dc:Title=North block"),
                                                             QStringLiteral("XMP-dc:Description=") +
                                                                 QString(3000, QLatin1Char('x'))}
                                     << false << date << true << 5.655738888888889 << -0.1582375;
    // A damaged block counts as no metadata and not as an error.
    QTest::newRow("truncated inside EXIF")
        << Fixture::TruncatedInsideExif << kExiftool << accra << false << none << false << 0.0 << 0.0;
    // The cut lies in the picture data, behind the complete EXIF block, so the position must still
    // be found.
    QTest::newRow("truncated after header") << Fixture::TruncatedAfterHeader << kExiftool << accra << false
                                            << none << true << 5.655738888888889 << -0.1582375;
    QTest::newRow("zero bytes") << Fixture::ZeroBytes << none << QStringList{} << false << none << false
                                << 0.0 << 0.0;
    QTest::newRow("not an image") << Fixture::Text << none << QStringList{} << false << none << false << 0.0
                                  << 0.0;
    // The one row that expects a failure: a file that cannot be opened differs from a file without
    // metadata.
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

    // The directory and all files in it are removed when this goes out of scope, also when a check
    // returns early.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The fixtures not named here, among them the renamed PNG, the text and the missing file, fall
    // through to a .jpg name.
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
    // Nothing is written, and the row names no tool, so the path stays without a file.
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
        // The length is two bytes, high byte first, and counts itself but not the marker, hence
        // the extra 2. With the marker at 20 and length bytes 00 A4, that is 20 + 2 + 164 = 186.
        // The casts matter where char is signed: A4 would otherwise be read as -92.
        const int exifEnd =
            exifStart + 2 +
            ((static_cast<uchar>(bytes[exifStart + 2]) << 8) | static_cast<uchar>(bytes[exifStart + 3]));
        // Cut inside the EXIF block, or inside the compressed data behind the start-of-scan marker.
        const int scanStart = bytes.indexOf(QByteArray("\xFF\xDA"), exifEnd);
        QVERIFY(scanStart > exifEnd);
        // Both cuts take the midpoint, which lies clear of either end. For a block from 20 to 186,
        // 103 bytes are kept.
        const int keep = fixture == Fixture::TruncatedInsideExif ? (exifStart + exifEnd) / 2
                                                                 : (scanStart + bytes.size()) / 2;
        QVERIFY(writeFile(path, bytes.left(keep)));
    } else if (fixture != Fixture::Missing) {
        // QFile::rename refuses to replace an existing file; the "whole-" prefix keeps the two
        // names apart. For the renamed PNG this step is what gives it the wrong extension.
        QVERIFY(QFile::rename(whole, path));
    }

    try {
        // Failures arrive as exceptions thrown out of the await. Getting past both calls in a row
        // that expects a failure is itself an error, which the check after them reports.
        const ImagePosition position = support::await(getCoordinatesOfImage(path));
        const ImageDate imageDate = support::await(getDateOfImage(path));
        QVERIFY2(!fails, "a failure was expected");
        QCOMPARE(position.isEmpty(), !hasPosition);
        if (hasPosition) {
            QCOMPARE(position.size(), 2);
            // QCOMPARE on doubles allows a tiny relative difference, so the last digits need not
            // match bit for bit.
            QCOMPARE(position.value(QStringLiteral("lat")), lat);
            QCOMPARE(position.value(QStringLiteral("long")), lon);
        }
        if (date.isNull()) {
            QVERIFY(imageDate.isEmpty());
        } else {
            // Compares the whole map, so an extra entry fails as well as a wrong date.
            QCOMPARE(imageDate, (ImageDate{{QStringLiteral("date"), date}}));
        }
    } catch (const AppError& error) {
        // In a row that expects no failure, this reports the reader's own message.
        QVERIFY2(fails, qPrintable(error.message()));
    }
}

void TestHelpers::camerasGpsForms_data() {
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("latRef");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<QString>("lonRef");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("expectedLat");
    QTest::addColumn<double>("expectedLon");

    const QString n = QStringLiteral("N");
    const QString s = QStringLiteral("S");
    const QString e = QStringLiteral("E");
    const QString w = QStringLiteral("W");
    const QString accraLon = QStringLiteral("0/1 9/1 29655/1000");
    QTest::newRow("whole degrees and minutes, fractional seconds")
        << QStringLiteral("5/1 39/1 2066/100") << n << accraLon << w << true << 5.655738888888889
        << -0.1582375;
    // The minutes carry the fraction: 5212/100 is 52.12, so the latitude is -(33 + 52.12/60),
    // about -33.868667.
    QTest::newRow("fractional minutes, seconds zero")
        << QStringLiteral("33/1 5212/100 0/1") << s << QStringLiteral("151/1 1255/100 0/1") << e << true
        << -(33.0 + 52.12 / 60.0) << 151.0 + 12.55 / 60.0;
    // All precision sits in the degrees, 338688197/10000000 = 33.8688197, with zero minutes and
    // seconds to add.
    QTest::newRow("fractional degrees over 10^7")
        << QStringLiteral("338688197/10000000 0/1 0/1") << s << QStringLiteral("1512092955/10000000 0/1 0/1")
        << e << true << -33.8688197 << 151.2092955;
    // Catches integer division: 79/2 has to be 39.5 minutes and not 39, and 7/2 has to be 3.5
    // degrees and not 3.
    QTest::newRow("half a minute as 79/2")
        << QStringLiteral("10/1 79/2 0/1") << n << QStringLiteral("7/2 0/1 0/1") << e << true
        << 10.0 + 39.5 / 60.0 << 3.5;
    QTest::newRow("south and west") << QStringLiteral("22/1 54/1 3084/100") << s
                                    << QStringLiteral("43/1 11/1 3528/100") << w << true
                                    << -(22.0 + 54.0 / 60.0 + 30.84 / 3600.0)
                                    << -(43.0 + 11.0 / 60.0 + 35.28 / 3600.0);
    // The limits themselves are valid; the rows further down go just past them.
    QTest::newRow("exactly 90 south, 180 west")
        << QStringLiteral("90/1 0/1 0/1") << s << QStringLiteral("180/1 0/1 0/1") << w << true << -90.0
        << -180.0;
    // 0/0 has no value. Reading it as zero would give a believable but wrong latitude of about
    // 0.6557, so the position must be refused.
    QTest::newRow("0/0 degrees") << QStringLiteral("0/0 39/1 2066/100") << n << accraLon << w << false << 0.0
                                 << 0.0;
    QTest::newRow("0/0 minutes") << QStringLiteral("5/1 0/0 2066/100") << n << accraLon << w << false << 0.0
                                 << 0.0;
    QTest::newRow("0/0 seconds") << QStringLiteral("5/1 39/1 0/0") << n << accraLon << w << false << 0.0
                                 << 0.0;
    // One bad part refuses the whole position, even though the latitude here is fine.
    QTest::newRow("0/0 in the longitude's seconds")
        << QStringLiteral("5/1 39/1 2066/100") << n << QStringLiteral("0/1 9/1 0/0") << w << false << 0.0
        << 0.0;
    QTest::newRow("latitude above 90")
        << QStringLiteral("91/1 0/1 0/1") << n << accraLon << w << false << 0.0 << 0.0;
    // The range applies to the sum and not to the degrees alone: 89 + 90/60 = 90.5.
    QTest::newRow("89 degrees and 90 minutes")
        << QStringLiteral("89/1 90/1 0/1") << s << accraLon << w << false << 0.0 << 0.0;
    // A hundredth of a second too far, about 180.0000028, is already refused, so the limit has no
    // tolerance.
    QTest::newRow("longitude above 180") << QStringLiteral("5/1 39/1 2066/100") << n
                                         << QStringLiteral("180/1 0/1 1/100") << e << false << 0.0 << 0.0;
    // With the seconds missing, the value is refused and not filled up with a zero.
    QTest::newRow("two values") << QStringLiteral("5/1 39/1") << n << accraLon << w << false << 0.0 << 0.0;
}

// Each form as a camera writes it, set with exiv2's command line exactly as given.
void TestHelpers::camerasGpsForms() {
    QFETCH(QString, lat);
    QFETCH(QString, latRef);
    QFETCH(QString, lon);
    QFETCH(QString, lonRef);
    QFETCH(bool, readable);
    QFETCH(double, expectedLat);
    QFETCH(double, expectedLon);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.jpg"));
    QVERIFY(writeBaseImage(path, "JPEG"));
    const QString program = QStandardPaths::findExecutable(kExiv2);
    QVERIFY2(!program.isEmpty(), "exiv2 is not installed: install the Debian package exiv2");
    const QString complaint = runTool(program, kExiv2, exiv2Gps(lat, latRef, lon, lonRef), path);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));

    try {
        const ImagePosition position = support::await(getCoordinatesOfImage(path));
        QVERIFY2(readable, "the position should have been refused");
        QCOMPARE(position.size(), 2);
        const double gotLat = position.value(QStringLiteral("lat"));
        const double gotLon = position.value(QStringLiteral("long"));
        // The tolerance of 1e-9 degrees is about a tenth of a millimetre on the ground. On failure
        // 17 digits are printed, enough to identify the double exactly.
        QVERIFY2(std::abs(gotLat - expectedLat) <= 1e-9, qPrintable(QString::number(gotLat, 'g', 17)));
        QVERIFY2(std::abs(gotLon - expectedLon) <= 1e-9, qPrintable(QString::number(gotLon, 'g', 17)));
    } catch (const AppError& error) {
        QVERIFY2(!readable, qPrintable(error.message()));
        // Tags that are present but unusable are an error of kind Format, unlike absent tags,
        // which give an empty position.
        QCOMPARE(error.kind(), AppError::Kind::Format);
        QVERIFY2(error.message().startsWith(QLatin1String("unreadable GPS position")),
                 qPrintable(error.message()));
    }
    // The date is read from the same file whatever its GPS tags hold.
    QVERIFY(support::await(getDateOfImage(path)).isEmpty());
}

// Fixes the order of preference: Image DateTime, then the original date, then the digitized one.
// The three values differ, so the result shows which tag was used.
void TestHelpers::dateFallbacks_data() {
    QTest::addColumn<QStringList>("edits"); // exiftool assignments
    QTest::addColumn<QString>("date");      // null: no date

    const QString modify = QStringLiteral("2023:05:01 10:20:30");
    const QString original = QStringLiteral("2022:04:02 09:08:07");
    const QString digitized = QStringLiteral("2021:03:03 06:05:04");
    const QString setModify = exiftoolDate(modify);
    const QString setOriginal = QStringLiteral("ExifIFD:DateTimeOriginal=") + original;
    // CreateDate is exiftool's name for the EXIF tag DateTimeDigitized.
    const QString setDigitized = QStringLiteral("ExifIFD:CreateDate=") + digitized;
    QTest::newRow("all three: Image DateTime") << QStringList{setModify, setOriginal, setDigitized} << modify;
    QTest::newRow("Image DateTime alone") << QStringList{setModify} << modify;
    QTest::newRow("original and digitized: original") << QStringList{setOriginal, setDigitized} << original;
    QTest::newRow("original alone") << QStringList{setOriginal} << original;
    QTest::newRow("digitized alone") << QStringList{setDigitized} << digitized;
    // The Make tag gives the file an EXIF block that holds no date, a different case from a file
    // without EXIF.
    QTest::newRow("none of them") << QStringList{QStringLiteral("IFD0:Make=Drone")} << QString();
}

void TestHelpers::dateFallbacks() {
    QFETCH(QStringList, edits);
    QFETCH(QString, date);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("image.jpg"));
    QVERIFY(writeBaseImage(path, "JPEG"));
    const QString program = QStandardPaths::findExecutable(kExiftool);
    QVERIFY2(!program.isEmpty(),
             "exiftool is not installed: install the Debian package libimage-exiftool-perl");
    const QString complaint = runTool(program, kExiftool, edits, path);
    QVERIFY2(complaint.isEmpty(), qPrintable(complaint));

    const ImageDate imageDate = support::await(getDateOfImage(path));
    if (date.isNull()) {
        QVERIFY(imageDate.isEmpty());
    } else {
        QCOMPARE(imageDate, (ImageDate{{QStringLiteral("date"), date}}));
    }
}

// The sign turns only on an exact "S" for latitude and an exact "W" for longitude. The other
// axis's letter, an empty reference and the word "South" leave the number positive.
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
    // "insect" is counted under pestCount. "rust" and the entry without a name count towards the
    // total alone, so the total of 5 exceeds the 0 + 2 + 1 of the classes.
    const ConditionCounts counts = getConditionCounts(conditions(
        R"([{"name":"disease"},{"name":"insect"},{"name":"disease"},{"name":"rust"},{"confidence":0.5}])"));
    QCOMPARE(counts, (ConditionCounts{{QStringLiteral("conditionsCount"), 5},
                                      {QStringLiteral("abioticCount"), 0},
                                      {QStringLiteral("diseasedCount"), 2},
                                      {QStringLiteral("pestCount"), 1}}));
    // No conditions still gives all four keys, each at zero, and not an empty map.
    const ConditionCounts empty = getConditionCounts(QJsonArray());
    QCOMPARE(empty.size(), 4);
    for (qint64 value : empty) {
        QCOMPARE(value, 0);
    }
}

void TestHelpers::totalsCounts() {
    const ConditionCounts a = getConditionCounts(conditions(R"([{"name":"abiotic"},{"name":"disease"}])"));
    const ConditionCounts b = getConditionCounts(conditions(R"([{"name":"abiotic"},{"name":"other"}])"));
    // Adds up key by key: the totals 2 + 2, abiotic 1 + 1, diseased 1 + 0, pest 0 + 0.
    QCOMPARE(getTotalConditionCounts({a, b}), (ConditionCounts{{QStringLiteral("conditionsCount"), 4},
                                                               {QStringLiteral("abioticCount"), 2},
                                                               {QStringLiteral("diseasedCount"), 1},
                                                               {QStringLiteral("pestCount"), 0}}));
    // The fallback of -1 tells a missing key from a count of zero.
    QCOMPARE(getTotalConditionCounts({}).value(QStringLiteral("pestCount"), -1), 0);
    QCOMPARE(getTotalConditionCounts({}).size(), 4);
}

void TestHelpers::conditionThatIsNotAnObjectFails() {
    // The valid first entry does not save the list: a bare string in it must throw instead of
    // being skipped.
    QVERIFY_THROWS_EXCEPTION(AppError, getConditionCounts(conditions(R"([{"name":"abiotic"},"disease"])")));
}

// A QCoreApplication is enough here, since QImage and its encoders need no GUI application.
QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
