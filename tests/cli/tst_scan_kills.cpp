#include "Controllers/MainController.h"
#include "Utils/tst_helpers_fixtures.h"
#include "services/AIServiceHost.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/StoreSession.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <csignal>

using namespace std::chrono_literals;
using support::await;

// `verdalis scan` killed with SIGKILL at random moments while it stores: after every kill the store is
// sound, each scan holds exactly its images, and every scan stored before is still there.
class TestScanKills : public ai_double::DoubleTest {
    Q_OBJECT

    static constexpr int kImages = 12;
    static constexpr int kKills = 30;

    std::unique_ptr<QTemporaryDir> m_images;
    std::unique_ptr<MainController> m_controller;
    std::unique_ptr<AIServiceHost> m_host;
    QStringList m_paths;

    // Every scan with its images' counts; fails the test on the first scan that is not whole.
    QHash<qint64, QString> verifyWholeScans() {
        LocalDbServices store;
        const QString database = await(store.openDB())->filePath();
        QHash<qint64, QString> names;
        for (const History& scan : await(store.getAllHistory())) {
            const QList<Image> images = await(store.getImageSummariesForHistory(*scan.id));
            qint64 conditions = 0;
            qint64 withPest = 0;
            for (const Image& image : images) {
                conditions += image.conditionsCount;
                withPest += image.isPest ? 1 : 0;
            }
            [&] {
                QCOMPARE(images.size(), kImages);
                QCOMPARE(scan.totalConditionsCount, conditions);
                QCOMPARE(scan.totalPest, withPest);
            }();
            names.insert(*scan.id, scan.scanName);
        }
        // Read last, after the store's own connection has rolled back any journal the kill left.
        [&] {
            QCOMPARE(SqliteConnection(database).queryText(QStringLiteral("PRAGMA integrity_check")),
                     QStringLiteral("ok"));
        }();
        return names;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!prepareOrSkip()) {
            return;
        }
        QVERIFY(QFile::exists(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis")));
        LocalDbServices store;
        QVERIFY(renewDouble(store));
        m_double->setScript(
            QJsonObject{{QStringLiteral("default"),
                         ai_double::image({QStringLiteral("insect"), QStringLiteral("disease")})}});
        m_controller = std::make_unique<MainController>();
        m_host = std::make_unique<AIServiceHost>(*m_controller);
        QVERIFY(ai_double::startOnline(*m_host, m_controller->appState()) > 0);
        QVERIFY(m_controller->appState().isAIServiceOnline());

        // Small images with some padding after the picture, so that storing takes a little while.
        m_images = std::make_unique<QTemporaryDir>();
        for (int i = 0; i < kImages; ++i) {
            const QString path = m_images->filePath(QStringLiteral("img%1.jpg").arg(i));
            fixtures::writeJpegWithTags(path, fixtures::accraTags());
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write(QByteArray(256 * 1024, char(i)));
            m_paths.append(path);
        }
    }

    void cleanupTestCase() {
        if (m_host) {
            // Asked of the host, so that it is not started again.
            m_host->stopStartedService();
        }
    }

    // Starts a scan; once it reports storing image killAtStored (none: runs to its end), waits delayUs and
    // kills it. Aiming at the program's own progress, not at a time measured earlier, keeps the kills inside
    // the transaction however loaded the machine is. Returns how long storing went on before the kill or
    // the end, or nothing when the run failed.
    std::optional<qint64> scanAndKill(const QString& name, std::optional<int> killAtStored, qint64 delayUs,
                                      bool& killed) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), m_dataDir->path());
        child.setProcessEnvironment(environment);
        child.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"),
                    QStringList{QStringLiteral("scan"), QStringLiteral("--name"), name,
                                QStringLiteral("--service-dir"), m_double->folder()} +
                        m_paths);
        if (!child.waitForStarted(10000)) {
            return std::nullopt;
        }
        const QByteArray storingBegan = QStringLiteral("storing 0 of %1").arg(kImages).toUtf8();
        const QByteArray killPoint =
            QStringLiteral("storing %1 of %2").arg(killAtStored.value_or(kImages)).arg(kImages).toUtf8();
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer storing;
        while (!err.contains(killPoint) && child.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
            child.waitForReadyRead(1);
            err += child.readAllStandardError();
            if (!storing.isValid() && err.contains(storingBegan)) {
                storing.start();
            }
        }
        if (!storing.isValid()) {
            storing.start();
        }
        killed = false;
        if (err.contains(killPoint) && killAtStored) {
            QThread::usleep(ulong(delayUs));
            ::kill(pid_t(child.processId()), SIGKILL);
            killed = true;
        }
        child.waitForFinished(30000);
        const qint64 storedFor = storing.nsecsElapsed() / 1000;
        err += child.readAllStandardError();
        if (child.state() != QProcess::NotRunning ||
            (!killed && (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0))) {
            qWarning("%s", err.constData());
            return std::nullopt;
        }
        killed = killed && child.exitStatus() == QProcess::CrashExit;
        return storedFor;
    }

    void killedWhileStoringLeavesWholeScans() {
        // How long storing takes here, from its first report to the end of the program.
        bool killed = false;
        const std::optional<qint64> storingUs =
            scanAndKill(QStringLiteral("measure"), std::nullopt, 0, killed);
        QVERIFY(storingUs);
        QHash<qint64, QString> committed = verifyWholeScans();
        QCOMPARE(committed.size(), 1);

        int cutShort = 0;       // killed before the scan's transaction committed
        int midTransaction = 0; // and with its journal on disk, so inside the transaction
        LocalDbServices store;
        const QString journal = await(store.openDB())->filePath() + QStringLiteral("-journal");
        QRandomGenerator random(20240611u);
        for (int round = 0; round < kKills; ++round) {
            // Any image of the twelve, a moment after its report: before the scan's commit, or just after.
            // Every fifth run ends by itself, so that later kills have more committed scans to spare.
            const std::optional<int> killAt =
                round % 5 == 4 ? std::nullopt : std::optional<int>(int(random.bounded(kImages + 1)));
            const qint64 delayUs = qint64(random.bounded(3000));
            QVERIFY(scanAndKill(QStringLiteral("kill %1").arg(round), killAt, delayUs, killed));
            // A kill that came too late finds the program ended normally; that run is checked the same.
            midTransaction += QFileInfo(journal).size() > 0 ? 1 : 0;

            const QHash<qint64, QString> now = verifyWholeScans();
            if (QTest::currentTestFailed()) {
                return;
            }
            for (auto it = committed.cbegin(); it != committed.cend(); ++it) {
                QVERIFY2(now.value(it.key()) == it.value(), qPrintable(it.value()));
            }
            QVERIFY(now.size() - committed.size() <= 1);
            cutShort += now.size() == committed.size() ? 1 : 0;
            committed = now;
        }
        qInfo("storing took %lld ms; %d of %d runs were killed before the scan was committed, %d inside its "
              "transaction",
              *storingUs / 1000, cutShort, kKills, midTransaction);
        // Kills that all came outside the transaction would show nothing.
        QVERIFY(midTransaction >= 3);
    }
};

QTEST_GUILESS_MAIN(TestScanKills)
#include "tst_scan_kills.moc"
