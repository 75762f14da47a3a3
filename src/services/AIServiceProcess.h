#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>

class MainController;

// The AI service process this application started, one per session (per MainController): started
// again when it exits by itself, at most maxRestarts times, and stopped when the application ends.
// A service that was answering before the application started is never started, watched or stopped.
class AIServiceProcess : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRestarts = 3;
    static constexpr std::chrono::milliseconds stopGrace{5000};

    struct Launch {
        QString program;
        QStringList arguments;
        QString folder;
        QProcessEnvironment environment;
    };

    // The session's process; created on first use, owned by the controller.
    static AIServiceProcess& of(MainController& controller);
    ~AIServiceProcess() override;

    // Starts the process unless one of ours already runs, the restarts are used up, or the application
    // is ending (then nothing happens: false).
    bool start(const Launch& launch);
    bool isRunning() const;
    qint64 processId() const;
    int restartsUsed() const { return m_restarts; }
    int restartLimit() const { return m_restartLimit; }
    // The command line reports an exit and gives up instead.
    void setRestartLimit(int limit) { m_restartLimit = limit; }
    // The process exited by itself with no restart left.
    bool hasGivenUp() const { return m_gaveUp; }

    // Terminate, wait at most the grace time, then kill. Blocks. No restart follows.
    void stop(std::chrono::milliseconds grace = stopGrace);

Q_SIGNALS:
    void started(qint64 pid);
    void errorOutput(const QString& chunk);
    // The process ended without being asked to. restarting: it is being started again.
    void exitedUnexpectedly(int exitCode, bool restarting);
    // Any end of the process, asked for or not.
    void exited(int exitCode);
    // Waiting for the exit failed in another way than a crash (Qt's own process error).
    void waitFailed();

private:
    explicit AIServiceProcess(QObject* parent);
    void launch();
    void handleExit(QProcess* process, int exitCode, QProcess::ExitStatus status);

    Launch m_launch;
    QPointer<QProcess> m_process;
    int m_restarts = 0;
    int m_restartLimit = maxRestarts;
    bool m_stopping = false;
    bool m_gaveUp = false;
};
