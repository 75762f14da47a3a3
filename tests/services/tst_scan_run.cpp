#include "Controllers/MainController.h"
#include "Utils/tst_helpers_fixtures.h"
#include "services/AIServiceHost.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/ScanRun.h"
#include "services/SqliteConnection.h"
#include "services/StoreSession.h"
#include "services/StoreTestSupport.h"
#include "services/tst_ai_double_settings.h"
#include "services/tst_ai_service_host_double.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using store_test::await;

namespace {

// What the trigger put into the store answers when it refuses an image.
constexpr const char* kRefusal = "image write refused";

QJsonObject scriptOf(const QJsonObject& images) {
    return QJsonObject{{QStringLiteral("images"), images}};
}

} // namespace

// Scan runs against the Flask double, which the AI service host starts, and a real SQLite store.
class TestScanRun : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dataDir;
    QString m_python;
    std::unique_ptr<ai_double::Double> m_double;
    std::unique_ptr<QTemporaryDir> m_sources;
    std::unique_ptr<MainController> m_controller;
    std::unique_ptr<AIServiceHost> m_host;
    std::unique_ptr<ScanRun> m_run;
    std::unique_ptr<QSignalSpy> m_messages;
    qint64 m_pid = 0;
    LocalDbServices m_store;

    void startService(const QJsonObject& script) {
        m_double->setScript(script);
        QSignalSpy started(m_host.get(), &AIServiceHost::processStarted);
        m_host->setPollPeriod(50ms);
        m_host->startAIService();
        m_host->startPollingAIService();
        QVERIFY(started.wait(20000));
        m_pid = started.at(0).at(0).toLongLong();
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->appState().isAIServiceOnline(), 20000);
    }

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
        if (!date.empty()) {
            tags = fixtures::withDate(tags, date);
        }
        fixtures::writeJpegWithTags(path, tags);
        return path;
    }

    void select(const QString& name, const QStringList& paths) {
        m_controller->appState().newScanName = name;
        m_controller->updateSelectedFilesList(std::make_shared<QStringList>(paths));
    }

    QList<History> storedScans() { return await(m_store.getAllHistory()); }
    QList<Image> storedImages(qint64 historyId) { return await(m_store.getImagesForHistory(historyId)); }
    int storedImageCount() {
        std::shared_ptr<ObjectStore> db = await(m_store.openDB());
        return await(db->read([](StoreSession& session) { return int(session.findAll<Image>().size()); }));
    }

    QStringList messageTexts() const {
        QStringList texts;
        for (const QList<QVariant>& message : *m_messages) {
            texts.append(message.at(0).toString());
        }
        return texts;
    }

    // A failed run: one red message, nothing stored, not running, and the form's name and selection kept.
    void verifyFailedRunKeptTheForm(const QString& name, const QStringList& selection) {
        QCOMPARE(
            messageTexts(),
            QStringList{QStringLiteral(
                "Scan failed due to inability to reach AI service. Restart the application and try again")});
        QCOMPARE(m_messages->at(0).at(1).value<MessageTone>(), MessageTone::Failure);
        QVERIFY(storedScans().isEmpty());
        QCOMPARE(storedImageCount(), 0);
        QVERIFY(!m_run->isDiagnosing());
        QCOMPARE(m_controller->appState().newScanName, name);
        QCOMPARE(*m_controller->selectedFilesList(), selection);
    }

    static QByteArray annotatedBytesOf(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll() + "\n#annotated-by-ai-double\n";
    }

private Q_SLOTS:
    void initTestCase() {
        m_python = ai_double::python();
        if (m_python.isEmpty()) {
            QSKIP("No Python with Flask on this machine");
        }
        m_dataDir = store_test::freshDirectory();
        qputenv("VERDALIS_DATA_DIR", m_dataDir->path().toUtf8());
    }

    void init() {
        m_double = std::make_unique<ai_double::Double>();
        m_sources = std::make_unique<QTemporaryDir>();
        QVERIFY(m_double->isValid() && m_sources->isValid());
        std::shared_ptr<ObjectStore> db = await(m_store.openDB());
        await(db->write([](StoreSession& session) {
            session.deleteAll<Settings>();
            session.deleteAll<History>();
            session.deleteAll<Image>();
        }));
        await(ai_double::pointSettingsAt(m_store, *m_double, m_python));
        m_controller = std::make_unique<MainController>();
        m_host = std::make_unique<AIServiceHost>(*m_controller);
        m_run = std::make_unique<ScanRun>(*m_controller);
        m_messages = std::make_unique<QSignalSpy>(m_run.get(), &ScanRun::messageRequested);
        m_pid = 0;
    }

    void cleanup() {
        stopService();
        m_messages.reset();
        m_run.reset();
        m_host.reset();
        m_controller.reset();
        m_sources.reset();
        m_double.reset();
    }

    void threeImageMix() {
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("abiotic")})},
                               {QStringLiteral("b.jpg"), ai_double::image({})},
                               {QStringLiteral("c.jpg"),
                                ai_double::image({QStringLiteral("abiotic"), QStringLiteral("insect")})}}));
        const QString c = source(QStringLiteral("c.jpg"));
        select(QStringLiteral("North block"),
               {source(QStringLiteral("a.jpg"), false), source(QStringLiteral("b.jpg")), c});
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
        QCOMPARE(image.latCoordinates, 5.655738888888889);
        QCOMPARE(image.longCoordinates, -0.1582375);
        QCOMPARE(image.imageDate, QStringLiteral("NA"));
        QCOMPARE(image.scanImage, annotatedBytesOf(c));

        QCOMPARE(messageTexts(), QStringList{QStringLiteral("1 Not Scanned, 1 Scanned With No Conditions")});
        QCOMPARE(m_messages->at(0).at(1).value<MessageTone>(), MessageTone::Default);
        QCOMPARE(cleared.size(), 1);
        QVERIFY(!m_run->isDiagnosing());
        QCOMPARE(m_run->totalFailedImageScans(), 0);
        QCOMPARE(m_run->totalCleanImageScans(), 0);
        QVERIFY(m_controller->selectedFilesList()->isEmpty());
        QVERIFY(m_controller->appState().newScanName.isEmpty());
        QCOMPARE(m_controller->appState().sideMenuStackIndex, 1);
        QCOMPARE(m_controller->appState().historyStackIndex, 1);
        QCOMPARE(m_controller->appState().selectedHistory, scan);

        // Every annotated folder, of kept and dropped images, goes soon after.
        QCOMPARE(m_double->requests(QStringLiteral("diagnose")).size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(m_double->outputFolders().isEmpty(), 10000);
    }

    void summaryOnlyForImagesWithoutPosition_data() {
        QTest::addColumn<bool>("secondHasConditions");
        QTest::newRow("all kept") << true;
        QTest::newRow("dropped only for no conditions") << false;
    }

    void summaryOnlyForImagesWithoutPosition() {
        QFETCH(bool, secondHasConditions);
        const QStringList second =
            secondHasConditions ? QStringList{QStringLiteral("disease")} : QStringList{};
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})},
                               {QStringLiteral("b.jpg"), ai_double::image(second)}}));
        select(QStringLiteral("scan"), {source(QStringLiteral("a.jpg")), source(QStringLiteral("b.jpg"))});
        QVERIFY(await(m_run->doScan()));
        QVERIFY(m_messages->isEmpty());
        QCOMPARE(storedImageCount(), secondHasConditions ? 2 : 1);
    }

    void everyImageCarriesTheLastImagesDate_data() {
        QTest::addColumn<QString>("lastDate");
        QTest::newRow("last dated") << QStringLiteral("2024:03:09 11:12:13");
        QTest::newRow("last without date") << QString();
    }

    void everyImageCarriesTheLastImagesDate() {
        QFETCH(QString, lastDate);
        startService(QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("insect")})}});
        select(QStringLiteral("dates"), {source(QStringLiteral("a.jpg"), true, "2020:01:01 00:00:01"),
                                         source(QStringLiteral("b.jpg"), true, "2022:02:02 02:02:02"),
                                         source(QStringLiteral("c.jpg"), true, lastDate.toStdString())});
        const std::optional<History> scan = await(m_run->doScan());
        QVERIFY(scan && scan->id);
        const QList<Image> images = storedImages(*scan->id);
        QCOMPARE(images.size(), 3);
        for (const Image& image : images) {
            QCOMPARE(image.imageDate, lastDate.isEmpty() ? QStringLiteral("NA") : lastDate);
        }
    }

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
        const Image image = storedImages(*scan->id).value(0);
        QCOMPARE(image.conditionsCount, 4);
        QVERIFY(image.isAbiotic);
        QVERIFY(image.isDiseased);
        QVERIFY(!image.isPest);
    }

    void failedRunKeepsTheFormAndStoresNothing_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("service stopped") << QStringLiteral("stopped");
        for (const char* kind :
             {"notJson", "noConditions", "noImagePath", "conditionsNotText", "conditionsNotJson"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
        QTest::newRow("no answer in time") << QStringLiteral("slow");
        QTest::newRow("condition not an object") << QStringLiteral("badCondition");
    }

    void failedRunKeepsTheFormAndStoresNothing() {
        QFETCH(QString, failure);
        QJsonObject bad = ai_double::image({QStringLiteral("disease")});
        if (failure == QLatin1String("slow")) {
            bad = ai_double::image({QStringLiteral("disease")}, 3000);
            m_run->setRequestTimeLimit(500ms);
        } else if (failure == QLatin1String("badCondition")) {
            bad.insert(QStringLiteral("malformed"), QStringLiteral("conditionNotObject"));
        } else if (failure != QLatin1String("stopped")) {
            bad.insert(QStringLiteral("malformed"), failure);
        }
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({})},
                               {QStringLiteral("b.jpg"), ai_double::image({QStringLiteral("disease")})},
                               {QStringLiteral("bad.jpg"), bad}}));
        if (failure == QLatin1String("stopped")) {
            stopService();
        }
        const QStringList selection{source(QStringLiteral("a.jpg"), false), source(QStringLiteral("b.jpg")),
                                    source(QStringLiteral("bad.jpg"))};
        select(QStringLiteral("kept name"), selection);

        QVERIFY(!await(m_run->doScan()));

        verifyFailedRunKeptTheForm(QStringLiteral("kept name"), selection);
        QCOMPARE(m_run->totalFailedImageScans(), 0);
        QCOMPARE(m_run->totalCleanImageScans(), 0);
        QCOMPARE(m_controller->appState().sideMenuStackIndex, 0);
    }

    void failedRunThenSuccessfulRun() {
        QJsonObject bad = ai_double::image({});
        bad.insert(QStringLiteral("malformed"), QStringLiteral("notJson"));
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})},
                               {QStringLiteral("bad.jpg"), bad},
                               {QStringLiteral("c.jpg"), ai_double::image({QStringLiteral("disease")})}}));
        select(QStringLiteral("first"),
               {source(QStringLiteral("a.jpg"), false), source(QStringLiteral("bad.jpg"))});
        QVERIFY(!await(m_run->doScan()));
        m_messages->clear();
        select(QStringLiteral("second"),
               {source(QStringLiteral("a.jpg"), false), source(QStringLiteral("c.jpg"))});
        QVERIFY(await(m_run->doScan()));
        QCOMPARE(messageTexts(), QStringList{QStringLiteral("1 Not Scanned, 0 Scanned With No Conditions")});
        QCOMPARE(storedScans().size(), 1);
    }

    void foldersOutsideTheAllowedPlacesStay() {
        // One folder outside the service folder and the temporary folder, and one that holds a source.
        QTemporaryDir outsideDir(QStringLiteral(VERDALIS_BINARY_DIR "/testdata/outside-XXXXXX"));
        QTemporaryDir* outside = &outsideDir;
        QVERIFY(!QFileInfo(outside->path())
                     .canonicalFilePath()
                     .startsWith(QDir(QDir::tempPath()).canonicalPath()));
        const QString outsideFile = QDir(outside->path()).filePath(QStringLiteral("named.jpg"));
        fixtures::writeFile(outsideFile, "annotated elsewhere");
        const QString shared = source(QStringLiteral("shared.jpg"));
        QJsonObject named = ai_double::image({QStringLiteral("disease")});
        named.insert(QStringLiteral("imagePath"), outsideFile);
        QJsonObject itself = ai_double::image({QStringLiteral("disease")});
        itself.insert(QStringLiteral("imagePath"), shared);
        startService(scriptOf({{QStringLiteral("named.jpg"), named},
                               {QStringLiteral("shared.jpg"), itself},
                               {QStringLiteral("own.jpg"), ai_double::image({QStringLiteral("disease")})}}));
        select(QStringLiteral("places"),
               {source(QStringLiteral("named.jpg")), shared, source(QStringLiteral("own.jpg"))});

        QVERIFY(await(m_run->doScan()));

        QTRY_VERIFY_WITH_TIMEOUT(m_double->outputFolders().isEmpty(), 10000);
        QVERIFY(QFile::exists(outsideFile));
        QVERIFY(QFile::exists(shared));
        QVERIFY(QDir(m_sources->path()).exists());
        QCOMPARE(storedImageCount(), 3);
    }

    void storingFailureLeavesNoScan_data() {
        QTest::addColumn<bool>("storeRefuses"); // else the second annotated file is missing
        QTest::addColumn<QString>("reason");
        QTest::newRow("annotated file missing") << false << QStringLiteral("Cannot read the annotated image");
        QTest::newRow("store refuses the second image") << true << QString::fromLatin1(kRefusal);
    }

    // Both rows fail at the second image, after the scan record and the first image are stored: the
    // trigger refuses only an image whose scan and a sibling are already there, and the warning checked
    // below shows that it did refuse.
    void storingFailureLeavesNoScan() {
        QFETCH(bool, storeRefuses);
        QFETCH(QString, reason);
        QJsonObject second = ai_double::image({QStringLiteral("insect")});
        if (!storeRefuses) {
            second.insert(QStringLiteral("imagePath"),
                          m_sources->filePath(QStringLiteral("gone/never-written.jpg")));
        }
        startService(scriptOf({{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})},
                               {QStringLiteral("b.jpg"), second}}));
        const QString database = await(m_store.openDB())->filePath();
        auto dropTrigger = qScopeGuard([&] {
            SqliteConnection(database).exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_second_image"));
        });
        if (storeRefuses) {
            // Added by another connection, as another program could; the store's open and schema checks
            // still take the file with it.
            SqliteConnection(database).exec(
                QStringLiteral("CREATE TRIGGER refuse_second_image BEFORE INSERT ON \"Image\""
                               " WHEN EXISTS (SELECT 1 FROM \"History\" WHERE id = NEW.historyId)"
                               " AND EXISTS (SELECT 1 FROM \"Image\" WHERE historyId = NEW.historyId)"
                               " BEGIN SELECT RAISE(ABORT, '%1'); END")
                    .arg(QString::fromLatin1(kRefusal)));
            ObjectStore reopened(QFileInfo(database).absolutePath(), LocalDbServices::collectionSchemas());
            await(reopened.opened());
        }
        const QStringList selection{source(QStringLiteral("a.jpg")), source(QStringLiteral("b.jpg"))};
        select(QStringLiteral("half"), selection);
        // The run ends for this reason and no other.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^scan failed: .*") +
                                                              QRegularExpression::escape(reason)));

        QVERIFY(!await(m_run->doScan()));

        verifyFailedRunKeptTheForm(QStringLiteral("half"), selection);
        QCOMPARE(m_controller->appState().sideMenuStackIndex, 0);
    }

    void reportsProgressWithAnEstimate() {
        startService(
            QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("disease")}, 50)}});
        select(QStringLiteral("progress"), {source(QStringLiteral("a.jpg")), source(QStringLiteral("b.jpg")),
                                            source(QStringLiteral("c.jpg"))});
        QList<std::pair<qint64, bool>> seen;
        connect(m_run.get(), &ScanRun::imageHandled, this, [&](const QString&, qint64 done, qint64 total) {
            QCOMPARE(total, 3);
            seen.append({done, m_run->estimatedTimeRemaining().has_value()});
        });
        QVERIFY(await(m_run->doScan()));
        QCOMPARE(seen, (QList<std::pair<qint64, bool>>{{1, false}, {2, true}, {3, true}}));
        QCOMPARE(ScanRun::progressPercent(5, 2), 60.0);
        QCOMPARE(QString::number(ScanRun::progressPercent(3, 1), 'f', 1), QStringLiteral("66.7"));
        QCOMPARE(ScanRun::progressPercent(0, 0), 0.0);
    }

    void readinessAndTheEmptyNameMessage() {
        QVERIFY(!ScanRun::isAllReadyForScan(*m_controller));
        m_controller->appState().markAIServiceOnline();
        m_controller->appState().newScanName = QStringLiteral("name");
        QVERIFY(!ScanRun::isAllReadyForScan(*m_controller));
        m_controller->updateSelectedFilesList(
            std::make_shared<QStringList>(QStringList{QStringLiteral("/x.jpg")}));
        QVERIFY(ScanRun::isAllReadyForScan(*m_controller));
        m_controller->appState().newScanName.clear();
        QVERIFY(!ScanRun::isAllReadyForScan(*m_controller));
        m_run->checkReadyAndDoScan();
        QCOMPARE(messageTexts(), QStringList{QStringLiteral("Scan name and/or image(s) cannot be empty")});
        QCOMPARE(m_messages->at(0).at(1).value<MessageTone>(), MessageTone::Default);
        QVERIFY(!m_run->isDiagnosing());
    }

    void removableFolderRule_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("removable");
        QTest::newRow("inside the service folder") << QStringLiteral("service/runs/predict") << true;
        QTest::newRow("inside temp") << QStringLiteral("temp/out") << true;
        QTest::newRow("the service folder itself") << QStringLiteral("service") << false;
        QTest::newRow("temp itself") << QStringLiteral("temp") << false;
        QTest::newRow("outside both") << QStringLiteral("elsewhere/out") << false;
        QTest::newRow("dot-dot out of the service folder")
            << QStringLiteral("service/../elsewhere/out") << false;
        QTest::newRow("holds a source image") << QStringLiteral("temp/sources") << false;
        QTest::newRow("missing") << QStringLiteral("service/none") << false;
    }

    void removableFolderRule() {
        QFETCH(QString, folder);
        QFETCH(bool, removable);
        QTemporaryDir root;
        QDir dir(root.path());
        for (const char* path :
             {"service/runs/predict", "temp/out", "temp/sources", "temp/app/service", "elsewhere/out"}) {
            QVERIFY(dir.mkpath(QString::fromLatin1(path)));
        }
        fixtures::writeFile(dir.filePath(QStringLiteral("temp/sources/a.jpg")), "x");
        const QStringList sources{dir.filePath(QStringLiteral("temp/sources/a.jpg"))};
        QCOMPARE(ScanRun::isRemovableAnnotationFolder(
                     dir.filePath(folder), dir.filePath(QStringLiteral("service")),
                     dir.filePath(QStringLiteral("temp")), sources, QString()),
                 removable);
        // A service folder inside temp cannot be removed through temp either.
        QVERIFY(!ScanRun::isRemovableAnnotationFolder(dir.filePath(QStringLiteral("temp/app")),
                                                      dir.filePath(QStringLiteral("temp/app/service")),
                                                      dir.filePath(QStringLiteral("temp")), {}, QString()));
    }
};

QTEST_GUILESS_MAIN(TestScanRun)
#include "tst_scan_run.moc"
