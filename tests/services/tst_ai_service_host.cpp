/*
 * Checks how the application starts, polls, restarts and stops its AI service, using a scripted
 * Flask service in a real process. Before each test row, init() renews the double and builds a
 * controller and then a host on it; startService() writes the script, starts the service through
 * the host and records its pid. The tests then follow the host's signals, the controller's
 * AppState and the double's request log. The executable has two roles: run with --session it
 * becomes a small application of its own, which theChildEndsWithTheApplication() starts, reads the
 * service's pid from and ends in several ways.
 */
#include "Controllers/MainController.h"
#include "platform/core/ApplicationEnd.h"
#include "services/AIServiceHost.h"
#include "services/AIServiceProcess.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "services/ai_services.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace std::chrono_literals;
using ai_double::processGone;
using support::await;

namespace {

// An application session in a process of its own (this program run with --session): it starts the
// service as the home screen does, prints "child PID" once the child runs, and leaves its event loop
// on a line "quit" on standard input.
int runSession() {
    // The rows for SIGTERM, SIGINT and SIGHUP expect the session to exit normally with code 0, so
    // a stop request has to leave the event loop and let this function return.
    ApplicationEnd::instance().handleStopRequests(ApplicationEnd::OnStopRequest::LeaveEventLoop);
    MainController controller;
    AIServiceHost host(controller);
    // Connected before startAIService() so that the first start is reported. The parent waits for
    // a complete line on a pipe, where stdout is block-buffered: without the newline and the flush
    // it would see nothing until the session ends.
    QObject::connect(&host, &AIServiceHost::processStarted, &host, [](qint64 pid) {
        std::printf("child %lld\n", static_cast<long long>(pid));
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&input] {
        // Zero-filled and read with one byte to spare, so at most 15 bytes arrive and the text
        // stays terminated for QByteArray(line).
        char line[16] = {};
        const ssize_t size = ::read(STDIN_FILENO, line, sizeof line - 1);
        // At end of file the descriptor stays readable, and the notifier would fire over and over.
        // Disabling it stops that while the session itself runs on.
        if (size <= 0) {
            input.setEnabled(false);
        } else if (QByteArray(line).startsWith("quit")) {
            QCoreApplication::quit();
        }
    });
    // The task is not awaited here; a QCoro task begins running when called, and the event loop
    // entered next carries it on.
    host.startAIService();
    return QCoreApplication::exec();
}

} // namespace

// The host against the real Flask double, which it starts itself as a child process.
class TestAIServiceHost : public ai_double::DoubleTest {
    Q_OBJECT

    std::unique_ptr<MainController> m_controller;
    // Declared after m_controller, which it is constructed on, so that it is also destroyed before
    // it.
    std::unique_ptr<AIServiceHost> m_host;
    qint64 m_pid = 0;

    // Starts the double with the script and waits until it runs (or has exited).
    void startService(const QJsonObject& script, bool waitUntilAnswering) {
        // The double takes its script at its start, so the script has to be written first.
        m_double->setScript(script);
        // wait() counts only emissions that arrive while it runs, so this relies on processStarted
        // coming from the event loop and not from within startAIService() itself.
        QSignalSpy started(m_host.get(), &AIServiceHost::processStarted);
        m_host->startAIService();
        QVERIFY(started.wait(20000));
        m_pid = started.at(0).at(0).toLongLong();
        // Pass false when the test must act before the service can answer, for instance to begin
        // polling while it is still getting ready.
        if (waitUntilAnswering) {
            QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);
        }
    }

    // Makes one request with a limit of one second and takes an AppError as "not answering". It
    // tells only that something replies at the address, not that the reply reports a healthy
    // service.
    bool answers() {
        try {
            await(getData(m_double->address(), 1s));
            return true;
        } catch (const AppError&) {
            return false;
        }
    }

private Q_SLOTS:
    void initTestCase() { prepareOrSkip(); }

    // Runs before each row of each test. Qt Test uses a single object for them all, so the pid is
    // cleared, and the new controller brings an AppState without an earlier row's online or failed
    // flags.
    void init() {
        LocalDbServices store;
        QVERIFY(renewDouble(store));
        m_controller = std::make_unique<MainController>();
        m_host = std::make_unique<AIServiceHost>(*m_controller);
        m_pid = 0;
    }

    void cleanup() {
        // The host is null when init() failed before creating it, or when the test has already
        // destroyed it, as aServiceAlreadyAnsweringIsLeftAlone() does.
        if (m_host) {
            m_host->stopStartedService();
        }
        // The host goes before the controller it was built on, and the double last, once the
        // service using its folder has been told to stop.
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
        // A running, answering service is not yet "online": that state comes from polling, which
        // this test never starts.
        QVERIFY(!state.isAIServiceOnline());
    }

    // The service's environment, as the double echoes it: the application's own without its secrets
    // and cloud settings, but with the service's own settings and Flask's port.
    void theServiceGetsNoSecrets_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("object store secret") << QByteArray("VERDALIS_SPACES_SECRET_ACCESS_KEY") << false;
        QTest::newRow("object store key") << QByteArray("VERDALIS_SPACES_ACCESS_KEY_ID") << false;
        QTest::newRow("Firebase key") << QByteArray("VERDALIS_FIREBASE_API_KEY") << false;
        QTest::newRow("auth emulator") << QByteArray("FIREBASE_AUTH_EMULATOR_HOST") << false;
        QTest::newRow("Firestore emulator") << QByteArray("FIRESTORE_EMULATOR_HOST") << false;
        QTest::newRow("data folder") << QByteArray("VERDALIS_DATA_DIR") << false;
        // These three are kept although they begin with VERDALIS_. That beginning is not enough
        // either way: VERDALIS_AI_DOUBLE_SCRIPT shares their longer VERDALIS_AI_ start and is
        // still expected to be absent below.
        QTest::newRow("the service's model") << QByteArray("VERDALIS_AI_MODEL") << true;
        QTest::newRow("the service's confidence") << QByteArray("VERDALIS_AI_CONFIDENCE") << true;
        QTest::newRow("the service's settings file") << QByteArray("VERDALIS_AI_CONFIG") << true;
        // There is no underscore after VERDALIS, so a filter comparing only the bare word would
        // drop this variable by mistake.
        QTest::newRow("a name that only starts alike") << QByteArray("VERDALISX_NOTE") << true;
        QTest::newRow("an unrelated variable") << QByteArray("ORCHARD_BLOCK") << true;
    }

    void theServiceGetsNoSecrets() {
        QFETCH(QByteArray, name);
        QFETCH(bool, kept);
        const QByteArray before = qgetenv(name.constData());
        // qgetenv() returns an empty array both for an unset and for an empty variable, so this
        // flag is needed to restore the right one of the two.
        const bool wasSet = qEnvironmentVariableIsSet(name.constData());
        const QByteArray value = "value-of-" + name;
        // Has to happen before startService(), because a process receives its environment when it
        // starts. For VERDALIS_AI_MODEL the value is "value-of-VERDALIS_AI_MODEL", which cannot be
        // mistaken for an inherited one.
        qputenv(name.constData(), value);
        // A failing QCOMPARE returns from the function at once. The guard still restores the
        // variable then, so that the change does not reach later rows in this process.
        const auto restore = qScopeGuard([&] {
            if (wasSet) {
                qputenv(name.constData(), before);
            } else {
                qunsetenv(name.constData());
            }
        });
        startService({}, true);
        QUrl address = m_double->address();
        address.setPath(QStringLiteral("/environment"));
        const QJsonObject environment =
            QJsonDocument::fromJson(await(getData(address, 5s)).toUtf8()).object();

        QCOMPARE(environment.contains(QString::fromLatin1(name)), kept);
        if (kept) {
            QCOMPARE(environment.value(QString::fromLatin1(name)).toString(), QString::fromLatin1(value));
        }
        QCOMPARE(environment.value(QLatin1String("FLASK_RUN_PORT")).toString(),
                 QString::number(m_double->port()));
        QCOMPARE(environment.value(QLatin1String("PATH")).toString(), qEnvironmentVariable("PATH"));
        QVERIFY(!environment.contains(QLatin1String("VERDALIS_AI_DOUBLE_SCRIPT")));
    }

    void onlineOnlyAfterOnePeriod() {
        startService({}, true);
        std::FILE* console = std::tmpfile();
        m_host->setConsole(console);
        // The service answers already, so a poll that asked at once would go online well before
        // 700 ms and fail the elapsed-time check. The clock starts before the poll, so the
        // measured time cannot come out shorter than the wait.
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
        // The stream was just written to; C requires repositioning before reading from it, and the
        // line is at its beginning.
        std::rewind(console);
        char line[64] = {};
        QVERIFY(std::fgets(line, sizeof line, console) != nullptr);
        QCOMPARE(QByteArray(line), QByteArray("server is online\n"));
        std::fclose(console);
    }

    void otherAnswersDoNotEndThePoll_data() {
        QTest::addColumn<QJsonObject>("script");
        // The first three rows come close to a good answer: the value in lower case, "OK" under
        // another key, and a bare OK that is not JSON. The last stays unready for 3600000 ms, one
        // hour, far beyond the test's 20 s limit.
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
        // setScript() emptied the log, so these entries belong to this row. Waiting for several
        // makes sure that the host had answers to judge before the state is checked.
        QTRY_VERIFY_WITH_TIMEOUT(m_double->requests(QStringLiteral("health")).size() >= 4, 20000);
        QVERIFY(!m_controller->appState().isAIServiceOnline());
        QVERIFY(m_host->isPolling());
    }

    void timeoutOnStandardErrorThenOk() {
        // Watches from before the start, since the service may write to standard error as soon as
        // it runs.
        QSignalSpy messages(m_host.get(), &AIServiceHost::messageRequested);
        // The scripted error text contains a read timeout, which must mark the start as failed.
        // Readiness comes only after 1500 ms, about seven poll periods of 200 ms, leaving time to
        // see the failure before the service goes online.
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
        // The failure must not end the poll, as the recovery expected next can only be noticed by
        // polling on.
        QVERIFY(m_host->isPolling());
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->appState().isAIServiceOnline(), 20000);
        QVERIFY(!m_host->isPolling());
    }

    void aServiceThatDiesIsNoticedAndStartedAgain() {
        std::FILE* console = std::tmpfile();
        m_host->setConsole(console);
        startService({}, true);
        m_host->setPollPeriod(200ms);
        m_host->startPollingAIService();
        AppState& state = m_controller->appState();
        // The service must have been online before it is killed; otherwise the offline state
        // checked later would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(state.isAIServiceOnline(), 20000);

        // Created after the first start, so that its first entry is the restart.
        QSignalSpy started(m_host.get(), &AIServiceHost::processStarted);
        QSignalSpy updates(m_controller.get(), &MainController::applicationStateUpdated);
        ::kill(static_cast<pid_t>(m_pid), SIGKILL);
        QVERIFY(started.wait(20000));
        // Offline and starting again (not failed), with the status animation of a fresh poll.
        QVERIFY(!updates.isEmpty());
        // These checks follow the restart signal without running the event loop in between, so no
        // later poll can have set the service online again.
        QVERIFY(!state.isAIServiceOnline());
        QVERIFY(!state.isAIServiceStartFailed);
        QVERIFY(state.hasAiServiceAnimationController());
        QVERIFY(m_host->isPolling());
        const qint64 restarted = started.at(0).at(0).toLongLong();
        QVERIFY(restarted != m_pid);
        m_pid = restarted;
        QTRY_VERIFY_WITH_TIMEOUT(state.isAIServiceOnline(), 20000);
        // The first start does not count as a restart, so one death gives 1.
        QCOMPARE(AIServiceProcess::of(*m_controller).restartsUsed(), 1);
        std::fclose(console);
    }

    void restartsAtMostThreeTimesThenShowsTheFailure() {
        QSignalSpy started(m_host.get(), &AIServiceHost::processStarted);
        QSignalSpy exited(m_host.get(), &AIServiceHost::processExited);
        QSignalSpy messages(m_host.get(), &AIServiceHost::messageRequested);
        m_host->setPollPeriod(100ms);
        m_host->startPollingAIService();
        // The script stays in place for every start, so each restarted process exits with code 1
        // as well.
        m_double->setScript(QJsonObject{{QStringLiteral("exitCode"), 1}});
        // Each restart is logged, and so is the end of them.
        for (int restart = 1; restart <= 3; ++restart) {
            // An announced message that never arrives fails the test, so these lines also verify
            // the log. The first one expands to "(restart 1 of 3)".
            QTest::ignoreMessage(QtInfoMsg,
                                 qPrintable(QStringLiteral("The AI service exited with code 1; starting "
                                                           "it again (restart %1 of 3)")
                                                .arg(restart)));
        }
        QTest::ignoreMessage(QtInfoMsg, "The AI service exited with code 1; not starting it again");
        m_host->startAIService();
        // Four exits are the first start plus three restarts. The extra second afterwards gives an
        // unwanted fifth start time to show up before the counts are compared.
        QTRY_COMPARE_WITH_TIMEOUT(exited.size(), 4, 30000);
        QTest::qWait(1000);
        QCOMPARE(started.size(), 4);
        QCOMPARE(exited.size(), 4);
        for (const QList<QVariant>& exit : exited) {
            QCOMPARE(exit.at(0).toInt(), 1);
        }
        AppState& state = m_controller->appState();
        QVERIFY(!state.isAIServiceOnline());
        QVERIFY(state.isAIServiceStartFailed);
        // Four exits, yet a single message: the user is told once, not at each restart.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("Failed to start AI Service. Connect to the internet and try again"));
        QCOMPARE(messages.at(0).at(1).value<MessageTone>(), MessageTone::Failure);

        // A later home screen of the same session does not start it again.
        AIServiceHost next(*m_controller);
        await(next.startAIService());
        QTest::qWait(500);
        QCOMPARE(started.size(), 4);
        QVERIFY(state.isAIServiceStartFailed);
    }

    void oneProcessPerSession() {
        startService({}, true);
        QSignalSpy started(m_host.get(), &AIServiceHost::processStarted);
        AIServiceHost next(*m_controller);
        await(next.startAIService());
        QTest::qWait(500);
        QVERIFY(started.isEmpty());
        // The process is looked up by controller, not by host, so a second host on the same
        // controller must find the first one's process with its pid unchanged.
        QCOMPARE(AIServiceProcess::of(*m_controller).processId(), m_pid);
    }

    void aServiceAlreadyAnsweringIsLeftAlone() {
        QProcess foreign;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Uses the port of the double's address, so that the host finds this process where it
        // would expect its own service.
        environment.insert(QStringLiteral("FLASK_RUN_PORT"), QString::number(m_double->port()));
        foreign.setProcessEnvironment(environment);
        foreign.setWorkingDirectory(m_double->folder());
        foreign.start(m_python, {QStringLiteral("-m"), QStringLiteral("flask"), QStringLiteral("run")});
        QVERIFY(foreign.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);

        QSignalSpy started(m_host.get(), &AIServiceHost::processStarted);
        await(m_host->startAIService());
        QVERIFY(!AIServiceProcess::of(*m_controller).isRunning());
        m_host->setPollPeriod(100ms);
        m_host->startPollingAIService();
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->appState().isAIServiceOnline(), 10000);
        // Stopping, destroying the host and destroying the controller are three occasions to end a
        // service. None may touch this one, because the host did not start it.
        m_host->stopStartedService();
        m_host.reset();
        m_controller.reset();
        QVERIFY(started.isEmpty());
        QCOMPARE(foreign.state(), QProcess::Running);
        QVERIFY(answers());
        foreign.terminate();
        QVERIFY(foreign.waitForFinished(10000));
    }

    void stopAsksThenKills_data() {
        QTest::addColumn<bool>("ignoresTerminate");
        QTest::newRow("ends when asked") << false;
        QTest::newRow("ignores the request") << true;
    }

    void stopAsksThenKills() {
        QFETCH(bool, ignoresTerminate);
        startService(QJsonObject{{QStringLiteral("ignoreTerm"), ignoresTerminate}}, true);
        AIServiceProcess& process = AIServiceProcess::of(*m_controller);
        // A requested stop must neither be reported as an unexpected exit nor lead to a restart.
        // Both spies are read after a further 300 ms, so that late signals are caught too.
        QSignalSpy unexpected(&process, &AIServiceProcess::exitedUnexpectedly);
        QSignalSpy started(m_host.get(), &AIServiceHost::processStarted);
        QElapsedTimer clock;
        clock.start();
        process.stop(1500ms);
        const qint64 took = clock.elapsed();
        // Checked once, without retrying: stop() may return only when the child has ended.
        QVERIFY(processGone(m_pid));
        QVERIFY(!answers());
        // Killed only once the grace time is over; a child that ends when asked is not kept waiting for.
        QVERIFY2(ignoresTerminate ? took >= 1500 : took < 1500, qPrintable(QString::number(took)));
        QTest::qWait(300);
        QVERIFY(unexpected.isEmpty());
        QVERIFY(started.isEmpty());
    }

    void theChildEndsWithTheApplication_data() {
        QTest::addColumn<int>("signal"); // 0: the event loop is left
        // No signal has the number 0, which leaves it free to mean a "quit" line on standard
        // input.
        QTest::newRow("event loop left") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        // SIGKILL cannot be caught, so the session gets no chance to stop its child, which must
        // end all the same.
        QTest::newRow("SIGKILL") << int(SIGKILL);
    }

    void theChildEndsWithTheApplication() {
        QFETCH(int, signal);
        QProcess session;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Gives the session the same data directory as this test, and with it the settings that
        // lead to the double.
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), m_dataDir->path());
        session.setProcessEnvironment(environment);
        session.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--session")});
        QVERIFY(session.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(session.canReadLine(), 20000);
        const QByteArray line = session.readLine().trimmed();
        QVERIFY2(line.startsWith("child "), line.constData());
        // Skips the six characters of "child ", so "child 4711" gives 4711.
        const qint64 child = line.mid(6).toLongLong();
        QVERIFY(child > 0);
        // Only a service seen answering makes the final check, that nothing answers any more,
        // meaningful.
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 20000);

        if (signal == 0) {
            session.write("quit\n");
        } else {
            ::kill(static_cast<pid_t>(session.processId()), signal);
        }
        QVERIFY(session.waitForFinished(15000));
        // Qt reports a process ended by a signal as CrashExit. The other ways must pass through
        // the session's event loop and return 0 from main().
        if (signal == SIGKILL) {
            QCOMPARE(session.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(session.exitStatus(), QProcess::NormalExit);
            QCOMPARE(session.exitCode(), 0);
        }
        // The service is the session's child, not this process's, so its end is watched by pid. It
        // may come shortly after the session's own, hence the retries.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child), 6000);
        QVERIFY(!answers());
    }

    void cleanUpBeforeAndAfterThePoll() {
        // Cleaning up must work without a poll, both before the first one and, at the end, a
        // second time after one.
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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Decided before QTest::qExec(), which would reject --session as an unknown option. The
    // application object already exists, as both roles need it for their event loop.
    if (argc == 2 && qstrcmp(argv[1], "--session") == 0) {
        return runSession();
    }
    TestAIServiceHost test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ai_service_host.moc"
