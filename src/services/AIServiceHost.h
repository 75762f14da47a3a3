#pragma once

#include "services/LocalDbServices.h"
#include "services/UserMessage.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <optional>
#include <qcoro/qcorotask.h>

class MainController;
class QProcess;
class RepeatingAnimation;

// Starts the local AI service as a child process and polls its health until it first answers "OK".
// The outcome goes to the shared state (isAIServiceOnline, isAIServiceStartFailed); messages for the
// user go out as messageRequested. The home screen owns one; the process it starts outlives it.
class AIServiceHost : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds productPollPeriod{10000};

    explicit AIServiceHost(MainController& controller, QObject* parent = nullptr);
    ~AIServiceHost() override;

    void setPollPeriod(std::chrono::milliseconds period) { m_pollPeriod = period; }
    std::chrono::milliseconds pollPeriod() const { return m_pollPeriod; }
    // A folder to run the service in instead of the setting (the command line's --service-dir).
    void setServiceFolderOverride(const QString& folder) { m_folderOverride = folder; }

    // Starts the process; nothing waits for it. A command that cannot be started shows nothing.
    QCoro::Task<> startAIService();
    // The recorded "pythonCommand" on Windows (empty when there is none), "python3" on macOS, and
    // elsewhere the recorded command when there is one, else "python3".
    QCoro::Task<QString> getDeviceSpecificPython();
    // Creates the status animation and starts the poll; the first request goes out one period later.
    void startPollingAIService();
    // One health request; "OK" as its status ends the poll and marks the service online.
    QCoro::Task<> checkServerStatus();
    // Stops the poll and the status animation, each only if started. The process keeps running.
    void cleanUpAIServicePolling();

    bool isPolling() const { return m_pollTimer.isActive(); }
    // The command line ends the service it started itself; the application never does.
    void stopStartedService();
    // Where the console line "server is online" goes (standard output unless changed).
    void setConsole(std::FILE* console) { m_console = console; }

Q_SIGNALS:
    void messageRequested(const QString& text, MessageTone tone);
    void serviceOnline();
    void processStarted(qint64 pid);
    void processExited(int exitCode);

private:
    QPointer<MainController> m_controller;
    LocalDbServices m_store;
    QTimer m_pollTimer;
    std::chrono::milliseconds m_pollPeriod = productPollPeriod;
    std::optional<QString> m_folderOverride;
    std::optional<QUrl> m_address;
    QPointer<RepeatingAnimation> m_animation;
    QPointer<QProcess> m_process;
    std::FILE* m_console = stdout;
};
