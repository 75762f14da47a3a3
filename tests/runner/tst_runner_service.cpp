// The AI service ends with the program that started it: the real program under Xvfb with the reference
// service, ended through its window, a signal or a kill. A service that was running before it is left.
#include "Controllers/SetupDone.h"
#include "entities/SettingsKeys.h"
#include "peers/SignedInUser.h"
#include "runner/tst_runner_window_screen.h"
#include "runner/tst_runner_window_x11.h"
#include "services/AIServiceSettings.h"
#include "services/LocalDbServices.h"
#include "services/ai_services.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using ai_double::childrenOf;
using ai_double::portIsFree;
using ai_double::processGone;
using support::await;

namespace {

// Launches the real program on a virtual display with a Python service configured at a free local
// port, then checks which of the two processes outlives the other. One-time setup starts the
// display and writes the interpreter, folder and address into the settings store. The cases share
// that store and port, so each first checks that the port is free. In one test the program starts
// the service itself and is ended in four ways; in the other the service is already answering and
// must survive the program. Readiness is polled over HTTP, survival through process ids and the
// port.
const QString programPath = QStringLiteral(VERDALIS_BINARY_DIR "/verdalis_kernvista");
const QString serviceFolder = QStringLiteral(VERDALIS_SOURCE_DIR "/ai-service");
// Debian's interpreter has the reference service's modules.
const QString python = QStringLiteral("/usr/bin/python3");

// Killed stands apart from the rest: SIGKILL cannot be caught, so the program gets no chance to
// stop the service itself.
enum class End { WindowClosed, Terminated, Interrupted, Killed };

} // namespace

class TestRunnerService : public QObject {
    Q_OBJECT

    QProcess m_xvfb;
    QString m_display;
    // Holds a connection to the server in m_xvfb, so it is released before that server is stopped.
    std::unique_ptr<XDisplay> m_x;
    QTemporaryDir m_home;
    // Stays 0 until initTestCase picks a port; address() is of use only after that.
    quint16 m_port = 0;

    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }

    // Makes one request with a one-second limit, so it can be polled while the service starts. An
    // AppError counts as "not yet", and a body that is not a JSON object has no status and gives
    // false too.
    bool answersOk() {
        try {
            const QString body = await(getData(address(), std::chrono::seconds(1)));
            return QJsonDocument::fromJson(body.toUtf8()).object().value(QLatin1String("status")) ==
                   QLatin1String("OK");
        } catch (const AppError&) {
            return false;
        }
    }

    void startProgram(QProcess& program) {
        program.setProcessEnvironment(program_screen::programEnvironment(m_display, m_home.path()));
        // The user is stored before the start, with the same environment the program then runs in.
        QVERIFY(signed_in_user::store(program.processEnvironment()));
        program.setWorkingDirectory(m_home.path());
        // Error output joins standard output, so the tests find log lines and failure messages in
        // one stream.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(programPath, {});
        QVERIFY(program.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return m_x->findWindow(QStringLiteral("verdalis_kernvista")) != 0; },
                                30000));
    }

    // Ends a program that is stuck, and whatever it left, so that a failure leaves nothing behind.
    static void endForGood(QProcess& program, const QList<qint64>& children) {
        // After a passing case the program has already finished and this step is skipped; the
        // children are looked at either way.
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
        for (const qint64 child : children) {
            if (!processGone(child)) {
                ::kill(static_cast<pid_t>(child), SIGKILL);
            }
        }
    }

private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            QFAIL("Xvfb is missing; scripts/setup.sh installs it");
        }
        // Importing the modules here reports a missing one at once, instead of as a 60-second
        // timeout in the cases. The exit code is read only if the probe finished.
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import flask, numpy, cv2")});
        QVERIFY2(probe.waitForFinished(30000) && probe.exitCode() == 0,
                 "no Debian python3 with the reference service's modules; scripts/setup.sh installs them");
        const std::optional<QString> display = program_screen::startXvfb(m_xvfb);
        QVERIFY2(display, "Xvfb did not start");
        m_display = *display;
        m_x = std::make_unique<XDisplay>(m_display);
        QVERIFY(m_x->isOpen());
        QVERIFY(m_home.isValid());

        // The program takes the service's interpreter, folder and (free) port from its settings.
        m_port = ai_double::freePort();
        // Set before the store object and the setup record are created, and it names a folder
        // inside the temporary home.
        qputenv("VERDALIS_DATA_DIR", m_home.filePath(QStringLiteral("store")).toUtf8());
        LocalDbServices store;
        await(store.addSetting(Settings{std::nullopt, QString(SettingsKeys::pythonCommand), python}));
        await(store.addSetting(Settings{std::nullopt, QString(AIServiceSettings::folderKey), serviceFolder}));
        // The program is given the same address that answersOk() polls, so both mean the same
        // service.
        await(store.addSetting(
            Settings{std::nullopt, QString(AIServiceSettings::addressKey), address().toString()}));
        setup_done::record();
    }

    void cleanupTestCase() {
        m_x.reset();
        m_xvfb.terminate();
        m_xvfb.waitForFinished(10000);
    }

    // The function below runs once for each row, with a new program each time but the same port.
    void theServiceEndsWithTheProgram_data() {
        QTest::addColumn<End>("end");
        QTest::newRow("window closed") << End::WindowClosed;
        QTest::newRow("SIGTERM") << End::Terminated;
        QTest::newRow("SIGINT") << End::Interrupted;
        QTest::newRow("SIGKILL") << End::Killed;
    }

    void theServiceEndsWithTheProgram() {
        QFETCH(End, end);
        QVERIFY2(portIsFree(m_port), "the service of an earlier case still holds the port");
        QProcess program;
        startProgram(program);
        QList<qint64> children;
        // The list is captured by reference, so the guard sees the child added further down. Being
        // declared after the program, the guard runs before the QProcess is destroyed.
        const auto guard = qScopeGuard([&] { endForGood(program, children); });
        QVERIFY2(QTest::qWaitFor([&] { return answersOk(); }, 60000),
                 program.readAllStandardOutput().constData());
        // Read while the program still runs: once it has ended, processId() is 0 and its orphans
        // have another parent.
        children = childrenOf(program.processId());
        QCOMPARE(children.size(), 1);

        // Started before the end is requested, so the program's own shutdown time counts. If that
        // takes 2000 ms, the service has 4000 ms left of the 6000.
        QElapsedTimer sinceEnd;
        sinceEnd.start();
        switch (end) {
        case End::WindowClosed:
            m_x->closeWindow(m_x->findWindow(QStringLiteral("verdalis_kernvista")));
            break;
        case End::Terminated:
            ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
            break;
        case End::Interrupted:
            ::kill(static_cast<pid_t>(program.processId()), SIGINT);
            break;
        case End::Killed:
            ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
            break;
        }
        QVERIFY(program.waitForFinished(30000));
        // QProcess reports death by a signal as CrashExit. A normal exit with 0 after SIGTERM or
        // SIGINT therefore shows that the program handled the signal rather than dying of it.
        if (end == End::Killed) {
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        } else {
            // A stop request ends the program as its window closing does.
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }
        const bool gone = QTest::qWaitFor([&] { return processGone(children.first()) && portIsFree(m_port); },
                                          6000 - sinceEnd.elapsed());
        QVERIFY2(
            gone,
            qPrintable(
                QStringLiteral("the service is still there %1 ms after the end").arg(sinceEnd.elapsed())));
    }

    void aServiceRunningBeforeTheProgramIsLeftRunning() {
        QVERIFY(portIsFree(m_port));
        QProcess service;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The flask command takes its port from this variable, and it looks for the application in
        // the working directory set below.
        environment.insert(QStringLiteral("FLASK_RUN_PORT"), QString::number(m_port));
        service.setProcessEnvironment(environment);
        service.setWorkingDirectory(serviceFolder);
        service.start(python, {QStringLiteral("-m"), QStringLiteral("flask"), QStringLiteral("run")});
        QVERIFY(service.waitForStarted());
        const auto stopService = qScopeGuard([&] {
            service.terminate();
            service.waitForFinished(10000);
        });
        // The service must answer before the program starts, or the program could find nothing
        // there and start its own.
        QVERIFY(QTest::qWaitFor([&] { return answersOk(); }, 60000));

        QProcess program;
        startProgram(program);
        const auto guard = qScopeGuard([&] { endForGood(program, {}); });
        // It takes the running service as online after one poll period, and starts none of its own.
        QVERIFY(QTest::qWaitFor([&] { return program.readAllStandardOutput().contains("server is online"); },
                                30000));
        QVERIFY(childrenOf(program.processId()).isEmpty());
        m_x->closeWindow(m_x->findWindow(QStringLiteral("verdalis_kernvista")));
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);

        // The pause gives a late stop request time to take effect before the process and its
        // answer are checked.
        QTest::qWait(1000);
        QCOMPARE(service.state(), QProcess::Running);
        QVERIFY(answersOk());
    }
};

// A core application is enough, as the windows belong to the launched program and not to this
// process.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestRunnerService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_runner_service.moc"
