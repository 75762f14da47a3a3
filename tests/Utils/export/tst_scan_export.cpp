/*
 * Exports stored scans as GeoJSON, KML, CSV and PDF and reads the files back with GDAL, xmllint,
 * Python and poppler, or byte by byte. Set-up stores one scan of three images with an awkward
 * name, mixed dates and different kinds of detections, and keeps the images' ids in the same order
 * for later comparison. exportScan runs an export to its end for most tests; pdfReport builds its
 * own exporter to watch progress and supply map tiles. Exports share one temporary folder under
 * distinct names, while failures takes a fresh folder for each row to compare its listing. Tests
 * that lack ogrinfo, xmllint or a poppler tool are skipped at that point.
 */
#include "ExportTestSupport.h"
#include "Themes/dark.h"
#include "Utils/export/ScanExport.h"
#include "Utils/export/decimal_text.h"
#include "Utils/map_tile_fetcher.h"
#include "Utils/map_tiles.h"
#include "peers/tile_server/TileServerProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using export_test::OgrFeature;
using support::await;

// Lets the enum travel in a QVariant, which the test data columns and QFETCH need.
Q_DECLARE_METATYPE(ExportFormat)

namespace {

// A name that needs quoting in CSV and escaping in XML, with letters beyond ASCII.
const QString kAwkwardName = QStringLiteral("Bloc Nord, \"rang 7\" & caf\u00e9 <1>");

QStringList folderEntries(const QString& folder) {
    // Hidden entries are listed too, so a temporary file with a leading dot would show up as a
    // leftover. Sorting by name makes two listings comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QString fileText(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty text, so checks that look for content fail on
    // it.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// "POINT (x y)" as its two numbers.
std::pair<double, double> pointOf(const QString& wkt) {
    // Takes what stands between the first opening bracket and the next closing one: "POINT (-0.15
    // 5.65)" gives -0.15 and 5.65.
    const QString inner = wkt.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    const QStringList numbers = inner.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // With fewer than two numbers, as when the geometry is missing, the result is a pair of NaN,
    // which fails the comparison with a real coordinate.
    return numbers.size() >= 2 ? std::pair{numbers.at(0).toDouble(), numbers.at(1).toDouble()}
                               : std::pair{qQNaN(), qQNaN()};
}

// Pixels of the image inside the rectangle that lie within tolerance of the colour.
int pixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
    int count = 0;
    // Clipped to the picture first, because pixelColor must not be asked for a point outside it.
    // An area wholly outside counts 0 pixels.
    const QRect inside = area.intersected(image.rect());
    // The bottom and right of a QRect are the last row and column inside it, hence the inclusive
    // loops.
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The tolerance holds for each channel apart: with 40, a pixel 30 off in red and 30
            // off in blue still counts, one 41 off in red alone does not.
            if (std::abs(pixel.red() - colour.red()) <= tolerance &&
                std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// The detections an export should carry for the image, as JSON.
QJsonArray expectedDetections(const export_test::StoredImage& image) {
    QJsonArray array;
    for (const Detection& detection : image.detections) {
        QJsonObject object{{QStringLiteral("name"), detection.name}};
        // A missing confidence, box or element leaves its key out altogether; an export that wrote
        // null or 0 there would not compare equal.
        if (detection.confidence) {
            object.insert(QStringLiteral("confidence"), *detection.confidence);
        }
        if (detection.box) {
            object.insert(QStringLiteral("box"),
                          QJsonObject{{QStringLiteral("x"), detection.box->x()},
                                      {QStringLiteral("y"), detection.box->y()},
                                      {QStringLiteral("width"), detection.box->width()},
                                      {QStringLiteral("height"), detection.box->height()}});
        }
        // The element is stored as JSON text and has to come out as a nested object, not as a
        // quoted string.
        if (!detection.element.isEmpty()) {
            object.insert(QStringLiteral("element"),
                          QJsonDocument::fromJson(detection.element.toUtf8()).object());
        }
        array.append(object);
    }
    return array;
}

} // namespace

// Exports of stored scans, read back by the tools a GIS user or a reader of the report would use.
class TestScanExport : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_out;
    // Stored once by initTestCase and shared by the tests; a test that needs other contents stores
    // a scan of its own.
    History m_scan;
    QList<export_test::StoredImage> m_images;
    // The id at index i belongs to the image at index i of m_images, so the two lists must keep
    // the same length and order.
    QList<qint64> m_imageIds;

    QString outPath(const QString& name) const { return m_out->filePath(name); }

    ScanExportResult exportScan(qint64 scanId, ExportFormat format, const QString& path, bool replace = false,
                                const QString& tileDirectory = {}) {
        // A new exporter for each call. An export that fails throws out of await, which the
        // failures test relies on.
        ScanExport exporting;
        // The default names a folder the tests here put nothing into, so these exports find no
        // kept tiles.
        exporting.setTileCache(tileDirectory.isEmpty() ? m_out->filePath(QStringLiteral("no-tiles"))
                                                       : tileDirectory,
                               MapTileSettings{});
        return await(exporting.run(ScanExportRequest{scanId, format, path, replace}));
    }

private Q_SLOTS:
    void initTestCase() {
        m_out = support::freshDirectory();
        QVERIFY(m_out->isValid());
        // Latitude and longitude differ in sign and size, so a swapped pair cannot pass.
        m_images = {
            export_test::stored(5.6557387, -0.1582376, 3, true, true, false),
            export_test::stored(5.6601, -0.1523, 0, false, false, false, QStringLiteral("NA")),
            export_test::stored(5.6512, -0.1611, 2, false, false, true,
                                QStringLiteral("2024:02:29 06:30:00")),
        };
        // Each kept form: confidence and box, confidence alone, and an element kept as its JSON.
        m_images[0].detections = {
            Detection{QStringLiteral("disease"), 0.91, QRectF(10, 20, 30.5, 40), {}},
            Detection{QStringLiteral("abiotic"), 0.55, std::nullopt, {}},
        };
        // The image at index 1 is left without detections, so the exports have to write an empty
        // list for it. Detections are set before storeScan, which saves them together with the
        // images.
        m_images[2].detections = {
            Detection{QStringLiteral("insect"), std::nullopt, std::nullopt,
                      QStringLiteral("{\"name\":\"insect\",\"polygon\":[[1,2],[3,4]]}")},
        };
        // The store numbers the images itself, so their ids are read back below; that the
        // summaries come in the order of saving is what ties each id to its image.
        m_scan = export_test::storeScan(kAwkwardName, m_images);
        LocalDbServices store;
        for (const Image& image : await(store.getImageSummariesForHistory(*m_scan.id))) {
            m_imageIds.append(*image.id);
        }
        // Later tests index both lists together and need them equally long.
        QCOMPARE(m_imageIds.size(), m_images.size());
    }

    void readBackByOgr_data() {
        QTest::addColumn<ExportFormat>("format");
        QTest::addColumn<QStringList>("options");
        // GeoJSON and KML carry their geometry in the format itself, so the reader needs no
        // options for them.
        QTest::newRow("geojson") << ExportFormat::GeoJson << QStringList{};
        QTest::newRow("kml") << ExportFormat::Kml << QStringList{};
        // GDAL's CSV reader makes points from the named columns.
        QTest::newRow("csv") << ExportFormat::Csv
                             << QStringList{
                                    QStringLiteral("-oo"), QStringLiteral("X_POSSIBLE_NAMES=longitude"),
                                    QStringLiteral("-oo"), QStringLiteral("Y_POSSIBLE_NAMES=latitude")};
    }

    // Every image present once, at longitude then latitude, with the scan's and the image's properties.
    void readBackByOgr() {
        QFETCH(ExportFormat, format);
        QFETCH(QStringList, options);
        if (export_test::tool(QStringLiteral("ogrinfo")).isEmpty()) {
            QSKIP("GDAL's ogrinfo is not installed (Debian package gdal-bin; scripts/setup.sh installs it)");
        }
        // The suffix matters for the reader too, since GDAL can choose its driver by it, and it
        // gives each row a file of its own.
        const QString path = outPath(QStringLiteral("scan.") + exportFormatSuffix(format));
        const ScanExportResult result = exportScan(*m_scan.id, format, path);
        QCOMPARE(result.images, m_images.size());
        QCOMPARE(result.path, path);

        const QList<OgrFeature> features = export_test::ogrFeatures(path, options);
        QCOMPARE(features.size(), m_images.size());
        for (qsizetype i = 0; i < m_images.size(); ++i) {
            // Features are matched by image id, so the test does not depend on the order in which
            // a format lists them.
            const auto found = std::find_if(features.begin(), features.end(), [&](const OgrFeature& feature) {
                return feature.value(QStringLiteral("imageId")) == QString::number(m_imageIds.at(i));
            });
            QVERIFY2(found != features.end(),
                     qPrintable(QStringLiteral("image %1 missing").arg(m_imageIds.at(i))));
            const OgrFeature& feature = *found;
            // The text gives x before y, so the longitude comes first. For the first image that is
            // -0.1582376, then 5.6557387.
            const auto [x, y] = pointOf(feature.value(QStringLiteral("geometry")));
            QCOMPARE(x, m_images.at(i).longitude);
            QCOMPARE(y, m_images.at(i).latitude);
            QCOMPARE(feature.value(QStringLiteral("scanName")), kAwkwardName);
            QCOMPARE(feature.value(QStringLiteral("scanId")), QString::number(*m_scan.id));
            QCOMPARE(feature.value(QStringLiteral("conditionsCount")),
                     QString::number(m_images.at(i).conditions));
            // GDAL may hand a boolean back as 1 or as the word true, depending on the type it
            // gives the field, so both are taken. A missing field reads as false.
            const auto flag = [&](const char* name) {
                const QString value = feature.value(QLatin1String(name));
                return value == QLatin1String("1") ||
                       value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            };
            QCOMPARE(flag("isAbiotic"), m_images.at(i).abiotic);
            QCOMPARE(flag("isDiseased"), m_images.at(i).diseased);
            QCOMPARE(flag("isPest"), m_images.at(i).pest);
            // The kept detections as a JSON array; an image stored without any has an empty one.
            const QString detections = feature.value(QStringLiteral("detections"));
            QJsonParseError error;
            const QJsonDocument read = QJsonDocument::fromJson(detections.toUtf8(), &error);
            QVERIFY2(read.isArray(), qPrintable(detections + QLatin1Char(' ') + error.errorString()));
            // Parsed arrays are compared instead of text, so spacing and the order of keys do not
            // matter.
            QCOMPARE(read.array(), expectedDetections(m_images.at(i)));
        }
        // Dereferences the result without a check, which holds because the loop above has already
        // returned from the test if an id was missing.
        const auto byId = [&](qsizetype i) {
            return *std::find_if(features.begin(), features.end(), [&](const OgrFeature& feature) {
                return feature.value(QStringLiteral("imageId")) == QString::number(m_imageIds.at(i));
            });
        };
        // The EXIF date as ISO 8601; an unknown one empty or null.
        QVERIFY(byId(0).value(QStringLiteral("captureDate")).startsWith(QLatin1String("2023")));
        // Year and time are looked for separately, since GDAL may print a date field in its own
        // notation instead of the text in the file.
        QVERIFY(byId(0).value(QStringLiteral("captureDate")).contains(QLatin1String("15:05:09")));
        QVERIFY(!byId(1).value(QStringLiteral("captureDate")).contains(QLatin1String("NA")));
        // CSV has no place for a layer name, so the check is left to the other two formats.
        if (format != ExportFormat::Csv) {
            // The scan names the layer: the FeatureCollection's name, the KML document's name.
            QCOMPARE(byId(0).value(QStringLiteral("layer")), kAwkwardName);
        }
        if (format == ExportFormat::Kml) {
            // Styled by the worst condition: disease before abiotic, pest before none.
            QCOMPARE(byId(0).value(QStringLiteral("Style")), QStringLiteral("@disease"));
            // Index 0 is both abiotic and diseased, so it shows the order of rank; index 1 has no
            // flag set and index 2 only the pest flag.
            QCOMPARE(byId(1).value(QStringLiteral("Style")), QStringLiteral("@none"));
            QCOMPARE(byId(2).value(QStringLiteral("Style")), QStringLiteral("@pest"));
        }
    }

    // Numbers as every reader takes them: the shortest text that reads back, never an exponent.
    void numbersInPlainDecimal_data() {
        // The values cover both ends where common formatting turns to exponents, a double that
        // needs 17 digits, and whole numbers, which take no decimal point.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("a millionth") << 1e-6 << QStringLiteral("0.000001");
        QTest::newRow("two millionths, negative") << -2e-6 << QStringLiteral("-0.000002");
        QTest::newRow("a confidence") << 0.6 << QStringLiteral("0.6");
        QTest::newRow("a latitude") << 5.6557387 << QStringLiteral("5.6557387");
        QTest::newRow("a longitude") << -0.1582376 << QStringLiteral("-0.1582376");
        QTest::newRow("whole") << 6.0 << QStringLiteral("6");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0");
        QTest::newRow("a sum that does not round") << 0.1 + 0.2 << QStringLiteral("0.30000000000000004");
        QTest::newRow("large") << 1e21 << QStringLiteral("1000000000000000000000");
        QTest::newRow("tiny") << 1.5e-12 << QStringLiteral("0.0000000000015");
    }
    void numbersInPlainDecimal() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(plainDecimalText(value), text);
        // Checks the table itself: the expected text has to read back as the value, so a slip in a
        // row would show.
        QCOMPARE(text.toDouble(), value);
    }

    // A scan at a millionth of a degree from 0, 0, read back by GDAL, xmllint and Python's csv.
    void tinyPositionsReadBack() {
        // Latitude and longitude differ by a factor of two, so a swapped pair shows even this
        // close to zero.
        export_test::StoredImage image = export_test::stored(1e-6, 2e-6, 1, false, true, false);
        image.detections = {Detection{QStringLiteral("disease"), 0.6, std::nullopt, {}}};
        const History scan = export_test::storeScan(QStringLiteral("Near null island"), {image});
        const QString geojson = outPath(QStringLiteral("tiny.geojson"));
        const QString kml = outPath(QStringLiteral("tiny.kml"));
        const QString csv = outPath(QStringLiteral("tiny.csv"));
        exportScan(*scan.id, ExportFormat::GeoJson, geojson);
        exportScan(*scan.id, ExportFormat::Kml, kml);
        exportScan(*scan.id, ExportFormat::Csv, csv);
        // The pattern wants a digit, an e, a sign and another digit, so "1e-06" is caught while
        // ordinary words with an e are not.
        for (const QString& path : {geojson, kml, csv}) {
            QVERIFY2(!fileText(path).contains(QRegularExpression(QStringLiteral("\\d[eE][-+]\\d"))),
                     qPrintable(path));
        }
        QVERIFY(fileText(geojson).contains(QLatin1String("\"confidence\": 0.6")));
        // KML puts the longitude first, so the two millionths stand ahead of the one.
        QVERIFY(fileText(kml).contains(QLatin1String("<coordinates>0.000002,0.000001</coordinates>")));

        // The text checks above come before this skip, so they also run where the tools are not
        // installed.
        if (export_test::tool(QStringLiteral("ogrinfo")).isEmpty() ||
            export_test::tool(QStringLiteral("xmllint")).isEmpty()) {
            QSKIP("ogrinfo or xmllint is not installed (gdal-bin, libxml2-utils; scripts/setup.sh installs "
                  "them)");
        }
        for (const QString& path : {geojson, kml}) {
            const QList<OgrFeature> features = export_test::ogrFeatures(path);
            QCOMPARE(features.size(), 1);
            const auto [x, y] = pointOf(features.first().value(QStringLiteral("geometry")));
            QCOMPARE(x, 2e-6);
            QCOMPARE(y, 1e-6);
        }
        // With --noout the program only parses, and exit code 0 means the XML is well formed.
        const export_test::ToolRun lint = export_test::runTool(export_test::tool(QStringLiteral("xmllint")),
                                                               {QStringLiteral("--noout"), kml});
        QVERIFY2(lint.exitCode == 0, lint.err.constData());
        // The script opens the file as Python's csv module asks, without newline translation, and
        // drops a byte order mark if there is one.
        const export_test::ToolRun python = export_test::runTool(
            export_test::tool(QStringLiteral("python3")),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import csv, sys\n"
                 "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8-sig')))\n"
                 "print(rows[0]['latitude'], rows[0]['longitude'], float(rows[0]['latitude']))"),
             csv});
        QVERIFY2(python.exitCode == 0, python.err.constData());
        // The first two values are the text of the columns as written. The third is Python's own
        // way of printing the number it parsed, so its exponent does not come from the file.
        QCOMPARE(python.out.trimmed(), QByteArray("0.000001 0.000002 1e-06"));
    }

    // RFC 4180 quoting, CRLF line ends and UTF-8, byte for byte where it matters.
    void csvQuotesAndHeader() {
        const QString path = outPath(QStringLiteral("quoted.csv"));
        exportScan(*m_scan.id, ExportFormat::Csv, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Splitting at the line feed leaves the carriage return at the end of each piece, where
        // the loop below looks for it.
        const QList<QByteArray> lines = bytes.split('\n');
        // Three images make a header, three rows and the empty last piece: five in all.
        QCOMPARE(lines.size(), m_images.size() + 2); // the last line end leaves an empty piece
        // Stops ahead of the last piece, which is empty and has no carriage return.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            QVERIFY(lines.at(i).endsWith('\r'));
        }
        QCOMPARE(lines.at(0),
                 QByteArray("scanId,scanName,imageId,latitude,longitude,captureDate,conditionsCount,"
                            "isAbiotic,isDiseased,isPest,detections\r"));
        // The field is quoted for its comma and double quotes, the inner quotes are doubled, and
        // the accented letter takes two bytes in UTF-8.
        const QByteArray quotedName = "\"Bloc Nord, \"\"rang 7\"\" & caf\xc3\xa9 <1>\"";
        // The detections column: compact JSON, quoted since it holds commas and double quotes.
        QCOMPARE(lines.at(1),
                 QByteArray::number(*m_scan.id) + ',' + quotedName + ',' +
                     QByteArray::number(m_imageIds.at(0)) +
                     ",5.6557387,-0.1582376,2023-07-04T15:05:09,3,true,true,false,"
                     "\"[{\"\"box\"\":{\"\"height\"\":40,\"\"width\"\":30.5,\"\"x\"\":10,\"\"y\"\":20},"
                     "\"\"confidence\"\":0.91,"
                     "\"\"name\"\":\"\"disease\"\"},{\"\"confidence\"\":0.55,\"\"name\"\":\"\"abiotic\"\"}]\""
                     "\r");
        // The unknown date leaves an empty field, hence the two commas in a row. The empty list
        // holds neither comma nor quote and so stays unquoted.
        QVERIFY(lines.at(2).contains(",,0,false,false,false,[]\r"));
    }

    void pdfReport_data() {
        // The rows differ in more than the map: without tiles, one image also gets a plain magenta
        // picture that can be counted on the page.
        QTest::addColumn<bool>("tilesKept");
        QTest::newRow("tiles kept") << true;
        QTest::newRow("no tiles") << false;
    }

    // A scan of 30 images: several pages, and a first page with the name, the totals, the map with
    // its pins in the screen's colours over kept tiles (or a plain grid), and the pictures.
    void pdfReport() {
        QFETCH(bool, tilesKept);
        const QString pdftoppm = export_test::tool(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty() || export_test::tool(QStringLiteral("pdftotext")).isEmpty() ||
            export_test::tool(QStringLiteral("pdfinfo")).isEmpty()) {
            QSKIP("poppler's pdftoppm, pdftotext or pdfinfo is not installed (Debian package poppler-utils; "
                  "scripts/setup.sh installs it)");
        }
        QList<export_test::StoredImage> images;
        // Sorted by name, so the same sample goes to the same image in each run.
        const QStringList samples = QDir(QStringLiteral(VERDALIS_SOURCE_DIR "/ai-service/samples"))
                                        .entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        QVERIFY(!samples.isEmpty());
        for (int i = 0; i < 30; ++i) {
            // Periods of 2, 3 and 5 mix the flags: image 0 has all three, image 1 none.
            const bool abiotic = i % 2 == 0, diseased = i % 3 == 0, pest = i % 5 == 0;
            // The positions climb north with a small wobble and repeat seven columns of longitude,
            // about 5.6540 to 5.6571 by -0.1600 to -0.1593. The corners used to fill the tile
            // cache below follow this spread. The count adds 1 or 2 for disease: image 0 gets 1 +
            // 1 + 1 = 3, image 3 gets 2.
            export_test::StoredImage image = export_test::stored(
                5.6540 + 0.0001 * i + 0.0004 * std::sin(i), -0.1600 + 0.00012 * (i % 7),
                int(abiotic) + int(diseased) * (1 + i % 2) + int(pest), abiotic, diseased, pest);
            // The samples are used in turn, starting over when there are fewer than 30.
            QFile sample(QStringLiteral(VERDALIS_SOURCE_DIR "/ai-service/samples/") +
                         samples.at(i % samples.size()));
            QVERIFY(sample.open(QIODevice::ReadOnly));
            image.bytes = sample.readAll();
            images.append(image);
        }
        // The image with most conditions: the red pin, and the first row of the table.
        const QColor magenta(0xFF, 0x00, 0xFF);
        // The other images reach 3 at most, so 9 is a clear maximum and also identifies this image
        // when its id is looked up.
        images[7].conditions = 9;
        images[7].diseased = true;
        // The confidence of 0.914 is expected on the page as 0.91, so it also checks the rounding
        // to two places.
        images[7].detections = {Detection{QStringLiteral("insect"), 0.914, QRectF(1, 2, 3, 4), {}},
                                Detection{QStringLiteral("disease"), 0.55, std::nullopt, {}}};
        if (!tilesKept) {
            // A colour no sample has, to find its picture on the page; the other row is the screenshot.
            images[7].bytes = export_test::jpegOf(magenta, {640, 480});
        }
        // An emoji in the name, as users give them; the service of this scan could not see insects.
        const History scan = export_test::storeScan(QStringLiteral("North block \U0001F333"), images);
        {
            LocalDbServices store;
            // Insects are left out of the checked classes, so the report has to mark the pest
            // count as not checked while the diseased count stays plain.
            await(store.saveCheckedClasses(
                *scan.id, CheckedClasses::fromNames({QStringLiteral("abiotic"), QStringLiteral("disease")})));
        }
        qint64 mostConditionsId = 0;
        for (const Image& stored : await(LocalDbServices().getImageSummariesForHistory(*scan.id))) {
            // The id is picked by the count of 9, which no other image of this scan has, so the
            // order of the summaries does not matter.
            if (stored.conditionsCount == 9) {
                mostConditionsId = *stored.id;
            }
        }

        QString tileDirectory = m_out->filePath(QStringLiteral("tiles-none"));
        // Declared outside the branch, so the server is still running while the export is made.
        std::unique_ptr<TileServerProcess> server;
        MapTileSettings settings;
        if (tilesKept) {
            // The same settings go to the fetcher and, later, to the exporter, so both build their
            // tile addresses from the server's base address.
            server = std::make_unique<TileServerProcess>();
            QVERIFY(server->isRunning());
            settings.mapboxEndpoint = server->baseUrl();
            tileDirectory = m_out->filePath(QStringLiteral("tiles-kept"));
            // The map view's own fetcher fills the cache, for the levels a report of this spread uses.
            MapTileFetcher fetcher(tileDirectory, MapTileFetcher::kDefaultCacheBytes);
            for (int z = 14; z <= 18; ++z) {
                // Projected positions divided by the tile size are tile numbers with a fraction;
                // the whole part names the tile that holds the point.
                const QPointF a = map_tiles::project({5.6540, -0.1600}, z) / map_tiles::kTileSize;
                const QPointF b = map_tiles::project({5.6570, -0.1592}, z) / map_tiles::kTileSize;
                // Taking the smaller and larger of the two corners makes the loops right whichever
                // corner lies further along an axis. Two more tiles on each side cover a map that
                // reaches beyond the pins.
                for (qint64 x = qint64(std::floor(std::min(a.x(), b.x()))) - 2;
                     x <= qint64(std::max(a.x(), b.x())) + 2; ++x) {
                    for (qint64 y = qint64(std::floor(std::min(a.y(), b.y()))) - 2;
                         y <= qint64(std::max(a.y(), b.y())) + 2; ++y) {
                        // Each fetch is awaited, so the cache is filled before the export starts.
                        await(fetcher.fetch(QUrl(getMapUrl(settings, MapType::Mapbox, {x, y, z}))));
                    }
                }
            }
        }

        const QString path = outPath(tilesKept ? QStringLiteral("tiles.pdf") : QStringLiteral("grid.pdf"));
        ScanExport exporting;
        exporting.setTileCache(tileDirectory, settings);
        // Connected before the run starts, so the early progress signals are counted.
        QSignalSpy progress(&exporting, &ScanExport::progressChanged);
        await(exporting.run(ScanExportRequest{*scan.id, ExportFormat::Pdf, path, false}));
        // At least one signal for each of the 30 images, and in the last one the work done equals
        // the total.
        QVERIFY(progress.size() >= 30);
        QCOMPARE(progress.last().at(0).toLongLong(), progress.last().at(1).toLongLong());

        const export_test::ToolRun info =
            export_test::runTool(export_test::tool(QStringLiteral("pdfinfo")), {path});
        QCOMPARE(info.exitCode, 0);
        // The first page holds 5 rows, which leaves 25; at 12 a page they take three more, so 4
        // pages.
        QVERIFY2(info.out.contains("Pages:           4"), info.out.constData()); // 5 rows, then 12 a page
        // Limited to page 1, with the dash sending the text to standard output.
        const export_test::ToolRun text =
            export_test::runTool(export_test::tool(QStringLiteral("pdftotext")),
                                 {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                  QStringLiteral("1"), path, QStringLiteral("-")});
        const QString firstPage = QString::fromUtf8(text.out);
        QVERIFY2(firstPage.contains(QLatin1String("North block")), text.out.constData());
        QVERIFY(firstPage.contains(QLatin1String("30 images")));
        QVERIFY(firstPage.contains(QLatin1String("Diseased")));
        // Ten images are diseased by the period of 3, and image 7 was made diseased by hand, so
        // the total is 11.
        QVERIFY(firstPage.contains(QString::number(scan.totalDiseased)));
        QVERIFY(firstPage.contains(QLatin1String("July 4 2023 15:05:09")));
        // The image with most conditions heads the table.
        QVERIFY(firstPage.contains(QStringLiteral("(9)")));
        QVERIFY2(firstPage.contains(QStringLiteral("insect 0.91, disease 0.55")), text.out.constData());
        // The legend names the table's first row by its number there; the row names its image by id.
        QVERIFY(firstPage.contains(QLatin1String("#1 (most conditions)")));
        // The id comes from the store and is not the row's number in the table, so the page has to
        // show the two apart.
        QVERIFY(firstPage.contains(QStringLiteral("Image id %1").arg(mostConditionsId)));
        QVERIFY(!firstPage.contains(QLatin1String("Image 1 ")));
        // The count of a class the service could not see says so.
        QVERIFY(firstPage.contains(QStringLiteral("Pests \u00b7 not checked")));
        QVERIFY(!firstPage.contains(QStringLiteral("Diseased \u00b7 not checked")));
        // The map's scale and the coordinates of its corners, in plain decimal.
        QVERIFY2(firstPage.contains(QRegularExpression(QStringLiteral("\\b(1|2|5)0* k?m\\b"))),
                 text.out.constData());
        // Finds pairs such as "5.6540, -0.1600", latitude first; two of them are needed for two
        // corners.
        const QRegularExpression corner(QStringLiteral("(5\\.6[0-9]*), (-0\\.1[0-9]*)"));
        QVERIFY2(firstPage.count(corner) >= 2, text.out.constData());
        QVERIFY(!firstPage.contains(QRegularExpression(QStringLiteral("\\d[eE]-\\d"))));

        const QString prefix =
            m_out->filePath(tilesKept ? QStringLiteral("tiles-page") : QStringLiteral("grid-page"));
        // At 72 dots an inch one pixel is one point, so the rectangles below can be read as points
        // on the page. With -singlefile the name is the prefix plus .png, without a page number.
        const export_test::ToolRun render = export_test::runTool(
            pdftoppm, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                       QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                       QStringLiteral("-singlefile"), path, prefix});
        QCOMPARE(render.exitCode, 0);
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        QCOMPARE(page.size(), QSize(595, 842)); // A4 at one pixel a point
        // The emoji in the title is drawn in its colours, not as an empty box.
        int emojiGreen = 0;
        // The top 80 rows hold the title. A pixel counts when its green is more than 50 above both
        // red and blue, which dark text on a light page does not reach.
        for (int yy = 0; yy < 80; ++yy) {
            for (int xx = 0; xx < page.width(); ++xx) {
                const QColor c = page.pixelColor(xx, yy);
                emojiGreen += c.green() > c.red() + 50 && c.green() > c.blue() + 50 ? 1 : 0;
            }
        }
        QVERIFY2(emojiGreen > 20, qPrintable(QString::number(emojiGreen)));
        // The map lies between the totals and the table.
        const QRect map(40, 140, 515, 280);
        // The wide tolerance takes in the blended pixels at a pin's rim. The selected colour has
        // the lower bound, as it marks the image with most conditions alone.
        QVERIFY(pixelsNear(page, map, Dark::pin, 40) > 20);
        QVERIFY(pixelsNear(page, map, Dark::selectedPin, 40) > 5);
        // The greens looked for are those of the test server's tiles, matched closely so that pins
        // and text do not add to them.
        const int tileGreen = pixelsNear(page, map, QColor(205, 222, 196), 6) +
                              pixelsNear(page, map, QColor(214, 228, 205), 6) +
                              pixelsNear(page, map, QColor(196, 214, 188), 6) +
                              pixelsNear(page, map, QColor(222, 230, 214), 6);
        const int grid = pixelsNear(page, map, Dark::tilePlaceholder, 4);
        if (tilesKept) {
            // More than half of the map, so over 72100 of its 144200 pixels, which a few stray
            // tiles could not reach.
            QVERIFY2(tileGreen > map.width() * map.height() / 2, qPrintable(QString::number(tileGreen)));
        } else {
            // Without kept tiles no such green may appear, and the placeholder colour has to fill
            // the larger part of the map.
            QCOMPARE(tileGreen, 0);
            QVERIFY(grid > map.width() * map.height() / 2);
        }
        // The first row's picture in the table below the map, drawn 64 by 48 points.
        if (!tilesKept) {
            // A picture of 64 by 48 covers 3072 pixels; the bound of 2640 leaves room for blended
            // edges.
            QVERIFY(pixelsNear(page, QRect(0, 440, 595, 400), magenta, 40) > 60 * 44);
        } else {
            // Kept for the README, as the other screenshots are.
            QDir().mkpath(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots"));
            // Rendered a second time at a higher resolution; the first rendering stays at 72
            // because the pixel checks depend on it.
            export_test::runTool(pdftoppm,
                                 {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                  QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("110"),
                                  QStringLiteral("-png"), QStringLiteral("-singlefile"), path,
                                  QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/report_first_page")});
        }
    }

    void failures_data() {
        // The scan id is a code in these rows: 0 stands for the shared scan, a negative number for
        // a new scan without images, and other numbers are used as they are. A %1 in the message
        // stands for the path concerned.
        QTest::addColumn<QString>("target");
        QTest::addColumn<qint64>("scanId");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown scan") << QStringLiteral("a.geojson") << qint64(987654) << false
                                      << QStringLiteral("No scan with id 987654");
        QTest::newRow("unknown scan, existing file kept") << QStringLiteral("existing.csv") << qint64(987654)
                                                          << true << QStringLiteral("No scan with id 987654");
        QTest::newRow("scan without images") << QStringLiteral("b.kml") << qint64(-1) << false
                                             << QStringLiteral("The scan \"Empty\" has no images to export");
        QTest::newRow("folder missing") << QStringLiteral("missing/c.csv") << qint64(0) << false
                                        << QStringLiteral("The folder %1 does not exist");
        QTest::newRow("target is a folder")
            << QStringLiteral("folder") << qint64(0) << false << QStringLiteral("%1 is a folder");
        QTest::newRow("existing file")
            << QStringLiteral("existing.csv") << qint64(0) << false << QStringLiteral("%1 already exists");
#ifdef Q_OS_LINUX
        // /proc takes no new files, also from root.
        QTest::newRow("folder not writable") << QStringLiteral("/proc/verdalis-export.pdf") << qint64(0)
                                             << false << QStringLiteral("Cannot write %1: ");
#endif
    }

    // A clear message, nothing left in the folder, and an existing file as it was.
    void failures() {
        QFETCH(QString, target);
        QFETCH(qint64, scanId);
        QFETCH(bool, replace);
        QFETCH(QString, message);
        // A new folder for each row, so the listing holds nothing from other tests.
        const std::unique_ptr<QTemporaryDir> folder = support::freshDirectory();
        // This is the target of the row whose path is already a folder.
        QDir(folder->path()).mkdir(QStringLiteral("folder"));
        const QString existing = folder->filePath(QStringLiteral("existing.csv"));
        {
            // The block closes the file, so its content is on disk before the export looks at it.
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("kept as it was\n");
        }
        if (scanId == 0) {
            scanId = *m_scan.id;
        } else if (scanId < 0) {
            scanId = *export_test::storeScan(QStringLiteral("Empty"), {}).id;
        }
        // An absolute target, as in the /proc row, is used as it is and lies outside the folder
        // whose listing is compared.
        const QString path = QDir::isAbsolutePath(target) ? target : folder->filePath(target);
        // Taken after the folder and the existing file are in place, so that any difference later
        // comes from the export.
        const QStringList before = folderEntries(folder->path());
        // Stays empty when nothing is thrown, and the comparison with the expected message then
        // fails.
        QString failure;
        bool existsError = false;
        try {
            // The format is PDF in each row, whatever suffix the target has.
            exportScan(scanId, ExportFormat::Pdf, path, replace);
        } catch (const ExportTargetExists& error) {
            // This type is caught on its own so that the test can tell whether an existing target
            // was reported as such, which the check on existsError compares with the message.
            existsError = true;
            failure = error.message();
        } catch (const AppError& error) {
            failure = error.message();
        }
        // The missing-folder message names the parent, so "missing/c.csv" is cut to its folder;
        // the others name the target itself. Separators are turned into the platform's own, as the
        // message shows them.
        const QString expected =
            message.contains(QLatin1String("%1"))
                ? message.arg(QDir::toNativeSeparators(message.startsWith(QLatin1String("The folder"))
                                                           ? QFileInfo(path).absolutePath()
                                                           : path))
                : message;
        // Only the start is compared, because the message for an unwritable folder goes on with a
        // reason that depends on the system.
        QVERIFY2(failure.startsWith(expected), qPrintable(failure));
        QCOMPARE(existsError, message.contains(QLatin1String("already exists")));
        QCOMPARE(folderEntries(folder->path()), before);
        // Also covers the row that allows replacing but asks for an unknown scan: the permission
        // alone must not cost the old file.
        QCOMPARE(fileText(existing), QStringLiteral("kept as it was\n"));
    }

    // Confirmed replacing swaps the whole file in.
    void replacesWhenAllowed() {
        const QString path = outPath(QStringLiteral("replace.geojson"));
        {
            // The old content is not JSON, so an export that added to it or left part of it would
            // not parse below.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        exportScan(*m_scan.id, ExportFormat::GeoJson, path, true);
        const QJsonDocument document = QJsonDocument::fromJson(fileText(path).toUtf8());
        QCOMPARE(document.object().value(QLatin1String("type")).toString(),
                 QStringLiteral("FeatureCollection"));
        QCOMPARE(document.object().value(QLatin1String("features")).toArray().size(), m_images.size());
        // The filter matches names that contain the target's, so a temporary file left beside it
        // under a longer name would make the list differ.
        QCOMPARE(folderEntries(m_out->path()).filter(QStringLiteral("replace.geojson")),
                 QStringList{QStringLiteral("replace.geojson")});
    }
};

QTEST_MAIN(TestScanExport)
#include "tst_scan_export.moc"
