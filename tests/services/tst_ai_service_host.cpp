#include "Controllers/MainController.h"
#include "services/AIServiceHost.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "services/StoreTestSupport.h"
#include "services/ai_services.h"
#include "services/tst_ai_double_settings.h"
#include "services/tst_ai_service_host_double.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

using namespace std::chrono_literals;
using store_test::await;

// The host against the real Flask double, which it starts itself as a child process.
class TestAIServiceHost : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dataDir;
    QString m_python;
    std::unique_ptr<ai_double::Double> m_double;
    std::unique_ptr<MainController> m_controller;
    std::unique_ptr<AIServiceHost> m_host;
    qint64 m_pid = 0;

    // Starts the double with the script and waits until it runs (or has exited).
    void startService(const QJsonObject& script, bool waitUntilAnswering) {
        m_double->setScript(script);
        QSignalSpy started(m_host.get(), &AIServiceHost::processStarted);
        m_host->startAIService();
        QVERIFY(started.wait(20000));
        m_pid = started.at(0).at(0).toLongLong();
        if (waitUntilAnswering) {
            QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);
        }
    }

    bool answers() {
        try {
            await(getData(m_double->address(), 1s));
            return true;
        } catch (const AppError&) {
            return false;
        }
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
        QVERIFY(m_double->isValid());
        LocalDbServices store;
        std::shared_ptr<ObjectStore> db = await(store.openDB());
        await(db->write([](StoreSession& session) { session.deleteAll<Settings>(); }));
        await(ai_double::pointSettingsAt(store, *m_double, m_python));
        m_controller = std::make_unique<MainController>();
        m_host = std::make_unique<AIServiceHost>(*m_controller);
        m_pid = 0;
    }

    void cleanup() {
        if (m_pid > 0 && m_host) {
            QSignalSpy exited(m_host.get(), &AIServiceHost::processExited);
            ai_double::stop(m_pid);
            exited.wait(10000);
        }
        m_host.reset();
        m_controller.reset();
        m_double.reset();
    }

    void usesTheRecordedPythonAndTheServiceFolder() {
        AppState& state = m_controller->appState();
        QCOMPARE(await(m_host->getDeviceSpecificPython()), m_python);
        startService({}, true);
        // The double found its app.py in the service folder and listens on the configured port.
        QVERIFY(!m_double->requests(QStringLiteral("health")).isEmpty());
        QVERIFY(!state.isAIServiceOnline());
    }

    void onlineOnlyAfterOnePeriod() {
        startService({}, true);
        std::FILE* console = std::tmpfile();
        m_host->setConsole(console);
        m_host->setPollPeriod(700ms);
        QSignalSpy online(m_host.get(), &AIServiceHost::serviceOnline);
        QElapsedTimer clock;
        clock.start();
        m_host->startPollingAIService();
        QVERIFY(m_controller->appState().hasAiServiceAnimationController());
        QVERIFY(!m_controller->appState().isAIServiceOnline());
        QVERIFY(online.wait(10000));
        QVERIFY2(clock.elapsed() >= 700, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_controller->appState().isAIServiceOnline());
        QVERIFY(!m_host->isPolling());
        std::rewind(console);
        char line[64] = {};
        QVERIFY(std::fgets(line, sizeof line, console) != nullptr);
        QCOMPARE(QByteArray(line), QByteArray("server is online\n"));
        std::fclose(console);
    }

    void otherAnswersDoNotEndThePoll_data() {
        QTest::addColumn<QJsonObject>("script");
        QTest::newRow("lower-case ok") << QJsonObject{
            {QStringLiteral("health"), QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}}};
        QTest::newRow("no status") << QJsonObject{
            {QStringLiteral("health"), QJsonObject{{QStringLiteral("state"), QStringLiteral("OK")}}}};
        QTest::newRow("not JSON") << QJsonObject{{QStringLiteral("healthRaw"), QStringLiteral("OK")}};
        QTest::newRow("not ready yet") << QJsonObject{{QStringLiteral("readyAfterMs"), 3600000}};
    }

    void otherAnswersDoNotEndThePoll() {
        QFETCH(QJsonObject, script);
        startService(script, true);
        m_host->setPollPeriod(100ms);
        m_host->startPollingAIService();
        QTRY_VERIFY_WITH_TIMEOUT(m_double->requests(QStringLiteral("health")).size() >= 4, 20000);
        QVERIFY(!m_controller->appState().isAIServiceOnline());
        QVERIFY(m_host->isPolling());
    }

    void timeoutOnStandardErrorThenOk() {
        QSignalSpy messages(m_host.get(), &AIServiceHost::messageRequested);
        startService(
            QJsonObject{{QStringLiteral("stderr"),
                         QJsonArray{QJsonObject{
                             {QStringLiteral("text"), QStringLiteral("Downloading weights: ReadTimeoutError "
                                                                     "(read timeout=10) from hub\n")}}}},
                        {QStringLiteral("readyAfterMs"), 1500}},
            false);
        m_host->setPollPeriod(200ms);
        m_host->startPollingAIService();
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->appState().isAIServiceStartFailed, 20000);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Failed to start AI Service. Connect to the internet and try again"));
        QCOMPARE(messages.at(0).at(1).value<MessageTone>(), MessageTone::Failure);
        QVERIFY(m_host->isPolling());
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->appState().isAIServiceOnline(), 20000);
        QVERIFY(!m_host->isPolling());
    }

    void exitWithCodeOneChangesNothing() {
        QSignalSpy exited(m_host.get(), &AIServiceHost::processExited);
        QSignalSpy messages(m_host.get(), &AIServiceHost::messageRequested);
        m_host->setPollPeriod(100ms);
        m_host->startPollingAIService();
        startService(QJsonObject{{QStringLiteral("exitCode"), 1}}, false);
        QVERIFY(exited.wait(20000));
        QCOMPARE(exited.at(0).at(0).toInt(), 1);
        m_pid = 0;
        QTest::qWait(300);
        QVERIFY(!m_controller->appState().isAIServiceOnline());
        QVERIFY(!m_controller->appState().isAIServiceStartFailed);
        QVERIFY(m_host->isPolling());
        QVERIFY(messages.isEmpty());
    }

    void cleanUpBeforeAndAfterThePoll() {
        m_host->cleanUpAIServicePolling();
        QVERIFY(!m_controller->appState().hasAiServiceAnimationController());
        m_host->startPollingAIService();
        QVERIFY(m_host->isPolling());
        m_host->cleanUpAIServicePolling();
        QVERIFY(!m_host->isPolling());
        QVERIFY(!m_controller->appState().hasAiServiceAnimationController());
        m_host->cleanUpAIServicePolling();
    }
};

QTEST_GUILESS_MAIN(TestAIServiceHost)
#include "tst_ai_service_host.moc"
