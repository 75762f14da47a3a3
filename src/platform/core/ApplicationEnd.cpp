#include "platform/core/ApplicationEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include "platform/win32/console_end.h"

#include <QThread>
#endif

namespace {

#if defined(Q_OS_UNIX)
// The signal handler only writes the signal's number here; the UI thread reads it.
int signalPipe[2] = {-1, -1};
constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
}
#endif

} // namespace

ApplicationEnd& ApplicationEnd::instance() {
    static ApplicationEnd* end = new ApplicationEnd(); // lives as long as the process
    return *end;
}

ApplicationEnd::ApplicationEnd() {
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ApplicationEnd::end);
    }
}

void ApplicationEnd::end() {
    if (m_ended) {
        return;
    }
    m_ended = true;
    Q_EMIT ending();
}

void ApplicationEnd::handleStopRequests(OnStopRequest mode) {
    m_mode = mode;
#if defined(Q_OS_UNIX)
    if (m_notifier != nullptr || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        if (::read(signalPipe[0], &number, 1) == 1) {
            stopRequested(number);
        }
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : stopSignals) {
        ::sigaction(signal, &action, nullptr);
    }
#elif defined(Q_OS_WIN)
    win32::onConsoleEnd([] {
        // A thread of the system's: the end runs on the UI thread, and this returns when it is done.
        ApplicationEnd& self = ApplicationEnd::instance();
        if (QThread::currentThread() == self.thread()) {
            self.stopRequested(0);
            return;
        }
        QMetaObject::invokeMethod(
            &self, [&self] { self.stopRequested(0); }, Qt::BlockingQueuedConnection);
    });
#endif
}

void ApplicationEnd::stopRequested([[maybe_unused]] int signal) {
    const bool again = m_stopRequested;
    m_stopRequested = true;
    if (!again) {
        end();
    }
#if defined(Q_OS_UNIX)
    if (again || m_mode == OnStopRequest::EndProcess) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
#endif
    QCoreApplication::quit();
}
