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

class AIServiceProcess;
class MainController;
class RepeatingAnimation;

// Starts the local AI service as a child process and polls its health until it first answers "OK".
// The outcome goes to the shared state (isAIServiceOnline, isAIServiceStartFailed); messages for the
// user go out as messageRequested. The home screen owns one; the process belongs to the session
// (AIServiceProcess), outlives the screen, and ends with the application.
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

    // Starts the process; nothing waits for it. A command that cannot be started shows nothing. Nothing
    // is started while the session's process runs, nor when a service already answers "OK" at the
    // address: that one is not ours, and is left alone.
    QCoro::Task<> startAIService();
    // One health request with a short limit: does a service answer "OK" there?
    static QCoro::Task<bool> isServiceAnswering(QUrl address);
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
    // Stops the service this session started (terminate, a grace time, kill); a service it did not start
    // is never touched. The application end does the same on its own.
    void stopStartedService();
    // Where the console line "server is online" goes (standard output unless changed).
    void setConsole(std::FILE* console) { m_console = console; }

Q_SIGNALS:
    void messageRequested(const QString& text, MessageTone tone);
    void serviceOnline();
    void processStarted(qint64 pid);
    void processExited(int exitCode);

private:
    void handleErrorOutput(const QString& chunk);
    void handleUnexpectedExit(int exitCode, bool restarting);

    QPointer<MainController> m_controller;
    QPointer<AIServiceProcess> m_process;
    LocalDbServices m_store;
    QTimer m_pollTimer;
    std::chrono::milliseconds m_pollPeriod = productPollPeriod;
    std::optional<QString> m_folderOverride;
    std::optional<QUrl> m_address;
    QPointer<RepeatingAnimation> m_animation;
    bool m_pollStarted = false;
    std::FILE* m_console = stdout;
};
