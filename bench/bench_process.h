#pragma once

// Runs one of the project's programs to its end, as a user would, and reads its own peak memory.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench_process {

// The machine's load over the last 1, 5 and 15 minutes, for the figures' record.
inline QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
               : QStringLiteral("?");
}

struct ProcessRun {
    double seconds = 0;
    double peakMegabytes = 0;
    int exitCode = -1;
};

// The process's own peak resident memory so far (VmHWM), in kB; 0 once it has gone.
inline qint64 peakKilobytesOf(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// The peak is read from the program's own memory map every pollMicroseconds: the kernel's rusage would
// count the benchmark's memory too, as the child starts from a copy of it. With a log, the program's
// output goes there.
inline ProcessRun runToEnd(const QByteArray& program, QList<QByteArray> arguments, const QByteArray& log = {},
                           useconds_t pollMicroseconds = 2000) {
    arguments.prepend(program);
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log.isEmpty()) {
        posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    ProcessRun run;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    qint64 peak = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        peak = std::max(peak, peakKilobytesOf(pid));
        usleep(pollMicroseconds);
    }
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    run.peakMegabytes = double(peak) / 1024.0;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace bench_process
