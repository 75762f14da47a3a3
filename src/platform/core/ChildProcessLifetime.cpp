#include "platform/core/ChildProcessLifetime.h"

#include <QProcess>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include "platform/win32/child_job.h"

#include <windows.h>
#endif

namespace ChildProcessLifetime {

void prepare(QProcess& process) {
#if defined(Q_OS_LINUX)
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent] {
        // A group of its own: Ctrl-C in the terminal reaches the application, which stops the child.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the signal was armed.
        if (::getppid() != parent) {
            ::_exit(1);
        }
    });
#elif defined(Q_OS_WIN)
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= win32::newProcessGroupFlag();
    });
#else
    Q_UNUSED(process);
#endif
}

void adopt([[maybe_unused]] QProcess& process) {
#if defined(Q_OS_WIN)
    win32::killWithThisProcess(static_cast<unsigned long>(process.processId()));
#endif
}

bool stop(QProcess& process, std::chrono::milliseconds grace) {
    if (process.state() == QProcess::NotRunning) {
        return true;
    }
    if (process.state() == QProcess::Starting && !process.waitForStarted(int(grace.count()))) {
        return process.state() == QProcess::NotRunning;
    }
#if defined(Q_OS_WIN)
    // terminate() posts WM_CLOSE, which a console program never sees.
    const bool asked = win32::askConsoleChildToStop(static_cast<unsigned long>(process.processId()));
#else
    process.terminate();
    const bool asked = true;
#endif
    if (asked && process.waitForFinished(int(grace.count()))) {
        return true;
    }
    process.kill();
    return process.waitForFinished(int(grace.count()));
}

} // namespace ChildProcessLifetime
