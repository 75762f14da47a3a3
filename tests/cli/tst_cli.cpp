#include "Utils/tst_helpers_fixtures.h"
#include "platform/core/LocalFileName.h"
#include "services/AIServiceSettings.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/ai_services.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <filesystem>

using support::await;

namespace {

struct Run {
    int exitCode = -1;
    QList<QByteArray> out;
    QByteArray err;
};

} // namespace

// The verdalis program run as a process against the Flask double and the store it shares.
class TestCli : public ai_double::DoubleTest {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_images;

    // The store and the double's script of this test; no recorded pythonCommand, so "python3" is
    // taken, and Debian's has Flask.
    QProcessEnvironment programEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), m_dataDir->path());
        environment.insert(QStringLiteral("VERDALIS_AI_DOUBLE_SCRIPT"), m_double->scriptPath());
        environment.insert(QStringLiteral("PATH"),
                           QStringLiteral("/usr/bin:") + environment.value(QStringLiteral("PATH")));
        return environment;
    }

    Run verdalis(const QStringList& arguments) {
        return runProgram(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"), arguments);
    }

    Run runProgram(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(programEnvironment());
        process.start(program, arguments);
        Run run;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.out = process.readAllStandardOutput().split('\n');
        if (!run.out.isEmpty() && run.out.last().isEmpty()) {
            run.out.removeLast();
        }
        run.err = process.readAllStandardError();
        return run;
    }

    QString image(const QString& relativePath, bool hasGps) {
        const QString path = m_images->filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        fixtures::writeJpegWithTags(path, hasGps ? fixtures::accraTags() : fixtures::ExifTags{});
        return path;
    }

    bool answers() {
        try {
            await(getData(m_double->address(), std::chrono::seconds(1)));
            return true;
        } catch (const AppError&) {
            return false;
        }
    }

    static QJsonObject json(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }

private Q_SLOTS:
    void initTestCase() {
        if (ai_double::prepare(m_dataDir) != QLatin1String("/usr/bin/python3")) {
            QSKIP("No Debian Python with Flask on this machine");
        }
        QVERIFY(QFile::exists(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis")));
        m_double = std::make_unique<ai_double::Double>();
        LocalDbServices store;
        await(store.addSetting(
            Settings{std::nullopt, QString(AIServiceSettings::addressKey), m_double->address().toString()}));
        m_images = std::make_unique<QTemporaryDir>();
    }

    void scanStartsTheServiceStoresAndPrints() {
        m_double->setScript(QJsonObject{
            {QStringLiteral("images"),
             QJsonObject{{QStringLiteral("a.jpg"), ai_double::image({QStringLiteral("disease")})},
                         {QStringLiteral("b.jpg"), ai_double::image({QStringLiteral("disease")})},
                         {QStringLiteral("d.JPG"), ai_double::image({QStringLiteral("insect")})}}}});
        image(QStringLiteral("field/a.jpg"), true);
        image(QStringLiteral("field/b.jpg"), false);
        image(QStringLiteral("field/sub/c.jpg"), true);
        fixtures::writeFile(m_images->filePath(QStringLiteral("field/notes.txt")), "not an image");
        const QString d = image(QStringLiteral("d.JPG"), true);

        const Run run = verdalis({QStringLiteral("scan"), QStringLiteral("--name"),
                                  QStringLiteral("Block \"7\""), QStringLiteral("--service-dir"),
                                  m_double->folder(), m_images->filePath(QStringLiteral("field")), d});

        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.out.size(), 2);
        QCOMPARE(run.out.at(0), QByteArray("1 Not Scanned, 0 Scanned With No Conditions"));
        QVERIFY(run.out.at(1).startsWith("{\"id\":"));
        const QJsonObject printed = json(run.out.at(1));
        QCOMPARE(printed.value(QLatin1String("scanName")).toString(), QStringLiteral("Block \"7\""));
        QCOMPARE(printed.value(QLatin1String("totalConditions")).toInt(), 2);
        QCOMPARE(printed.value(QLatin1String("totalDiseased")).toInt(), 1);
        QCOMPARE(printed.value(QLatin1String("totalPest")).toInt(), 1);
        QCOMPARE(printed.value(QLatin1String("totalAbiotic")).toInt(), 0);
        QVERIFY(run.err.contains("[3/3]"));
        QVERIFY(run.err.contains("server is online"));
        // The service it started has been stopped.
        QVERIFY(!answers());
        QCOMPARE(m_double->requests(QStringLiteral("diagnose")).size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(m_double->outputFolders().isEmpty(), 10000);

        LocalDbServices store;
        const QList<History> scans = await(store.getAllHistory());
        QCOMPARE(scans.size(), 1);
        QCOMPARE(qint64(printed.value(QLatin1String("id")).toInteger()), *scans.first().id);
        QCOMPARE(await(store.getImagesForHistory(*scans.first().id)).size(), 2);
    }

    void listPrintsNewestFirstAndFilters() {
        const Run before = verdalis({QStringLiteral("list")});
        QCOMPARE(before.exitCode, 0);
        QCOMPARE(before.out.size(), 1);
        LocalDbServices store;
        await(store.saveScan(History(QStringLiteral("Abiotic only"), 1, 1, 0, 0)));

        const Run all = verdalis({QStringLiteral("list")});
        QCOMPARE(all.exitCode, 0);
        QCOMPARE(all.out.size(), 2);
        QCOMPARE(json(all.out.at(0)).value(QLatin1String("scanName")).toString(),
                 QStringLiteral("Abiotic only"));
        QCOMPARE(all.out.at(1), before.out.at(0));

        const Run pests =
            verdalis({QStringLiteral("list"), QStringLiteral("--search"), QStringLiteral("PES")});
        QCOMPARE(pests.out, QList<QByteArray>{before.out.at(0)});
        const Run none =
            verdalis({QStringLiteral("list"), QStringLiteral("--search"), QStringLiteral("pesticide")});
        QCOMPARE(none.exitCode, 0);
        QVERIFY(none.out.isEmpty());
    }

    void undiagnosableImageIsToldAndTheScanGoesOn() {
        QJsonObject broken = ai_double::image({QStringLiteral("disease")});
        broken.insert(QStringLiteral("malformed"), QStringLiteral("notJson"));
        m_double->setScript(QJsonObject{{QStringLiteral("default"), broken}});
        LocalDbServices store;
        const qsizetype stored = await(store.getAllHistory()).size();
        const QString e = image(QStringLiteral("e.jpg"), true);
        const Run run = verdalis({QStringLiteral("scan"), QStringLiteral("--name"), QStringLiteral("x"),
                                  QStringLiteral("--service-dir"), m_double->folder(), e});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.out.value(0), QByteArray("1 Not Scanned, 0 Scanned With No Conditions"));
        QVERIFY(run.err.contains(QStringLiteral("not scanned: %1").arg(e).toUtf8()));
        QCOMPARE(await(store.getAllHistory()).size(), stored);
    }

    // Another program holds the store's write lock: nothing goes to the service and the reason is told.
    void storeThatTakesNoWriteExitsOneBeforeSending() {
        m_double->setScript(
            QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("disease")})}});
        LocalDbServices store;
        const QString database = await(store.openDB())->filePath();
        support::WriteLockHolder holder(QStringLiteral("/usr/bin/python3"), database);
        QVERIFY(holder.waitUntilHeld());
        const Run run = verdalis({QStringLiteral("scan"), QStringLiteral("--name"), QStringLiteral("locked"),
                                  QStringLiteral("--service-dir"), m_double->folder(),
                                  image(QStringLiteral("f.jpg"), true)});
        holder.release();
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        // The store's own opening, or the run's check after it, names the reason.
        QVERIFY2(run.err.contains("database is locked"), run.err.constData());
        QVERIFY(m_double->requests(QStringLiteral("diagnose")).isEmpty());
    }

    void usesAServiceAlreadyAnswering() {
        m_double->setScript(
            QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("abiotic")})}});
        QProcess service;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FLASK_RUN_PORT"), QString::number(m_double->port()));
        service.setProcessEnvironment(environment);
        service.setWorkingDirectory(m_double->folder());
        service.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("flask"), QStringLiteral("run")});
        QVERIFY(service.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);

        const Run run = verdalis({QStringLiteral("scan"), QStringLiteral("--name"), QStringLiteral("reuse"),
                                  image(QStringLiteral("f.jpg"), true)});
        // Not its own: left running.
        QCOMPARE(service.state(), QProcess::Running);
        QVERIFY(answers());
        service.terminate();
        service.waitForFinished(10000);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(!run.err.contains("Starting the AI service"));
        QCOMPARE(json(run.out.value(0)).value(QLatin1String("totalAbiotic")).toInt(), 1);
    }

    void stoppedDuringAScanStopsTheServiceItStarted_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void stoppedDuringAScanStopsTheServiceItStarted() {
        QFETCH(int, signal);
        m_double->setScript(
            QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("abiotic")}, 60000)}});
        QProcess process;
        process.setProcessEnvironment(programEnvironment());
        process.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"),
                      {QStringLiteral("scan"), QStringLiteral("--name"), QStringLiteral("slow"),
                       QStringLiteral("--service-dir"), m_double->folder(),
                       image(QStringLiteral("g.jpg"), true)});
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!m_double->requests(QStringLiteral("diagnose")).isEmpty(), 30000);
        const QList<qint64> children = ai_double::childrenOf(process.processId());
        QCOMPARE(children.size(), 1);

        ::kill(static_cast<pid_t>(process.processId()), signal);
        QVERIFY(process.waitForFinished(15000));
        // It ends as the signal asks, after the service.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QVERIFY(ai_double::processGone(children.first()));
        QVERIFY(!answers());
    }

    void badArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no command") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{QStringLiteral("diagnose")} << 2;
        QTest::newRow("scan without name")
            << QStringList{QStringLiteral("scan"), QStringLiteral("a.jpg")} << 2;
        QTest::newRow("scan without paths")
            << QStringList{QStringLiteral("scan"), QStringLiteral("--name"), QStringLiteral("n")} << 2;
        QTest::newRow("missing path")
            << QStringList{QStringLiteral("scan"), QStringLiteral("--name"), QStringLiteral("n"),
                           QStringLiteral("/nonexistent/x.jpg")}
            << 1;
        QTest::newRow("list with a path") << QStringList{QStringLiteral("list"), QStringLiteral("x")} << 2;
        QTest::newRow("check with detections")
            << QStringList{QStringLiteral("check"), QStringLiteral("--detections")} << 2;
    }

    void badArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const Run run = verdalis(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY(run.out.isEmpty());
        QVERIFY(!run.err.isEmpty());
    }

    // File names another program wrote in Latin-1 ("café"), in a folder and given by name: the bytes
    // reach the program only through a shell, since QProcess would pass them on in UTF-8.
    void namesThatAreNotUtf8AreScanned() {
        m_double->setScript(
            QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("disease")})}});
        const QByteArray root = QFile::encodeName(m_images->filePath(QStringLiteral("latin")));
        QVERIFY(QDir().mkpath(QFile::decodeName(root + "/field")));
        QVERIFY(QDir().mkpath(QFile::decodeName(root + "/single")));
        const auto removeAll = qScopeGuard([root] { std::filesystem::remove_all(root.toStdString()); });
        QStringList names;
        for (const QByteArray& folder : {QByteArray(root + "/field"), QByteArray(root + "/single")}) {
            const QString plain = QFile::decodeName(folder + "/plain.jpg");
            fixtures::writeJpegWithTags(plain, fixtures::accraTags());
            const QByteArray raw = folder + "/caf\xE9.jpg";
            QVERIFY(::rename(QFile::encodeName(plain).constData(), raw.constData()) == 0);
            names.append(LocalFileName::decode(raw));
        }

        const Run run = runProgram(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec \"$0\" scan --name latin --service-dir \"$1\" \"$2/field\" "
                            "\"$(printf '%s/single/caf\\351.jpg' \"$2\")\""),
             QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"), m_double->folder(), QFile::decodeName(root)});

        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(!run.err.contains("No such file"), run.err.constData());
        const QJsonObject printed = json(run.out.last());
        QCOMPARE(printed.value(QLatin1String("totalDiseased")).toInt(), 2);
        QStringList sent;
        for (const QJsonObject& request : m_double->requests(QStringLiteral("diagnose"))) {
            sent.append(request.value(QLatin1String("imagePath")).toString());
        }
        QCOMPARE(sent, names);
        LocalDbServices store;
        QCOMPARE(
            await(store.getImagesForHistory(qint64(printed.value(QLatin1String("id")).toInteger()))).size(),
            2);
    }

    // The run's JSON names each image it did not keep, what its service could see and, when asked, each
    // kept image's detections; the list says the same of the stored scan.
    void scanAndListTellSkippedCheckedAndDetections() {
        QJsonObject script{
            {QStringLiteral("health"),
             QJsonObject{{QStringLiteral("status"), QStringLiteral("OK")},
                         {QStringLiteral("classes"),
                          QJsonArray{QStringLiteral("abiotic"), QStringLiteral("disease")}}}},
            {QStringLiteral("images"),
             QJsonObject{
                 {QStringLiteral("g.jpg"), ai_double::image({QStringLiteral("disease")})},
                 {QStringLiteral("h.jpg"), ai_double::image({})},
                 {QStringLiteral("i.jpg"),
                  QJsonObject{{QStringLiteral("refuse"),
                               QJsonObject{{QStringLiteral("status"), 422},
                                           {QStringLiteral("error"), QStringLiteral("cannot decode")}}}}},
                 {QStringLiteral("j.jpg"),
                  QJsonObject{{QStringLiteral("conditions"),
                               QJsonDocument::fromJson(R"([{"name":"abiotic","confidence":0.88,
                                   "box":{"x":429,"y":83,"width":80,"height":77}},{"name":"disease","area":3}])")
                                   .array()}}}}}};
        m_double->setScript(script);
        const QString noGps = image(QStringLiteral("g.jpg"), false);
        const QString healthy = image(QStringLiteral("h.jpg"), true);
        const QString refused = m_images->filePath(QStringLiteral("i.jpg"));
        fixtures::writeFile(refused, "not a picture");
        const QString kept = image(QStringLiteral("j.jpg"), true);

        const Run run = verdalis({QStringLiteral("scan"), QStringLiteral("--name"), QStringLiteral("named"),
                                  QStringLiteral("--service-dir"), m_double->folder(),
                                  QStringLiteral("--detections"), noGps, healthy, refused, kept});

        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.out.value(0), QByteArray("2 Not Scanned, 1 Scanned With No Conditions"));
        const QJsonObject printed = json(run.out.value(1));
        QCOMPARE(printed.value(QLatin1String("checked")).toArray(),
                 (QJsonArray{QStringLiteral("abiotic"), QStringLiteral("disease")}));
        const auto entry = [](const QString& path, const char* reason) {
            return QJsonObject{{QStringLiteral("path"), path},
                               {QStringLiteral("reason"), QString::fromUtf8(reason)}};
        };
        QCOMPARE(printed.value(QLatin1String("skipped")).toArray(),
                 (QJsonArray{entry(noGps, "no GPS position"), entry(healthy, "no condition found"),
                             entry(refused, "not an image the service could read (cannot decode)")}));
        const QJsonArray images = printed.value(QLatin1String("images")).toArray();
        QCOMPARE(images.size(), 1);
        const QJsonArray detections = images.at(0).toObject().value(QLatin1String("detections")).toArray();
        QCOMPARE(detections.at(0).toObject(),
                 QJsonDocument::fromJson(
                     R"({"name":"abiotic","confidence":0.88,"box":{"x":429,"y":83,"width":80,"height":77}})")
                     .object());
        QCOMPARE(
            detections.at(1).toObject(),
            QJsonDocument::fromJson(R"({"name":"disease","element":{"name":"disease","area":3}})").object());

        const Run list = verdalis({QStringLiteral("list"), QStringLiteral("--search"),
                                   QStringLiteral("named"), QStringLiteral("--detections")});
        QCOMPARE(list.exitCode, 0);
        QCOMPARE(list.out.size(), 1);
        const QJsonObject listed = json(list.out.at(0));
        QCOMPARE(listed.value(QLatin1String("checked")), printed.value(QLatin1String("checked")));
        QCOMPARE(listed.value(QLatin1String("images")), printed.value(QLatin1String("images")));
        QVERIFY(!listed.contains(QLatin1String("skipped")));
        // Without the option, no images; a scan stored without a record of its classes checked all three.
        const Run plain = verdalis({QStringLiteral("list")});
        for (const QByteArray& line : plain.out) {
            const QJsonObject scan = json(line);
            QVERIFY(!scan.contains(QLatin1String("images")));
            if (scan.value(QLatin1String("scanName")) != QLatin1String("named")) {
                QCOMPARE(scan.value(QLatin1String("checked")).toArray().size(), 3);
            }
        }
    }

    // A scan whose record is damaged is left out with a word; the others are listed, the record
    // stays in the file for a repair, and check names it.
    void damagedScanIsLeftOutAndNamed() {
        LocalDbServices store;
        const qsizetype readable = await(store.getAllHistory()).size();
        const History damaged = await(store.saveScan(History(QStringLiteral("to be damaged"), 1, 1, 0, 0)));
        std::shared_ptr<ObjectStore> db = await(store.openDB());
        await(db->write([id = *damaged.id](StoreSession& session) {
            session.connection().exec(
                QStringLiteral("UPDATE \"History\" SET data = x'0200' WHERE id = %1").arg(id));
        }));
        const auto removeIt = qScopeGuard([&] { await(store.deleteScan(damaged)); });

        const Run list = verdalis({QStringLiteral("list")});
        QCOMPARE(list.exitCode, 0);
        QCOMPARE(list.out.size(), readable);
        QVERIFY2(list.err.contains("1 stored scan(s) could not be read and are left out"),
                 list.err.constData());
        QVERIFY2(list.err.contains(QStringLiteral("History record %1").arg(*damaged.id).toUtf8()),
                 list.err.constData());

        const Run check = verdalis({QStringLiteral("check")});
        QCOMPARE(check.exitCode, 1);
        QCOMPARE(check.out,
                 QList<QByteArray>{
                     QStringLiteral("History %1: its data does not match the checksum written with it")
                         .arg(*damaged.id)
                         .toUtf8()});
        QCOMPARE(await(db->read([id = *damaged.id](StoreSession& session) {
                     return session.rawRecord(QStringLiteral("History"), id);
                 })),
                 QByteArray::fromHex("0200"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
