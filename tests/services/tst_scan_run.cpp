/*
 * Carries out whole scans with a scripted AI service and a real SQLite store, then checks the
 * stored records, the requests sent, the messages shown and the files left on disk. A test writes
 * source images, starts the service with a script that gives an answer per file name, puts a name
 * and a selection on the controller and awaits doScan. ScanRun takes its input from that
 * controller and reports through signals, which spies record. init makes a new controller, host
 * and run for each test and empties the scans and images; cleanup stops the service before these
 * objects go.
 */
#include "Controllers/MainController.h"
#include "Utils/image_selection.h"
#include "Utils/tst_helpers_fixtures.h"
#include "platform/core/LocalFileName.h"
#include "services/AIServiceHost.h"
#include "services/AIServiceSettings.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/ScanRun.h"
#include "services/SqliteConnection.h"
#include "services/StoreSession.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <cstdio>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using support::await;

namespace {

// What the trigger put into the store answers when it refuses an image.
constexpr const char* kRefusal = "image write refused";

// Answers listed here apply to single files by name. Tests that want one answer for whatever is
// sent put it under "default" instead.
QJsonObject scriptOf(const QJsonObject& images) {
    return QJsonObject{{QStringLiteral("images"), images}};
}

} // namespace

// Scan runs against the Flask double, which the AI service host starts, and a real SQLite store.
class TestScanRun : public ai_double::DoubleTest {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_sources;
    // The host and the run are constructed with a reference to this controller, so it is made
    // before them and released after them.
    std::unique_ptr<MainController> m_controller;
    std::unique_ptr<AIServiceHost> m_host;
    std::unique_ptr<ScanRun> m_run;
    // Records messageRequested: argument 0 is the text, 1 the tone and 2 the list of skipped
    // images.
    std::unique_ptr<QSignalSpy> m_messages;
    // Zero means that no service is running for this test, which makes stopService do nothing.
    qint64 m_pid = 0;
    // The runs are not handed a store, yet what they write is read back through this object, so
    // both work on the same database. It lives as long as the test class and is not renewed per
    // test.
    LocalDbServices m_store;

    // The script is set before the process starts, so the first request already meets it. Both the
    // process id and the controller's state are checked, because a scan is ready only when the
    // controller counts the service as online.
    void startService(const QJsonObject& script) {
        m_double->setScript(script);
        m_pid = ai_double::startOnline(*m_host, m_controller->appState());
        QVERIFY(m_pid > 0 && m_controller->appState().isAIServiceOnline());
    }

    // A test may stop the service halfway, and cleanup calls this again. Clearing m_pid makes the
    // second call harmless.
    void stopService() {
        if (m_pid > 0) {
            // Asked of the host, so that it is not started again.
            m_host->stopStartedService();
            m_pid = 0;
        }
    }

    // A source image, with the fixtures' GPS position unless told otherwise, and a date when given.
    QString source(const QString& name, bool hasGps = true, const std::string& date = {}) {
        const QString path = m_sources->filePath(name);
        fixtures::ExifTags tags = hasGps ? fixtures::accraTags() : fixtures::ExifTags{};
        // Without a date the tag is left out, and such an image is stored with the date NA.
        if (!date.empty()) {
            tags = fixtures::withDate(tags, date);
        }
        fixtures::writeJpegWithTags(path, tags);
        return path;
    }

    // Stands in for filling in the form. doScan has no parameters, so the name and the paths have
    // to be on the controller before it is called.
    void select(const QString& name, const QStringList& paths) {
        m_controller->appState().newScanName = name;
        m_controller->updateSelectedFilesList(std::make_shared<QStringList>(paths));
    }

    QList<History> storedScans() { return await(m_store.getAllHistory()); }
    QList<Image> storedImages(qint64 historyId) { return await(m_store.getImagesForHistory(historyId)); }
    // Counts the images of all scans together. Unlike storedImages it would also show images left
    // behind without their scan.
    int storedImageCount() {
        std::shared_ptr<ObjectStore> db = await(m_store.openDB());
        return await(db->read([](StoreSession& session) { return int(session.findAll<Image>().size()); }));
    }

    // The texts keep the order in which they were emitted. Tests compare the whole list, so one
    // message too many fails as surely as a wrong one.
    QStringList messageTexts() const {
        QStringList texts;
        for (const QList<QVariant>& message : *m_messages) {
            texts.append(message.at(0).toString());
        }
        return texts;
    }

    // A failed run: one red message, with what failed below it when it was the store, nothing stored,
    // not running, and the form's name and selection kept.
    void verifyFailedRunKeptTheForm(const QString& name, const QStringList& selection,
                                    const QString& storeFailure = QString()) {
        // A store failure adds a second line. For a refused image this gives the fixed sentence, a
        // line break, then "The local store could not be written: image write refused".
        QString expected = QStringLiteral(
            "Scan failed due to inability to reach AI service. Restart the application and try again");
        if (!storeFailure.isEmpty()) {
            expected += QLatin1Char('\n') + storeFailure;
        }
        QCOMPARE(messageTexts(), QStringList{expected});
        QCOMPARE(m_messages->at(0).at(1).value<MessageTone>(), MessageTone::Failure);
        QVERIFY(storedScans().isEmpty());
        QCOMPARE(storedImageCount(), 0);
        QVERIFY(!m_run->isDiagnosing());
        QCOMPARE(m_controller->appState().newScanName, name);
        // Compares the paths and not the shared pointer, so it does not matter whether the list
        // object was replaced.
        QCOMPARE(*m_controller->selectedFilesList(), selection);
    }

    // The double's annotated copy is the source file with this marker at its end. A stored picture
    // that equals this result therefore came from the service's copy and not from the source.
    static QByteArray annotatedBytesOf(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll() + "\n#annotated-by-ai-double\n";
    }

private Q_SLOTS:
    // QTest calls this once before the tests, and a skip raised here leaves out all of them.
    void initTestCase() { prepareOrSkip(); }

    // The order matters: the store is emptied before a run exists, the controller is made before
    // the objects that refer to it, and the spy is attached before a test can start a scan.
    void init() {
        m_sources = std::make_unique<QTemporaryDir>();
        QVERIFY(renewDouble(m_store) && m_sources->isValid());
        std::shared_ptr<ObjectStore> db = await(m_store.openDB());
        // Both collections are emptied in one write, so expected counts can be given as absolute
        // numbers.
        await(db->write([](StoreSession& session) {
            session.deleteAll<History>();
            session.deleteAll<Image>();
        }));
        m_controller = std::make_unique<MainController>();
        m_host = std::make_unique<AIServiceHost>(*m_controller);
        m_run = std::make_unique<ScanRun>(*m_controller);
        m_messages = std::make_unique<QSignalSpy>(m_run.get(), &ScanRun::messageRequested);
        m_pid = 0;
    }

    // QTest also calls this after a failed test. The service is stopped while the host that
    // started it still exists, and the run goes before the controller. A test may have released
    // m_run and m_messages itself; resetting an empty pointer does nothing.
    void cleanup() {
        stopService();
        m_messages.reset();
        m_run.reset();
        m_host.reset();
        m_controller.reset();
        m_sources.reset();
        m_double.reset();
    }

    // One image for each outcome: a.jpg has a condition but no GPS and is not scanned, b.jpg has
    // no condition and is dropped as clean, c.jpg is kept. The totals come from c.jpg alone, so
    // the abiotic condition found in a.jpg must not raise totalAbiotic from 1 to 2.
    void threeImageMix() {
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("abiotic")})},
                               {QStringLiteral("b.jpg"), ai_double::image({})},
                               {QStringLiteral("c.jpg"),
                                ai_double::image({QStringLiteral("abiotic"), QStringLiteral("insect")})}}));
        const QString c = source(QStringLiteral("c.jpg"));
        select(QStringLiteral("North block"),
               {source(QStringLiteral("a.jpg"), false), source(QStringLiteral("b.jpg")), c});
        // Attached before doScan, since a spy sees only what is emitted after its creation.
        QSignalSpy cleared(m_run.get(), &ScanRun::nameFieldCleared);

        const std::optional<History> result = await(m_run->doScan());

        QVERIFY(result && result->id);
        const QList<History> scans = storedScans();
        QCOMPARE(scans.size(), 1);
        const History& scan = scans.first();
        QCOMPARE(scan.scanName, QStringLiteral("North block"));
        QCOMPARE(scan.totalConditionsCount, 2);
        QCOMPARE(scan.totalAbiotic, 1);
        QCOMPARE(scan.totalDiseased, 0);
        QCOMPARE(scan.totalPest, 1);
        QVERIFY(!scan.isSynced);
        const QList<Image> images = storedImages(*scan.id);
        QCOMPARE(images.size(), 1);
        QCOMPARE(storedImageCount(), 1);
        const Image& image = images.first();
        QCOMPARE(image.conditionsCount, 2);
        QVERIFY(image.isAbiotic && image.isPest && !image.isDiseased);
        // The fixtures' position in signed decimal degrees, in which west is negative.
        QCOMPARE(image.latCoordinates, 5.655738888888889);
        QCOMPARE(image.longCoordinates, -0.1582375);
        QCOMPARE(image.imageDate, QStringLiteral("NA"));
        // Equality with the marked copy also shows that the picture was read before its folder was
        // removed.
        QCOMPARE(image.scanImage, annotatedBytesOf(c));

        QCOMPARE(messageTexts(), QStringList{QStringLiteral("1 Not Scanned, 1 Scanned With No Conditions")});
        QCOMPARE(m_messages->at(0).at(1).value<MessageTone>(), MessageTone::Default);
        QCOMPARE(cleared.size(), 1);
        QVERIFY(!m_run->isDiagnosing());
        // The counters are back at 0 when the run ends, although the message just reported one
        // image of each sort.
        QCOMPARE(m_run->totalFailedImageScans(), 0);
        QCOMPARE(m_run->totalCleanImageScans(), 0);
        QVERIFY(m_controller->selectedFilesList()->isEmpty());
        QVERIFY(m_controller->appState().newScanName.isEmpty());
        // A successful run moves the application on to the stored scan. After a failed one
        // sideMenuStackIndex stays at 0, as other tests here check.
        QCOMPARE(m_controller->appState().sideMenuStackIndex, 1);
        QCOMPARE(m_controller->appState().historyStackIndex, 1);
        QCOMPARE(m_controller->appState().selectedHistory, scan);

        // Every annotated folder, of kept and dropped images, goes soon after.
        QCOMPARE(m_double->requests(QStringLiteral("diagnose")).size(), 3);
        // The folders are removed after doScan has returned, so the check is repeated until they
        // are gone or 10 seconds have passed.
        QTRY_VERIFY_WITH_TIMEOUT(m_double->outputFolders().isEmpty(), 10000);
    }

    void summaryWhenImagesWereDropped_data() {
        QTest::addColumn<bool>("secondHasConditions");
        QTest::addColumn<QStringList>("expected");
        // When no image was dropped there is no summary at all, not one with two zeros.
        QTest::newRow("all kept") << true << QStringList{};
        QTest::newRow("dropped only for no conditions")
            << false << QStringList{QStringLiteral("0 Not Scanned, 1 Scanned With No Conditions")};
    }

    // The first image is kept in both rows, so a scan is stored either way and the second image
    // alone decides about the message.
    void summaryWhenImagesWereDropped() {
        QFETCH(bool, secondHasConditions);
        QFETCH(QStringList, expected);
        const QStringList second =
            secondHasConditions ? QStringList{QStringLiteral("disease")} : QStringList{};
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})},
                               {QStringLiteral("b.jpg"), ai_double::image(second)}}));
        select(QStringLiteral("scan"), {source(QStringLiteral("a.jpg")), source(QStringLiteral("b.jpg"))});
        QVERIFY(await(m_run->doScan()));
        QCOMPARE(messageTexts(), expected);
        QCOMPARE(storedImageCount(), secondHasConditions ? 2 : 1);
    }

    // The service's elements are kept per image, and what its health answer says it can detect per scan.
    void keepsDetectionsAndWhatTheServiceChecked_data() {
        QTest::addColumn<QJsonObject>("health");
        QTest::addColumn<CheckedClasses>("checked");
        // The number of rows expected in ScanCheckedClasses. It tells a scan with recorded classes
        // from one that merely reads as having checked everything.
        QTest::addColumn<qint64>("recordedScans");
        // The health answer names abiotic and disease but not insect, so the third flag is false
        // and one row is written.
        QTest::newRow("baseline") << QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")},
                                                 {QStringLiteral("classes"),
                                                  QJsonArray{QStringLiteral("abiotic"),
                                                             QStringLiteral("disease")}}}
                                  << CheckedClasses{true, true, false} << qint64(1);
        // An answer without classes writes no row, and the missing row is read back as all classes
        // checked.
        QTest::newRow("no classes named") << QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")}}
                                          << CheckedClasses::all() << qint64(0);
    }

    void keepsDetectionsAndWhatTheServiceChecked() {
        QFETCH(QJsonObject, health);
        QFETCH(CheckedClasses, checked);
        QFETCH(qint64, recordedScans);
        // Three forms of one element: a box as an object with a confidence, a box as an array with
        // a score, and a bare label. The checks below show that the box object becomes QRectF(4,
        // 8, 80, 77), that the score 0.3 is taken as the confidence, and that an element with
        // neither is still kept.
        const QJsonArray elements = QJsonDocument::fromJson(R"([
            {"name": "abiotic", "confidence": 0.88, "box": {"x": 4, "y": 8, "width": 80, "height": 77}},
            {"name": "disease", "score": 0.3, "bbox": [1, 2, 3, 4]},
            {"name": "disease", "label": "blight"}])")
                                        .array();
        QJsonObject script =
            scriptOf({{QStringLiteral("a.jpg"), QJsonObject{{QStringLiteral("conditions"), elements}}}});
        // The health answer belongs to the service and not to an image, so it stands beside
        // "images" at the top of the script.
        script.insert(QStringLiteral("health"), health);
        startService(script);
        select(QStringLiteral("kept"), {source(QStringLiteral("a.jpg"))});
        const std::optional<History> scan = await(m_run->doScan());
        QVERIFY(scan && scan->id);
        // Two of the three elements are named disease, and each counts.
        QCOMPARE(scan->totalDiseased, 2);
        const QMap<qint64, QList<Detection>> detections = await(m_store.getDetectionsForHistory(*scan->id));
        // The map has one entry per image, and one image was scanned.
        QCOMPARE(detections.size(), 1);
        const QList<Detection> kept = detections.first();
        QCOMPARE(kept.size(), 3);
        QCOMPARE(kept.at(0).box, std::optional<QRectF>(QRectF(4, 8, 80, 77)));
        QCOMPARE(kept.at(1).confidence, std::optional<double>(0.3));
        // The original element is kept as text, so a field without a place of its own, such as the
        // label, is not lost.
        QVERIFY(kept.at(2).element.contains(QLatin1String("blight")));
        QCOMPARE(await(m_store.getCheckedClasses(*scan->id)), checked);
        std::shared_ptr<ObjectStore> db = await(m_store.openDB());
        // Counted in the table itself, because getCheckedClasses gives an answer whether or not a
        // row exists.
        QCOMPARE(await(db->read([](StoreSession& session) {
                     return session.connection().queryInt64(
                         QStringLiteral("SELECT count(*) FROM ScanCheckedClasses"));
                 })),
                 recordedScans);
    }

    // An image without GPS, a healthy one and a file the service refused are each named with why.
    void everySkippedImageIsNamed() {
        // The script refuses c.jpg with status 422 and an error text, which must turn up in
        // brackets in the reason. d.jpg is the one image that is kept, so the run ends with a
        // stored scan.
        startService(
            scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})},
                      {QStringLiteral("b.jpg"), ai_double::image({})},
                      {QStringLiteral("c.jpg"),
                       QJsonObject{{QStringLiteral("refuse"),
                                    QJsonObject{{QStringLiteral("status"), 422},
                                                {QStringLiteral("error"),
                                                 QStringLiteral("not an image OpenCV can decode")}}}}},
                      {QStringLiteral("d.jpg"), ai_double::image({QStringLiteral("abiotic")})}}));
        const QString noGps = source(QStringLiteral("a.jpg"), false);
        const QString healthy = source(QStringLiteral("b.jpg"));
        const QString refused = m_sources->filePath(QStringLiteral("c.jpg"));
        fixtures::writeFile(refused, "not a picture");
        select(QStringLiteral("named"), {noGps, healthy, refused, source(QStringLiteral("d.jpg"))});

        QVERIFY(await(m_run->doScan()));

        // The skipped images are expected in the order in which they were selected.
        const QList<SkippedImage> expected{
            {noGps, QStringLiteral("no GPS position")},
            {healthy, QStringLiteral("no condition found")},
            {refused,
             QStringLiteral("not an image the service could read (not an image OpenCV can decode)")}};
        QCOMPARE(m_run->skippedImages(), expected);
        // The image without GPS and the refused file together make 2 not scanned; the healthy one
        // is counted separately.
        QCOMPARE(messageTexts(), QStringList{QStringLiteral("2 Not Scanned, 1 Scanned With No Conditions")});
        // The same list travels with the message, so whoever shows the summary can also name the
        // files and reasons.
        QCOMPARE(m_messages->at(0).at(2).value<QList<SkippedImage>>(), expected);
        QCOMPARE(storedImageCount(), 1);
    }

    // GPS tags that hold no position leave their image out with the reason; the run stores the rest.
    void unreadableGpsPositionIsNotScanned() {
        startService(QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("disease")})}});
        const QString zeroSeconds = m_sources->filePath(QStringLiteral("a.jpg"));
        // The seconds are 0/0, a fraction without a value, so the tags are present but give no
        // latitude.
        fixtures::writeJpegWithTags(zeroSeconds, fixtures::gpsTags("5/1 39/1 0/0", "N", "0/1 9/1 3/1", "E"));
        const QString beyondPole = m_sources->filePath(QStringLiteral("b.jpg"));
        // This one can be calculated, but 91 degrees is beyond the greatest latitude of 90.
        fixtures::writeJpegWithTags(beyondPole, fixtures::gpsTags("91/1 0/1 0/1", "N", "0/1 9/1 3/1", "E"));
        const QString fractional = m_sources->filePath(QStringLiteral("c.jpg"));
        // Degrees given as one fraction, with zero minutes and seconds: 338688197 / 10000000 =
        // 33.8688197, negative for S, and 1512092955 / 10000000 = 151.2092955. Such a position is
        // valid and must not be refused along with the others.
        fixtures::writeJpegWithTags(fractional, fixtures::gpsTags("338688197/10000000 0/1 0/1", "S",
                                                                  "1512092955/10000000 0/1 0/1", "E"));
        select(QStringLiteral("gps"), {zeroSeconds, beyondPole, fractional});

        const std::optional<History> scan = await(m_run->doScan());

        QVERIFY(scan && scan->id);
        const QList<SkippedImage> expected{{zeroSeconds, QStringLiteral("unreadable GPS position")},
                                           {beyondPole, QStringLiteral("unreadable GPS position")}};
        QCOMPARE(m_run->skippedImages(), expected);
        QCOMPARE(messageTexts(), QStringList{QStringLiteral("2 Not Scanned, 0 Scanned With No Conditions")});
        const QList<Image> images = storedImages(*scan->id);
        QCOMPARE(images.size(), 1);
        // Compared with a tolerance, as dividing and adding the fractions may round the last
        // digits.
        QVERIFY(std::abs(images.at(0).latCoordinates - -33.8688197) <= 1e-9);
        QVERIFY(std::abs(images.at(0).longCoordinates - 151.2092955) <= 1e-9);
    }

    void oversizedImagesAreRefusedBeforeSending_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("megapixels"); // the setting; empty: none stored
        QTest::addColumn<QString>("reason");     // empty: sent and kept
        // 20000 × 20000 is 400 million pixels, above the 250 megapixels that apply when no setting
        // is stored.
        QTest::newRow("header of 20000 x 20000, default limit")
            << QStringLiteral("bomb") << QString()
            << QStringLiteral("too large to send: 20000 × 20000 pixels, above 250 megapixels");
        // One MiB above the limit for the file's size, which is checked apart from the number of
        // pixels.
        QTest::newRow("a sparse file of 513 MiB")
            << QStringLiteral("huge") << QString()
            << QStringLiteral("too large to send: a file of 513 MiB, above 512 MiB");
        // 0.005 megapixels are 5000 pixels, and 100 × 100 makes 10000. The next row sends the same
        // image with no setting and keeps it.
        QTest::newRow("100 x 100 above a setting of 5000 pixels")
            << QStringLiteral("hundred") << QStringLiteral("0.005")
            << QStringLiteral("too large to send: 100 × 100 pixels, above 0.005 megapixels");
        QTest::newRow("100 x 100 within the default") << QStringLiteral("hundred") << QString() << QString();
        // Text that is not a number counts as no setting, so the default applies and the image is
        // sent.
        QTest::newRow("100 x 100 beside a setting that is no number")
            << QStringLiteral("hundred") << QStringLiteral("lots") << QString();
    }

    // A real JPEG with GPS whose frame header is made to name another size: a few kilobytes that would
    // decode into 1.2 GB. The double logs every request, so it shows what was sent.
    void oversizedImagesAreRefusedBeforeSending() {
        // Alters drone.jpg as the row asks and scans it beside an untouched image. The second
        // image proves that a refusal leaves out one file and does not end the run.
        QFETCH(QString, kind);
        QFETCH(QString, megapixels);
        QFETCH(QString, reason);
        if (!megapixels.isEmpty()) {
            // Stored before the scan starts, so that the run finds the limit when it looks at the
            // files.
            await(m_store.addSetting(
                Settings{std::nullopt, QString(AIServiceSettings::imageMaxMegapixelsKey), megapixels}));
        }
        startService(QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("disease")})}});
        const QString other = source(QStringLiteral("other.jpg"));
        const QString image = m_sources->filePath(QStringLiteral("drone.jpg"));
        fixtures::ExifTags tags = fixtures::accraTags();
        // The Exif block stands ahead of the frame header, so this text moves the header more than
        // 3000 bytes into the file. Reading the size therefore takes more than a glance at the
        // first few bytes.
        tags.append({"Exif.Image.ImageDescription", std::string(3000, 'x')});
        fixtures::writeJpegWithTags(image, tags);
        QFile file(image);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        if (kind == QLatin1String("bomb") || kind == QLatin1String("hundred")) {
            // FF C0 is the marker of a baseline JPEG's frame header, the segment that states the
            // picture's size.
            const qsizetype frame = bytes.indexOf(QByteArrayLiteral("\xFF\xC0"));
            QVERIFY(frame > 0);
            // After the two marker bytes come two bytes of length and one of precision, so height
            // and width start at offset 5 with two bytes each, high byte first. 4E 20 is 0x4E20 =
            // 20000 and 00 64 is 100. QByteArrayLiteral takes the length from the literal, so the
            // zero bytes do not cut it short.
            bytes.replace(frame + 5, 4,
                          kind == QLatin1String("bomb") ? QByteArrayLiteral("\x4E\x20\x4E\x20")   // 20000
                                                        : QByteArrayLiteral("\x00\x64\x00\x64")); // 100
            // Four bytes replaced four, so writing from the start covers the old content exactly
            // and leaves no remainder.
            QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
            // The file is tiny, so a refusal can be due to the stated dimensions alone.
            QVERIFY2(bytes.size() < 4096, qPrintable(QString::number(bytes.size())));
        } else if (kind == QLatin1String("huge")) {
            // 513 << 20 is 537919488 bytes. The JPEG stays at the front and the rest is a hole.
            QVERIFY(file.resize(qint64(513) << 20)); // sparse: no disk space taken
        }
        // Closing writes out what is still buffered before the scan opens the file by name.
        file.close();
        select(QStringLiteral("sizes"), {image, other});

        const std::optional<History> scan = await(m_run->doScan());

        QVERIFY(scan && scan->id);
        QStringList sent;
        // The double's log is the evidence here: an image missing from it was refused before any
        // request was made.
        for (const QJsonObject& request : m_double->requests(QStringLiteral("diagnose"))) {
            sent.append(request.value(QLatin1String("imagePath")).toString());
        }
        if (reason.isEmpty()) {
            QCOMPARE(sent, (QStringList{image, other}));
            QVERIFY(m_run->skippedImages().isEmpty());
            QCOMPARE(storedImages(*scan->id).size(), 2);
        } else {
            QCOMPARE(sent, QStringList{other});
            QCOMPARE(m_run->skippedImages(), (QList<SkippedImage>{{image, reason}}));
            QCOMPARE(messageTexts(),
                     QStringList{QStringLiteral("1 Not Scanned, 0 Scanned With No Conditions")});
            QCOMPARE(storedImages(*scan->id).size(), 1);
        }
    }

    void namesThatAreNotUtf8AreScanned_data() {
        QTest::addColumn<bool>("fromFolder");
        QTest::newRow("from a folder") << true;
        QTest::newRow("by name") << false;
    }

    // Bytes another program wrote: "café" in Latin-1. Qt's own file name encoding cannot name the file.
    void namesThatAreNotUtf8AreScanned() {
        QFETCH(bool, fromFolder);
        startService(QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("abiotic")})}});
        // The folder's name is kept as raw bytes, because the file name built from it below cannot
        // be expressed through Qt's encoding.
        const QByteArray folder = QFile::encodeName(m_sources->filePath(QStringLiteral("field")));
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        // std::filesystem works on the bytes as they are and can delete a file that Qt cannot
        // name. Left to itself, the temporary directory might not be able to empty the folder.
        const auto removeAll = qScopeGuard([folder] { std::filesystem::remove_all(folder.toStdString()); });
        const QString plain = QFile::decodeName(folder) + QStringLiteral("/plain.jpg");
        // The fixture writes to a path Qt can name; the system call below then gives the file its
        // Latin-1 name.
        fixtures::writeJpegWithTags(plain, fixtures::withDate(fixtures::accraTags(), "2024:03:04 05:06:07"));
        // The hexadecimal escape ends at the dot, which is no hexadecimal digit, so E9 remains one
        // byte.
        const QByteArray raw = folder + "/caf\xE9.jpg";
        QVERIFY(::rename(QFile::encodeName(plain).constData(), raw.constData()) == 0);
        const QString name = LocalFileName::decode(raw);
        // Confirms the premise: the decoded name is no use to QFile, so code that opens it the
        // ordinary way would find nothing.
        QVERIFY(!QFile::exists(name));

        // A dropped folder is searched for images, while the other row hands over the name
        // directly. Both have to arrive at the same text for the same bytes.
        const QStringList selection =
            fromFolder ? selectionFromDrop({QFile::decodeName(folder)}).value_or(QStringList{})
                       : QStringList{name};
        QCOMPARE(selection, QStringList{name});
        select(QStringLiteral("latin"), selection);
        const std::optional<History> scan = await(m_run->doScan());

        QVERIFY(scan && scan->id);
        QVERIFY(m_run->skippedImages().isEmpty());
        const QList<QJsonObject> sent = m_double->requests(QStringLiteral("diagnose"));
        QCOMPARE(sent.size(), 1);
        // The service receives the name in its decoded form, so that text has to be enough for it
        // to find the file.
        QCOMPARE(sent.at(0).value(QLatin1String("imagePath")).toString(), name);
        const QList<Image> images = storedImages(*scan->id);
        QCOMPARE(images.size(), 1);
        // The date and the position come from the source file itself, which shows that its tags
        // were read in spite of the name.
        QCOMPARE(images.at(0).imageDate, QStringLiteral("2024:03:04 05:06:07"));
        QCOMPARE(images.at(0).latCoordinates, 5.655738888888889);
        QTRY_VERIFY_WITH_TIMEOUT(m_double->outputFolders().isEmpty(), 10000);
    }

    // A service that names its annotated copy in bytes that are not UTF-8: the copy cannot be read by
    // that name here, so the image is named among the skipped with the reason, and nothing is stored.
    void annotatedCopyNamedInBytesThatAreNotUtf8IsNamedAsSkipped() {
        const QByteArray out = QFile::encodeName(m_sources->filePath(QStringLiteral("out")));
        QVERIFY(QDir().mkpath(QFile::decodeName(out)));
        const auto removeAll = qScopeGuard([out] { std::filesystem::remove_all(out.toStdString()); });
        const QString copy = QFile::decodeName(out) + QStringLiteral("/copy.jpg");
        // An ordinary JPEG, so the name is the only obstacle to reading it.
        fixtures::writeJpegWithTags(copy, {});
        const QByteArray raw = out + "/caf\xE9.jpg";
        QVERIFY(::rename(QFile::encodeName(copy).constData(), raw.constData()) == 0);
        QJsonObject plan = ai_double::image({QStringLiteral("disease")});
        // Replaces the path of the copy that the double would otherwise report.
        plan.insert(QStringLiteral("imagePath"), LocalFileName::decode(raw));
        startService(scriptOf({{QStringLiteral("a.jpg"), plan}}));
        const QString image = source(QStringLiteral("a.jpg"));
        select(QStringLiteral("copy"), {image});

        const std::optional<History> scan = await(m_run->doScan());

        // The run came to its end, so there is a result, but it has no id because no scan was
        // stored. A failed run returns no result at all.
        QVERIFY(scan && !scan->id);
        QCOMPARE(m_run->skippedImages().size(), 1);
        QCOMPARE(m_run->skippedImages().at(0).path, image);
        // Only the start of the reason is fixed; the text behind it may give details.
        QVERIFY2(m_run->skippedImages().at(0).reason.startsWith(ScanRun::annotatedUnreadableReason),
                 qPrintable(m_run->skippedImages().at(0).reason));
        QCOMPARE(storedImageCount(), 0);
        QVERIFY(::access(raw.constData(), F_OK) == 0); // the file the service named is left alone
    }

    // The undated image stands between two dated ones. A date carried over from the image before
    // would show up as 2020 in the middle instead of NA.
    void everyImageKeepsItsOwnDate() {
        startService(QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("insect")})}});
        select(QStringLiteral("dates"), {source(QStringLiteral("a.jpg"), true, "2020:01:01 00:00:01"),
                                         source(QStringLiteral("b.jpg"), true),
                                         source(QStringLiteral("c.jpg"), true, "2022:02:02 02:02:02")});
        const std::optional<History> scan = await(m_run->doScan());
        QVERIFY(scan && scan->id);
        QStringList dates;
        // The images come back in the order of the selection, which the expected list relies on.
        for (const Image& image : storedImages(*scan->id)) {
            dates.append(image.imageDate);
        }
        QCOMPARE(dates, (QStringList{QStringLiteral("2020:01:01 00:00:01"), QStringLiteral("NA"),
                                     QStringLiteral("2022:02:02 02:02:02")}));
    }

    // The unknown name leaf-curl counts towards the total of 4 but sets none of the three flags.
    // Two diseases raise totalDiseased to 2, while the image has a single flag for them.
    void fourConditionsSetTheFlags() {
        startService(
            scriptOf({{QStringLiteral("a.jpg"),
                       ai_double::image({QStringLiteral("abiotic"), QStringLiteral("disease"),
                                         QStringLiteral("disease"), QStringLiteral("leaf-curl")})}}));
        select(QStringLiteral("four"), {source(QStringLiteral("a.jpg"))});
        const std::optional<History> scan = await(m_run->doScan());
        QVERIFY(scan && scan->id);
        QCOMPARE(scan->totalConditionsCount, 4);
        QCOMPARE(scan->totalDiseased, 2);
        // value(0) gives a default image when the list is empty, so a missing image fails the
        // comparison below and does not read past the end.
        const Image image = storedImages(*scan->id).value(0);
        QCOMPARE(image.conditionsCount, 4);
        QVERIFY(image.isAbiotic);
        QVERIFY(image.isDiseased);
        QVERIFY(!image.isPest);
    }

    void failedRunKeepsTheFormAndStoresNothing_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("service stopped") << QStringLiteral("stopped");
        QTest::newRow("no answer in time") << QStringLiteral("slow");
    }

    // The failing image is last in the selection. In the slow case a.jpg and b.jpg have been
    // answered by then, so there is something counted and something to store, and neither may
    // outlive the failure.
    void failedRunKeepsTheFormAndStoresNothing() {
        QFETCH(QString, failure);
        QJsonObject bad = ai_double::image({QStringLiteral("disease")});
        if (failure == QLatin1String("slow")) {
            // An answer after 3000 ms cannot arrive within the limit of 500 ms.
            bad = ai_double::image({QStringLiteral("disease")}, 3000);
            m_run->setRequestTimeLimit(500ms);
        }
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({})},
                               {QStringLiteral("b.jpg"), ai_double::image({QStringLiteral("disease")})},
                               {QStringLiteral("bad.jpg"), bad}}));
        if (failure == QLatin1String("stopped")) {
            // Stopped after it was seen online, so the run starts out expecting a service that is
            // no longer there.
            stopService();
        }
        const QStringList selection{source(QStringLiteral("a.jpg"), false), source(QStringLiteral("b.jpg")),
                                    source(QStringLiteral("bad.jpg"))};
        select(QStringLiteral("kept name"), selection);

        // No value at all means that the run failed, unlike a result without an id.
        QVERIFY(!await(m_run->doScan()));

        verifyFailedRunKeptTheForm(QStringLiteral("kept name"), selection);
        QCOMPARE(m_run->totalFailedImageScans(), 0);
        QCOMPARE(m_run->totalCleanImageScans(), 0);
        // The user stays on the form and can try again with the name and selection that were kept.
        QCOMPARE(m_controller->appState().sideMenuStackIndex, 0);
    }

    // Uses one ScanRun for both scans. The first leaves out a.jpg before bad.jpg runs out of time,
    // and if that count were carried over the second summary would say 2 Not Scanned instead of 1.
    void failedRunThenSuccessfulRun() {
        const QJsonObject bad = ai_double::image({}, 3000);
        m_run->setRequestTimeLimit(500ms);
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})},
                               {QStringLiteral("bad.jpg"), bad},
                               {QStringLiteral("c.jpg"), ai_double::image({QStringLiteral("disease")})}}));
        select(QStringLiteral("first"),
               {source(QStringLiteral("a.jpg"), false), source(QStringLiteral("bad.jpg"))});
        QVERIFY(!await(m_run->doScan()));
        // Drops the failure message of the first run, so the list compared below holds the second
        // run's alone.
        m_messages->clear();
        // The short limit served only to make the first run fail; the second gets the usual time.
        m_run->setRequestTimeLimit(ScanRun::defaultRequestTimeLimit);
        select(QStringLiteral("second"),
               {source(QStringLiteral("a.jpg"), false), source(QStringLiteral("c.jpg"))});
        QVERIFY(await(m_run->doScan()));
        QCOMPARE(messageTexts(), QStringList{QStringLiteral("1 Not Scanned, 0 Scanned With No Conditions")});
        QCOMPARE(storedScans().size(), 1);
    }

    void answersThatAreNoDiagnosisCountAsNotScanned_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("malformed");
        // Each kind names one way in which the double spoils its answer, and it also serves as the
        // row's name.
        for (const char* kind : {"notJson", "noConditions", "noImagePath", "conditionsNotText",
                                 "conditionsNotJson", "conditionNotObject"}) {
            QTest::newRow(kind) << QStringLiteral("bad.jpg") << QString::fromLatin1(kind);
        }
        QTest::newRow("a text file") << QStringLiteral("notes.txt") << QStringLiteral("notJson");
    }

    // The service answered but could not diagnose: that image is not scanned and the run goes on.
    void answersThatAreNoDiagnosisCountAsNotScanned() {
        QFETCH(QString, fileName);
        QFETCH(QString, malformed);
        QJsonObject bad = ai_double::image({QStringLiteral("disease")});
        // The answer is otherwise an ordinary one with a disease, so the spoiled part is the only
        // reason not to store it.
        bad.insert(QStringLiteral("malformed"), malformed);
        startService(scriptOf(
            {{fileName, bad}, {QStringLiteral("c.jpg"), ai_double::image({QStringLiteral("disease")})}}));
        const QString stray = m_sources->filePath(fileName);
        fixtures::writeFile(stray, "not an image at all");
        select(QStringLiteral("stray"), {stray, source(QStringLiteral("c.jpg"))});
        // Argument 0 of the signal is the path of the image and argument 1 the reason.
        QSignalSpy notScanned(m_run.get(), &ScanRun::imageNotScanned);

        const std::optional<History> scan = await(m_run->doScan());

        QVERIFY(scan && scan->id);
        QCOMPARE(storedImages(*scan->id).size(), 1);
        QCOMPARE(notScanned.size(), 1);
        QCOMPARE(notScanned.at(0).at(0).toString(), stray);
        // The second request shows that the run went on after the answer it could not use.
        QCOMPARE(m_double->requests(QStringLiteral("diagnose")).size(), 2);
        // Only the first line is compared, since a notice about copies left behind can follow on
        // another line.
        QCOMPARE(messageTexts().value(0).section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("1 Not Scanned, 0 Scanned With No Conditions"));
    }

    // The store refuses the second image, after the scan record and the first image are written in the
    // same transaction: the trigger refuses only an image whose scan and a sibling are already there,
    // and the warning checked below shows that it did refuse. Nothing of the scan remains.
    void storingFailureLeavesNoScan() {
        const QString reason = QString::fromLatin1(kRefusal);
        const QJsonObject second = ai_double::image({QStringLiteral("insect")});
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})},
                               {QStringLiteral("b.jpg"), second}}));
        // Asked of the open store, so the trigger lands in the very file the run will write to.
        const QString database = await(m_store.openDB())->filePath();
        // Set up before the trigger is created, so the trigger is dropped even when a check below
        // returns early. IF EXISTS covers the case that it was never made.
        auto dropTrigger = qScopeGuard([&] {
            SqliteConnection(database).exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_second_image"));
        });
        {
            // Added by another connection, as another program could; the store's open and schema checks
            // still take the file with it.
            SqliteConnection(database).exec(
                QStringLiteral("CREATE TRIGGER refuse_second_image BEFORE INSERT ON \"Image\""
                               " WHEN EXISTS (SELECT 1 FROM \"History\" WHERE id = NEW.historyId)"
                               " AND EXISTS (SELECT 1 FROM \"Image\" WHERE historyId = NEW.historyId)"
                               " BEGIN SELECT RAISE(ABORT, '%1'); END")
                    .arg(QString::fromLatin1(kRefusal)));
            // Opening the altered file as a separate store shows that the trigger does not stop it
            // from opening. Otherwise the scan could fail earlier and for another reason.
            ObjectStore reopened(QFileInfo(database).absolutePath(), LocalDbServices::collectionSchemas());
            await(reopened.opened());
        }
        const QStringList selection{source(QStringLiteral("a.jpg")), source(QStringLiteral("b.jpg"))};
        select(QStringLiteral("half"), selection);
        // The run ends for this reason and no other.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^scan failed: .*") +
                                                              QRegularExpression::escape(reason)));

        QVERIFY(!await(m_run->doScan()));

        // The reason raised by the trigger has to reach the user as the second line of the failure
        // message.
        verifyFailedRunKeptTheForm(QStringLiteral("half"), selection,
                                   QStringLiteral("The local store could not be written: ") + reason);
        QCOMPARE(m_controller->appState().sideMenuStackIndex, 0);
    }

    void reportsProgressWithAnEstimate() {
        // A delay of 50 ms per answer gives the estimate a measurable duration to work with.
        startService(
            QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("disease")}, 50)}});
        select(QStringLiteral("progress"), {source(QStringLiteral("a.jpg")), source(QStringLiteral("b.jpg")),
                                            source(QStringLiteral("c.jpg"))});
        QList<std::pair<qint64, bool>> seen;
        // The estimate is asked for inside the handler, because it has to be right at the moment
        // the signal is emitted and not just at the end.
        connect(m_run.get(), &ScanRun::imageHandled, this, [&](const QString&, qint64 done, qint64 total) {
            QCOMPARE(total, 3);
            seen.append({done, m_run->estimatedTimeRemaining().has_value()});
        });
        QVERIFY(await(m_run->doScan()));
        // One finished image does not yet give an estimate. From the second on there is one, and
        // it is still there when the last image is done.
        QCOMPARE(seen, (QList<std::pair<qint64, bool>>{{1, false}, {2, true}, {3, true}}));
        // The arguments are the total and the number remaining: (5 - 2) / 5 is 60 percent, and (3
        // - 1) / 3 is 66.7. A total of 0 gives 0 and not a division by zero.
        QCOMPARE(ScanRun::progressPercent(5, 2), 60.0);
        QCOMPARE(QString::number(ScanRun::progressPercent(3, 1), 'f', 1), QStringLiteral("66.7"));
        QCOMPARE(ScanRun::progressPercent(0, 0), 0.0);
    }

    // Supplies the conditions step by step: service online, a name, then a selection. Taking the
    // name away again shows that the other two are not enough.
    void readinessAndTheEmptyNameMessage() {
        QVERIFY(!ScanRun::isAllReadyForScan(*m_controller));
        // Only the state is set; no service runs in this test, so a scan that started here would
        // have nobody to answer it.
        m_controller->appState().markAIServiceOnline();
        m_controller->appState().newScanName = QStringLiteral("name");
        QVERIFY(!ScanRun::isAllReadyForScan(*m_controller));
        // Readiness depends on the selection not being empty. The path is not looked up at this
        // point.
        m_controller->updateSelectedFilesList(
            std::make_shared<QStringList>(QStringList{QStringLiteral("/x.jpg")}));
        QVERIFY(ScanRun::isAllReadyForScan(*m_controller));
        m_controller->appState().newScanName.clear();
        QVERIFY(!ScanRun::isAllReadyForScan(*m_controller));
        // With the name empty this asks for input in the default tone and starts nothing.
        m_run->checkReadyAndDoScan();
        QCOMPARE(messageTexts(), QStringList{QStringLiteral("Scan name and/or image(s) cannot be empty")});
        QCOMPARE(m_messages->at(0).at(1).value<MessageTone>(), MessageTone::Default);
        QVERIFY(!m_run->isDiagnosing());
    }

    void hostileAnnotatedPaths_data() {
        QTest::addColumn<QString>("kind");
        // Kept with the named file's bytes (an image, in each of these rows); else not scanned.
        QTest::addColumn<bool>("stored");
        // The one row in which the double reports its own copy; in the others the script names a
        // path chosen by the test.
        QTest::newRow("the service's own copy") << QStringLiteral("own") << true;
        QTest::newRow("a user's folder with other files") << QStringLiteral("userFolder") << true;
        QTest::newRow("dot-dot out of the temporary folder") << QStringLiteral("dotdot") << true;
        QTest::newRow("a link to a folder elsewhere") << QStringLiteral("link") << true;
        QTest::newRow("a relative path") << QStringLiteral("relative") << true;
        QTest::newRow("the source image itself") << QStringLiteral("source") << true;
        // From here on the path leads to nothing that can be kept: a folder, an endless device, a
        // pipe without a writer, a very large file and a missing one.
        QTest::newRow("the data folder") << QStringLiteral("dataFolder") << false;
        QTest::newRow("/dev/zero") << QStringLiteral("devzero") << false;
        QTest::newRow("a FIFO") << QStringLiteral("fifo") << false;
        QTest::newRow("a file of 300 MB") << QStringLiteral("big") << false;
        QTest::newRow("a missing file") << QStringLiteral("missing") << false;
    }

    // Whatever the service names, nothing but its own output is deleted, the run ends within its time
    // limit and does not read more than the size limit.
    void hostileAnnotatedPaths() {
        // Each kind prepares what the service will name. Everything that exists beforehand is
        // listed, the scan is run, and the list is checked again, so a deletion anywhere in it is
        // noticed.
        QFETCH(QString, kind);
        QFETCH(bool, stored);
        QTemporaryDir rootDir;
        QDir root(rootDir.path());
        for (const char* path :
             {"tmp/mine", "tmp/sub", "tmp/pipe", "outside/dd", "outside/linked", "outside/big", "cwd"}) {
            QVERIFY(root.mkpath(QString::fromLatin1(path)));
        }
        // Makes the tmp folder of this test count as the temporary folder. Places below it are
        // then where an output folder could be removed, and outside is not.
        m_run->setTemporaryFolderOverride(root.filePath(QStringLiteral("tmp")));
        const QString c = source(QStringLiteral("c.jpg"));
        QString named;
        if (kind == QLatin1String("userFolder")) {
            named = root.filePath(QStringLiteral("tmp/mine/annotated.jpg"));
            fixtures::writeJpegWithTags(named, {});
            // A second file in the folder, which would be lost if the folder were removed along
            // with the copy.
            fixtures::writeFile(root.filePath(QStringLiteral("tmp/mine/thesis.txt")), "chapter one");
        } else if (kind == QLatin1String("dotdot")) {
            fixtures::writeJpegWithTags(root.filePath(QStringLiteral("outside/dd/only.jpg")), {});
            // As text the path begins in tmp, but resolving it leads to outside/dd. The picture is
            // alone in that folder, so that a neighbouring file is not what protects it.
            named = root.path() + QStringLiteral("/tmp/sub/../../outside/dd/only.jpg");
        } else if (kind == QLatin1String("link")) {
            fixtures::writeJpegWithTags(root.filePath(QStringLiteral("outside/linked/only.jpg")), {});
            // Here the path has no dots but passes through a link, so its real place is known only
            // after the link is followed.
            QVERIFY(QFile::link(root.filePath(QStringLiteral("outside/linked")),
                                root.filePath(QStringLiteral("tmp/link"))));
            named = root.filePath(QStringLiteral("tmp/link/only.jpg"));
        } else if (kind == QLatin1String("relative")) {
            fixtures::writeJpegWithTags(root.filePath(QStringLiteral("cwd/secret.jpg")), {});
            fixtures::writeFile(root.filePath(QStringLiteral("cwd/notes.txt")), "mine");
            // A relative name depends on the current directory, which is set to cwd further down
            // for the length of the test.
            named = QStringLiteral("secret.jpg");
        } else if (kind == QLatin1String("source")) {
            named = c;
        } else if (kind == QLatin1String("dataFolder")) {
            named = m_dataDir->path();
        } else if (kind == QLatin1String("devzero")) {
            named = QStringLiteral("/dev/zero");
        } else if (kind == QLatin1String("fifo")) {
            named = root.filePath(QStringLiteral("tmp/pipe/fifo.jpg"));
            // Nothing ever writes to this pipe, so an ordinary open for reading would wait without
            // end.
            QCOMPARE(::mkfifo(QFile::encodeName(named).constData(), 0600), 0);
        } else if (kind == QLatin1String("big")) {
            named = root.filePath(QStringLiteral("outside/big/huge.jpg"));
            QFile big(named);
            // 300 << 20 bytes without content on disk. Reading them into memory would show in the
            // peak measured below.
            QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(300) << 20));
        } else if (kind == QLatin1String("missing")) {
            named = root.filePath(QStringLiteral("tmp/gone/never.jpg"));
        }
        QJsonObject plan = ai_double::image({QStringLiteral("disease")});
        if (kind != QLatin1String("own")) {
            // Without this entry the double reports the copy it made itself.
            plan.insert(QStringLiteral("imagePath"), named);
        }
        startService(scriptOf({{QStringLiteral("c.jpg"), plan}}));
        QStringList before;
        // System is needed to list the pipe and Hidden to include dot files; without these flags
        // their loss would go unnoticed.
        for (QDirIterator it(root.path(),
                             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            before.append(it.next());
        }
        // The source image, the data folder and the database are outside this root and have to
        // survive as well.
        before.append({c, m_dataDir->path(), await(m_store.openDB())->filePath()});
        const QString cwd = QDir::currentPath();
        // Changed after the service was started and before the scan, so that the run resolves the
        // relative name here.
        QDir::setCurrent(root.filePath(QStringLiteral("cwd")));
        // Restores the directory at the end of the test, even after a failed check. The relative
        // name can still be opened below because this has not happened yet.
        auto back = qScopeGuard([&] { QDir::setCurrent(cwd); });
        select(QStringLiteral("hostile"), {c});
        m_run->setRequestTimeLimit(10s);
        QSignalSpy notScanned(m_run.get(), &ScanRun::imageNotScanned);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // The peak never falls, so the difference after the scan shows how far the scan raised it.
        const long peakBefore = usage.ru_maxrss;
        QElapsedTimer clock;
        clock.start();

        const std::optional<History> scan = await(m_run->doScan());

        // The time limit given to the run is the same 10 seconds. A blocked read of the pipe or
        // the device would exceed it.
        QVERIFY(clock.elapsed() < 10000);
        getrusage(RUSAGE_SELF, &usage);
        // Linux gives ru_maxrss in KiB, so 128 * 1024 stands for 128 MiB, well below the 300 MiB
        // of the big file.
        QVERIFY2(usage.ru_maxrss - peakBefore < 128 * 1024, "the run read far more than one small image");
        // A result is expected in all rows: an unusable path costs its image but does not make the
        // run fail.
        QVERIFY(scan);
        // Work handed to the global thread pool has to be finished before the files are looked
        // for, or a late deletion would be missed.
        QThreadPool::globalInstance()->waitForDone();
        for (const QString& path : before) {
            // exists() follows a link and is false when its target is gone, so the link itself is
            // asked for too.
            QVERIFY2(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), qPrintable(path));
        }
        QCOMPARE(bool(scan->id), stored);
        if (stored) {
            const QList<Image> images = storedImages(*scan->id);
            QCOMPARE(images.size(), 1);
            // The double's own copy is removed after the run and cannot be compared. In the other
            // rows the named file is still there and must equal the stored picture.
            QFile file(kind == QLatin1String("own") ? QString() : named);
            if (kind != QLatin1String("own")) {
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(images.first().scanImage, file.readAll());
            }
            QVERIFY(notScanned.isEmpty());
        } else {
            QCOMPARE(notScanned.size(), 1);
            // The reason has to contain the path, so the user can see what the service pointed to.
            QVERIFY2(notScanned.at(0).at(1).toString().contains(named),
                     qPrintable(notScanned.at(0).at(1).toString()));
            QCOMPARE(storedImageCount(), 0);
        }
        if (kind == QLatin1String("own")) {
            QVERIFY(messageTexts().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(m_double->outputFolders().isEmpty(), 10000);
        } else {
            // The notice about copies left behind appears in all rows but the first. A summary
            // line precedes it only when the image was not stored.
            const QString summary =
                stored ? QString() : QStringLiteral("1 Not Scanned, 0 Scanned With No Conditions\n");
            QCOMPARE(messageTexts(), QStringList{summary + ScanRun::leftCopiesNotice});
        }
    }

    void removalRuleGuardsItsPlaces_data() {
        QTest::addColumn<QString>("file");
        // The service folder, relative to the fixture's root ("" for the root itself).
        QTest::addColumn<QString>("serviceFolder");
        // When the request was sent, from the moment the fixture's folders were made.
        QTest::addColumn<int>("requestAfterSeconds");
        QTest::addColumn<bool>("removable");
        const QString service = QStringLiteral("service");
        // Folders made during the request: only the place decides.
        QTest::newRow("alone inside the service folder")
            << QStringLiteral("service/runs/p1/a.jpg") << service << -60 << true;
        QTest::newRow("alone inside temp") << QStringLiteral("temp/out/a.jpg") << service << -60 << true;
        // The folder that would be removed with this file is the service folder itself, so it has
        // to stay.
        QTest::newRow("in the service folder itself")
            << QStringLiteral("service/a.jpg") << service << -60 << false;
        QTest::newRow("in temp itself") << QStringLiteral("temp/a.jpg") << service << -60 << false;
        // temp/two also holds b.jpg, which would disappear with the folder.
        QTest::newRow("beside another file") << QStringLiteral("temp/two/a.jpg") << service << -60 << false;
        QTest::newRow("outside both") << QStringLiteral("elsewhere/out/a.jpg") << service << -60 << false;
        QTest::newRow("a source image's folder")
            << QStringLiteral("temp/sources/a.jpg") << service << -60 << false;
        QTest::newRow("the data folder") << QStringLiteral("temp/data/a.jpg") << service << -60 << false;
        QTest::newRow("home") << QStringLiteral("temp/home/a.jpg") << service << -60 << false;
        QTest::newRow("documents") << QStringLiteral("temp/docs/a.jpg") << service << -60 << false;
        // The only entry in temp/link is a link, which is not a file the service wrote there.
        QTest::newRow("a link to a file") << QStringLiteral("temp/link/a.jpg") << service << -60 << false;
        // The path given is the folder and not a file in it.
        QTest::newRow("a folder") << QStringLiteral("temp/out") << service << -60 << false;
        QTest::newRow("missing") << QStringLiteral("service/none/a.jpg") << service << -60 << false;
        // The folder was there before the request: whatever the place, it is not the service's.
        QTest::newRow("cd ~: the thesis in its folder of Documents")
            << QStringLiteral("temp/home/Documents/thesis/thesis.docx") << QStringLiteral("temp/home") << 60
            << false;
        QTest::newRow("cd ~: a lone photograph in a folder of Pictures")
            << QStringLiteral("temp/home/Pictures/holiday/beach.jpg") << QStringLiteral("temp/home") << 60
            << false;
        // The service folder is the root of the fixture here, so the place allows every path in it
        // and the time alone forbids the removal.
        QTest::newRow("cd /: a lone file anywhere")
            << QStringLiteral("elsewhere/out/a.jpg") << QString() << 60 << false;
        QTest::newRow("cd ~/Documents: a lone letter")
            << QStringLiteral("temp/docs/letters/a.jpg") << QStringLiteral("temp/docs") << 60 << false;
        QTest::newRow("a lone file in a folder under temp")
            << QStringLiteral("temp/project/report.pdf") << service << 60 << false;
        QTest::newRow("another program's folder under temp")
            << QStringLiteral("temp/app-1000/state.png") << service << 60 << false;
        QTest::newRow("a folder of the data folder, under temp")
            << QStringLiteral("temp/data/exports/a.jpg") << service << 60 << false;
        QTest::newRow("the service's own model folder")
            << QStringLiteral("service/models/model.onnx") << service << 60 << false;
        // The same path as in the first row. Only the time of the request differs, and that turns
        // the answer around.
        QTest::newRow("the service's output of an earlier run")
            << QStringLiteral("service/runs/p1/a.jpg") << service << 60 << false;
        // File system clocks are coarse: a birth just before the request still counts as after it.
        QTest::newRow("made just before the request")
            << QStringLiteral("service/runs/p1/a.jpg") << service << 1 << true;
    }

    // Builds the full tree for each row, so a row differs from the others just in the file asked
    // about, the service folder and the time of the request.
    void removalRuleGuardsItsPlaces() {
        QFETCH(QString, file);
        QFETCH(QString, serviceFolder);
        QFETCH(int, requestAfterSeconds);
        QFETCH(bool, removable);
        QTemporaryDir rootDir;
        QDir dir(rootDir.path());
        // Taken before the first folder is made, so no folder of the fixture is older than this
        // moment.
        const QDateTime made = QDateTime::currentDateTimeUtc();
        for (const char* path :
             {"service/runs/p1/a.jpg", "service/a.jpg", "temp/out/a.jpg", "temp/a.jpg", "temp/two/a.jpg",
              "temp/two/b.jpg", "elsewhere/out/a.jpg", "temp/sources/a.jpg", "temp/data/a.jpg",
              "temp/home/a.jpg", "temp/docs/a.jpg", "temp/home/Documents/thesis/thesis.docx",
              "temp/home/Pictures/holiday/beach.jpg", "temp/docs/letters/a.jpg", "temp/project/report.pdf",
              "temp/app-1000/state.png", "temp/data/exports/a.jpg", "service/models/model.onnx"}) {
            // The parent folders are made first, since writing a file does not create them.
            QVERIFY(dir.mkpath(QFileInfo(dir.filePath(QString::fromLatin1(path))).path()));
            fixtures::writeFile(dir.filePath(QString::fromLatin1(path)), "x");
        }
        // The link gets a folder of its own, so that no other entry in it explains why it is kept.
        QVERIFY(dir.mkpath(QStringLiteral("temp/link")));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere/out/a.jpg")),
                            dir.filePath(QStringLiteral("temp/link/a.jpg"))));
        // In order: the service folder, the temporary folder, the data folder, home, documents and
        // the source images. The last four lie below temp, where the place alone would permit a
        // removal.
        ScanRun::Places places{serviceFolder.isEmpty() ? dir.path() : dir.filePath(serviceFolder),
                               dir.filePath(QStringLiteral("temp")),
                               dir.filePath(QStringLiteral("temp/data")),
                               dir.filePath(QStringLiteral("temp/home")),
                               dir.filePath(QStringLiteral("temp/docs")),
                               {dir.filePath(QStringLiteral("temp/sources/a.jpg"))}};
        // With -60 the request began a minute before the folders were made, so they can be its
        // output. With 60 they are about a minute older than the request. With 1 they are older by
        // a second at most, which is within the tolerance.
        const QDateTime requestStart = made.addSecs(requestAfterSeconds);
        QCOMPARE(ScanRun::isRemovableAnnotation(dir.filePath(file), places, requestStart), removable);
        // A data folder or a source image below the candidate guards it as an ancestor.
        places.dataFolder = dir.filePath(QStringLiteral("temp/out/deeper"));
        // Made only after the check above, because the row for temp/out counts on a.jpg being
        // alone there.
        QVERIFY(dir.mkpath(QStringLiteral("temp/out/deeper")));
        QVERIFY(!ScanRun::isRemovableAnnotation(dir.filePath(QStringLiteral("temp/out/a.jpg")), places,
                                                made.addSecs(-60)));
    }

    // Another program holds the write lock: the run stops before the service sees any image.
    void storeThatTakesNoWriteStopsBeforeSending() {
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})}}));
        const QString database = await(m_store.openDB())->filePath();
        support::WriteLockHolder holder(m_python, database);
        // The lock has to be held before the scan starts; otherwise the run could write before the
        // other program gets it.
        QVERIFY(holder.waitUntilHeld());
        const QStringList selection{source(QStringLiteral("a.jpg"))};
        select(QStringLiteral("locked"), selection);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^scan not started")));

        QVERIFY(!await(m_run->doScan()));

        // One message that says the scan did not start, and not the sentence about the AI service
        // that other failures get.
        QCOMPARE(m_messages->size(), 1);
        const QString message = m_messages->at(0).at(0).toString();
        QVERIFY2(message.startsWith(QStringLiteral("Scan not started: the local store cannot be written")) &&
                     message.contains(QStringLiteral("locked")),
                 qPrintable(message));
        QCOMPARE(m_messages->at(0).at(1).value<MessageTone>(), MessageTone::Failure);
        // No request was logged, so the service did no work whose result could not have been
        // stored.
        QVERIFY(m_double->requests(QStringLiteral("diagnose")).isEmpty());
        QVERIFY(!m_run->isDiagnosing());
        QCOMPARE(*m_controller->selectedFilesList(), selection);
        // Released before the count, so that the lock cannot hold up the read.
        holder.release();
        QCOMPARE(storedImageCount(), 0);
    }

    // The size limit is a setting: below the copy's size, the image is not scanned and nothing is stored.
    void annotatedFileLimitComesFromTheSetting() {
        // Settings are stored as text, and this one has to be there before the run starts.
        await(m_store.addSetting(
            Settings{std::nullopt, QString(ScanRun::annotatedFileLimitKey), QStringLiteral("64")}));
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})}}));
        select(QStringLiteral("limit"), {source(QStringLiteral("a.jpg"))});
        QSignalSpy notScanned(m_run.get(), &ScanRun::imageNotScanned);
        const std::optional<History> scan = await(m_run->doScan());
        // A result without an id: the run finished, but its only image was left out and no scan
        // was written.
        QVERIFY(scan && !scan->id);
        QCOMPARE(notScanned.size(), 1);
        // The reason has to name the limit, since a file that cannot be read for other causes ends
        // up in the same signal.
        QVERIFY2(notScanned.at(0).at(1).toString().contains(QStringLiteral("more than the limit")),
                 qPrintable(notScanned.at(0).at(1).toString()));
        QCOMPARE(storedImageCount(), 0);
    }

    void storingReportsEachImage() {
        startService(QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("disease")})}});
        select(QStringLiteral("storing"), {source(QStringLiteral("a.jpg")), source(QStringLiteral("b.jpg")),
                                           source(QStringLiteral("c.jpg"))});
        QList<std::pair<qint64, qint64>> seen;
        connect(m_run.get(), &ScanRun::storing, this, [&](qint64 stored, qint64 total) {
            // Asked inside the handler, so the getter and the signal have to agree at the moment
            // of emission.
            QCOMPARE(m_run->storingProgress(), (std::optional<std::pair<qint64, qint64>>{{stored, total}}));
            seen.append({stored, total});
        });
        QVERIFY(await(m_run->doScan()));
        // The first signal comes before an image is stored, so three images give four signals,
        // from 0 to 3.
        QCOMPARE(seen, (QList<std::pair<qint64, qint64>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
        // Once the run is over there is no progress left to show, not a remaining 3 of 3.
        QVERIFY(!m_run->storingProgress());
    }

    void runDeletedInTheMiddleLeavesTheStoreWhole_data() {
        QTest::addColumn<bool>("whileStoring"); // else on the last image handled, before storing
        QTest::newRow("on the last image handled") << false;
        QTest::newRow("while storing") << true;
    }

    // Destroys the run from within a handler of its own signal, at one of two moments. Before
    // storing, nothing may be written; once storing has begun, the transaction completes with the
    // scan and both images. A scan with one image must not be possible in either case.
    void runDeletedInTheMiddleLeavesTheStoreWhole() {
        QFETCH(bool, whileStoring);
        startService(QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("insect")})}});
        select(QStringLiteral("gone"), {source(QStringLiteral("a.jpg")), source(QStringLiteral("b.jpg"))});
        if (whileStoring) {
            connect(m_run.get(), &ScanRun::storing, this, [this](qint64 stored, qint64) {
                // One of the two images is stored at this point, so the write is in the middle of
                // its work.
                if (stored == 1) {
                    m_run.reset();
                }
            });
        } else {
            connect(m_run.get(), &ScanRun::imageHandled, this,
                    [this](const QString&, qint64 done, qint64 total) {
                        // The last image has been answered, but storing has not begun.
                        if (done == total) {
                            m_run.reset();
                        }
                    });
        }
        // The task is held apart from the run, so it can still be awaited when the run no longer
        // exists.
        QCoro::Task<std::optional<History>> task = m_run->doScan();
        // The spy listens to the run and is not needed here, so it is released before the run
        // goes.
        m_messages.reset();
        const std::optional<History> result = await(std::move(task));

        QVERIFY(!m_run);
        // Even when the scan was stored, a deleted run gives no result to its caller.
        QVERIFY(!result);
        // Let a transaction still running on the store's thread end.
        QTRY_VERIFY_WITH_TIMEOUT(storedImageCount() == (whileStoring ? 2 : 0), 10000);
        const QList<History> scans = storedScans();
        QCOMPARE(scans.size(), whileStoring ? 1 : 0);
        if (whileStoring) {
            // Each image has one insect, so a total of 2 shows that the scan record counts both
            // images.
            QCOMPARE(scans.first().totalPest, 2);
        }
    }
};

// The scans need an event loop for signals, timers and replies but no windows, so a
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestScanRun)
#include "tst_scan_run.moc"
