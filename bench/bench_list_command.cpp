// "verdalis list" of 10,000 stored scans as a script waits for it: the whole process, from start to
// exit, its output going to a file. Baseline in the same run, interleaved: sqlite3 reading and
// printing the same rows of the same file, and the list of an empty store (the program's start).
// Goal: the list within 2 x the sqlite3 read.
// The load average is printed before and after the runs.
//
//   bench_list_command [--runs N] [--scans N] [--also PROGRAM]...
//
// Each --also program (another build of verdalis) is timed beside them in the same runs.

#include "bench_process.h"
#include "bench_scans.h"
#include "entities/History.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using support::await;

namespace {

// Runs the program to its end with its output into the file, in the environment with the data
// folder given; seconds, or -1 when it failed.
double timedRun(const QStringList& command, const QString& outputPath, const QString& dataDir) {
    std::vector<QByteArray> environment{"VERDALIS_DATA_DIR=" + dataDir.toLocal8Bit()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "VERDALIS_DATA_DIR=", 18) != 0) {
            environment.emplace_back(*entry);
        }
    }
    std::vector<char*> envp;
    for (QByteArray& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<QByteArray> storage;
    for (const QString& argument : command) {
        storage.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray output = outputPath.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    int runs = 15;
    int scans = 10'000;
    QStringList others;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--runs")) {
            runs = arguments[++i].toInt();
        } else if (arguments[i] == QLatin1String("--scans")) {
            scans = arguments[++i].toInt();
        } else if (arguments[i] == QLatin1String("--also")) {
            others.append(arguments[++i]);
        }
    }
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite.isEmpty()) {
        std::fprintf(stderr, "sqlite3 is not installed\n");
        return 1;
    }
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::tempPath());
    QTemporaryDir data(QDir(base).filePath(QStringLiteral("bench_list_command-XXXXXX")));
    qputenv("VERDALIS_DATA_DIR", data.path().toUtf8());
    bench_scans::fill(scans);
    const QString database = LocalDbServices::storeFilePath();
    const QString output = data.filePath(QStringLiteral("out.txt"));

    // The program's start and opening of a store, without rows: what every run of it pays.
    QTemporaryDir empty(QDir(base).filePath(QStringLiteral("bench_list_command-empty-XXXXXX")));

    struct Contender {
        QString name;
        QStringList command;
        std::vector<double> seconds;
        QString dataDir;
    };
    std::vector<Contender> contenders;
    contenders.push_back(
        {QStringLiteral("sqlite3 (baseline)"),
         {sqlite, QStringLiteral("-readonly"), database,
          QStringLiteral("SELECT id, hex(data), checksum FROM \"History\" ORDER BY id DESC")},
         {},
         data.path()});
    contenders.push_back({QStringLiteral("verdalis list"),
                          {QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"), QStringLiteral("list")},
                          {},
                          data.path()});
    contenders.push_back({QStringLiteral("verdalis list, empty store"),
                          {QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"), QStringLiteral("list")},
                          {},
                          empty.path()});
    for (const QString& other : others) {
        contenders.push_back(
            {other + QStringLiteral(" list"), {other, QStringLiteral("list")}, {}, data.path()});
    }
    // One unmeasured run each brings the files into the page cache.
    for (const Contender& contender : contenders) {
        timedRun(contender.command, output, contender.dataDir);
    }
    const QString loadBefore = bench_process::loadAverage();
    for (int run = 0; run < runs; ++run) {
        for (Contender& contender : contenders) {
            const double seconds = timedRun(contender.command, output, contender.dataDir);
            if (seconds < 0) {
                std::fprintf(stderr, "%s failed\n", qPrintable(contender.name));
                return 1;
            }
            contender.seconds.push_back(seconds);
        }
    }
    const QString loadAfter = bench_process::loadAverage();
    std::printf("%d scans, %d interleaved runs; load average %s before, %s after\n", scans, runs,
                qPrintable(loadBefore), qPrintable(loadAfter));
    const double baseline = median(contenders.front().seconds);
    for (const Contender& contender : contenders) {
        const double middle = median(contender.seconds);
        std::printf("  %-40s median %7.1f ms  fastest %7.1f ms  %5.2f x baseline\n",
                    qPrintable(contender.name), middle * 1e3,
                    *std::min_element(contender.seconds.begin(), contender.seconds.end()) * 1e3,
                    middle / baseline);
    }
    const double list = median(contenders[1].seconds);
    std::printf("goal: verdalis list within 2 x sqlite3: %s\n", list <= 2 * baseline ? "met" : "MISSED");
    return 0;
}
