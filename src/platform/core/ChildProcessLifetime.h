#pragma once

#include <chrono>

class QProcess;

// Ties a child process's life to this process's: it is asked to stop when the application ends, and
// the system ends it when this process dies without asking (a crash, a kill).
namespace ChildProcessLifetime {

// Before start: the child gets a process group of its own, so that a Ctrl-C meant for the application
// reaches only the application, which then stops the child; on Linux it also gets a parent-death signal.
void prepare(QProcess& process);

// Once started: Windows puts the child in a job object that is killed with this process.
void adopt(QProcess& process);

// Asks the child to stop (SIGTERM; Ctrl-Break for a Windows console child), waits at most the grace
// time, then kills it. Blocks. True when the child has ended.
bool stop(QProcess& process, std::chrono::milliseconds grace);

} // namespace ChildProcessLifetime
