#pragma once

#include <QObject>

class QSocketNotifier;

// The one place where the application learns that it ends: its event loop is left, or it is told to
// stop from outside (SIGTERM, SIGINT or SIGHUP on Linux; the console closed on Windows). Work that
// must not outlive the application (a child process it started) listens to ending().
class ApplicationEnd : public QObject {
    Q_OBJECT
public:
    // What a stop request from outside does after ending() has run.
    enum class OnStopRequest {
        LeaveEventLoop, // the window program: it quits as if its window were closed
        EndProcess,     // the command line: it ends as the signal would have ended it
    };

    static ApplicationEnd& instance();

    // Listens for the stop requests; call once the application object exists. A second request while
    // the first is handled ends the process at once.
    void handleStopRequests(OnStopRequest mode);
    // True once ending() has been emitted: nothing new is started after that.
    bool hasEnded() const { return m_ended; }

Q_SIGNALS:
    // Emitted on the UI thread, once per end, before the event loop is left or the process ends.
    void ending();

private:
    ApplicationEnd();
    void stopRequested(int signal);
    void end();

    OnStopRequest m_mode = OnStopRequest::LeaveEventLoop;
#if defined(Q_OS_UNIX)
    QSocketNotifier* m_notifier = nullptr;
#endif
    bool m_ended = false;
    bool m_stopRequested = false;
};
