// verdalis: the command-line companion. Scans images with the local AI service into the same store the
// application uses, lists and exports the stored scans, and signs in and synchronises as the window does.
//
//   verdalis scan --name NAME [--service-dir DIR] [--detections] PATH...
//   verdalis list [--search TEXT] [--detections]
//   verdalis check
//   verdalis export SCAN_ID --format geojson|csv|kml|pdf --output PATH [--force] [--csv-bom]
//   verdalis login --email EMAIL
//   verdalis register --name NAME --email EMAIL [--agree]
//   verdalis logout [--yes]
//   verdalis sync [--download-only]
//   verdalis trees SCAN_ID

#include "Controllers/MainController.h"
#include "Utils/AppError.h"
#include "Utils/history_search.h"
#include "Utils/image_selection.h"
#include "cli/CommandLine.h"
#include "cli/ExportCommand.h"
#include "cli/HistoryJson.h"
#include "cli/LoginCommand.h"
#include "cli/LogoutCommand.h"
#include "cli/RegisterCommand.h"
#include "cli/SyncCommand.h"
#include "cli/TreesCommand.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/LocalFileName.h"
#include "services/AIServiceHost.h"
#include "services/AIServiceProcess.h"
#include "services/AIServiceSettings.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/ScanRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

// How long a service this program starts may take to answer "OK" (a cold model load is slow).
constexpr std::chrono::milliseconds kServiceStartLimit = 3min;
// How often the host asks a starting service for its state. The waiting loop in scan looks at the
// outcome on its own 100 ms timer.
constexpr std::chrono::milliseconds kStartPollPeriod = 500ms;

// Printed for a missing or unknown command too, so it also lists the commands that main hands on
// before parse runs.
const char* const kUsage =
    "usage: verdalis scan --name NAME [--service-dir DIR] [--detections] PATH...\n"
    "       verdalis list [--search TEXT] [--detections]\n"
    "       verdalis check\n"
    "       verdalis export SCAN_ID --format geojson|csv|kml|pdf --output PATH [--force] [--csv-bom]\n"
    "       verdalis login --email EMAIL\n"
    "       verdalis register --name NAME --email EMAIL [--agree]\n"
    "       verdalis logout [--yes]\n"
    "       verdalis sync [--download-only]\n"
    "       verdalis trees SCAN_ID\n";

using cli::printErr;
using cli::printOut;

// The parsed command line of scan, list and check; the other commands read their arguments
// themselves. It is passed by value into the coroutines, so each keeps its own copy while it is
// suspended.
struct Arguments {
    QString command;
    QString name;
    bool hasName = false;
    QString serviceDir;
    QString search;
    bool detections = false;
    QStringList paths;
};

// Picks the option set by the command first, then checks what an option set cannot express: who
// may have paths and what scan requires. For check the set names no options. On nullopt, error
// holds the reason, which main prints with the usage text.
std::optional<Arguments> parse(const QStringList& args, QString& error) {
    Arguments parsed;
    if (args.size() < 2) {
        error = QStringLiteral("missing command");
        return std::nullopt;
    }
    parsed.command = args.at(1);
    cli::OptionSpec spec;
    spec.endOfOptions = true;
    if (parsed.command == QLatin1String("scan")) {
        spec.valued = {QStringLiteral("--name"), QStringLiteral("--service-dir")};
        spec.flags = {QStringLiteral("--detections")};
    } else if (parsed.command == QLatin1String("list")) {
        spec.valued = {QStringLiteral("--search")};
        spec.flags = {QStringLiteral("--detections")};
    } else if (parsed.command != QLatin1String("check")) {
        error = QStringLiteral("unknown command: %1").arg(parsed.command);
        return std::nullopt;
    }
    // Index 2 is the first argument after the program name and the command.
    const std::optional<cli::ParsedArguments> options = cli::parseArguments(args, 2, spec, error);
    if (!options) {
        return std::nullopt;
    }
    parsed.name = options->value(QStringLiteral("--name"));
    parsed.hasName = options->values.contains(QStringLiteral("--name"));
    parsed.serviceDir = options->value(QStringLiteral("--service-dir"));
    parsed.search = options->value(QStringLiteral("--search"));
    parsed.detections = options->flags.contains(QStringLiteral("--detections"));
    parsed.paths = options->plain;
    // Only scan works on paths, so "list photo.jpg" is refused here and the extra word is not
    // silently dropped.
    if (parsed.command != QLatin1String("scan") && !parsed.paths.isEmpty()) {
        error = QStringLiteral("%1 takes no paths").arg(parsed.command);
        return std::nullopt;
    }
    if (parsed.command == QLatin1String("scan")) {
        // An omitted name and an empty one (--name "") are refused alike.
        if (!parsed.hasName || parsed.name.isEmpty()) {
            error = QStringLiteral("scan needs --name NAME");
            return std::nullopt;
        }
        if (parsed.paths.isEmpty()) {
            error = QStringLiteral("scan needs at least one PATH");
            return std::nullopt;
        }
    }
    return parsed;
}

// Image files as given, and the images directly inside given folders (by name), by the drop rule.
// Names that are not valid UTF-8 are found and opened like any other.
QStringList imagesOf(const QStringList& paths) {
    QStringList images;
    for (const QString& path : paths) {
        // Relative paths are resolved against the working directory and tidied: in /data,
        // "a/../b.jpg" becomes /data/b.jpg. The messages below keep the path as it was typed.
        const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
        const LocalFileName::Kind kind = LocalFileName::kindOf(absolute);
        if (kind == LocalFileName::Kind::Folder) {
            const std::optional<QStringList> files = LocalFileName::filesIn(absolute);
            // No list means the folder could not be read, which ends the whole selection; a folder
            // that is merely empty adds nothing.
            if (!files) {
                throw AppError(AppError::Kind::Io, QStringLiteral("Cannot list the folder %1").arg(path));
            }
            for (const QString& file : *files) {
                // Other files in a folder are passed over without a word; only a file named on the
                // command line gets the "skipping" message.
                if (isAcceptedImagePath(file)) {
                    images.append(file);
                }
            }
        } else if (kind == LocalFileName::Kind::Missing) {
            // One missing path stops everything: scan catches this and returns 1 before it looks
            // for the service.
            throw AppError(AppError::Kind::Io, QStringLiteral("No such file or folder: %1").arg(path));
        } else if (isAcceptedImagePath(path)) {
            images.append(absolute);
        } else {
            printErr(QStringLiteral("skipping %1: not an image by its name").arg(path));
        }
    }
    return images;
}

// Every stored image of the scan by id, each with the detections kept of it (none for images stored
// before they were kept).
QCoro::Task<QList<std::pair<qint64, QList<Detection>>>> imagesWithDetections(LocalDbServices& store,
                                                                             History history) {
    QList<std::pair<qint64, QList<Detection>>> images;
    // Without an id there is nothing to look up in the store, so the list stays empty.
    if (!history.id) {
        co_return images;
    }
    const QList<Image> summaries = co_await store.getImageSummariesForHistory(*history.id);
    const QMap<qint64, QList<Detection>> detections = co_await store.getDetectionsForHistory(*history.id);
    for (const Image& image : summaries) {
        // value() gives an empty list for an id that is not in the map, so an image without
        // detections still gets its entry.
        images.append({image.id.value_or(0), detections.value(image.id.value_or(0))});
    }
    co_return images;
}

// Runs one scan from start to end: resolve the images, find or start the service, run the scan,
// stop the service if it was started here, then print the result. Progress goes through printErr
// while the scan runs. The summaries and the JSON line go through printOut only once the scan has
// succeeded, so a failed run prints no result.
QCoro::Task<int> scan(Arguments args) {
    QStringList images;
    try {
        images = imagesOf(args.paths);
    } catch (const AppError& error) {
        printErr(error.message());
        co_return 1;
    }
    // Reached when the folders held no images or the named files were all skipped; no service is
    // started for nothing.
    if (images.isEmpty()) {
        printErr(QStringLiteral("No images to scan"));
        co_return 1;
    }

    // Declared before the host so that they outlive its connections.
    bool exited = false;
    bool stopping = false; // an exit we asked for is no news
    // Holds the state that the host and the scan run share. It is declared before both, so it is
    // destroyed after them.
    MainController controller;
    // An exit is reported and ends the scan; the window program starts the service again instead.
    AIServiceProcess::of(controller).setRestartLimit(0);
    AIServiceHost host(controller);
    host.setConsole(stderr);
    if (!args.serviceDir.isEmpty()) {
        host.setServiceFolderOverride(QDir(args.serviceDir).absolutePath());
    }
    QObject::connect(&host, &AIServiceHost::messageRequested, &host,
                     [](const QString& text, MessageTone) { printErr(text); });

    LocalDbServices store;
    const QUrl address = co_await AIServiceSettings::address(store);
    // Decides at the end whether the service is stopped. One that was already answering is used as
    // it is and left running.
    bool started = false;
    const bool answering = co_await AIServiceHost::isServiceAnswering(address);
    if (answering) {
        // No polling is started on this path, so the online state that polling would report is set
        // here.
        controller.appState().markAIServiceOnline();
    } else {
        started = true;
        // Connected before the start, so that a process that exits at once is noticed and the loop
        // below does not wait out the full limit.
        QObject::connect(&host, &AIServiceHost::processExited, &host, [&exited, &stopping](int code) {
            exited = true;
            if (stopping) {
                return;
            }
            printErr(QStringLiteral("The AI service exited with code %1").arg(code));
        });
        host.setPollPeriod(kStartPollPeriod);
        printErr(QStringLiteral("Starting the AI service..."));
        host.startAIService();
        host.startPollingAIService();
        QTimer limit;
        limit.setSingleShot(true);
        limit.start(kServiceStartLimit);
        // Ends when the service is online, when its process has exited or when the three minutes
        // are over, whichever comes first. Each co_await hands control back to the event loop;
        // without that, neither the polling, the exit signal nor the limit timer could make
        // progress.
        while (!controller.appState().isAIServiceOnline() && !exited && limit.isActive()) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(100ms);
            co_await tick;
        }
        // Polling has done its work whichever way the loop ended.
        host.cleanUpAIServicePolling();
        // The loop does not tell why it ended, so the online state is asked again; an exit and a
        // timeout are both handled here.
        if (!controller.appState().isAIServiceOnline()) {
            printErr(QStringLiteral("Failed to start AI service"));
            // Set before the stop, so that the exit it causes is not reported as news.
            stopping = true;
            host.stopStartedService();
            co_return 1;
        }
    }

    // doScan takes no arguments: the name and the files reach it through the controller, so both
    // must be set before it is called.
    controller.appState().newScanName = args.name;
    controller.updateSelectedFilesList(std::make_shared<QStringList>(images));
    ScanRun run(controller);
    if (!args.serviceDir.isEmpty()) {
        // The run gets the same folder as the host, made absolute in the same way.
        run.setServiceFolderOverride(QDir(args.serviceDir).absolutePath());
    }
    QStringList summaries;
    QString failure;
    QObject::connect(&run, &ScanRun::imageHandled, &run,
                     [&run](const QString& path, qint64 done, qint64 total) {
                         QString line = QStringLiteral("[%1/%2] %3").arg(done).arg(total).arg(path);
                         // No estimate is shown with the last image, when nothing is left to wait
                         // for, or while the run has none to give.
                         if (const auto left = run.estimatedTimeRemaining(); left && done < total) {
                             // Rounds milliseconds up to whole seconds: 1200 gives 2199 / 1000 =
                             // 2, and 1 gives 1, so a remaining time above zero never shows as 0
                             // s.
                             line += QStringLiteral(" (about %1 s left)").arg((left->count() + 999) / 1000);
                         }
                         printErr(line);
                     });
    QObject::connect(&run, &ScanRun::imageNotScanned, &run, [](const QString& path, const QString& reason) {
        printErr(QStringLiteral("not scanned: %1 (%2)").arg(path, reason));
    });
    QObject::connect(&run, &ScanRun::storing, &run, [](qint64 stored, qint64 total) {
        printErr(QStringLiteral("storing %1 of %2").arg(stored).arg(total));
    });
    QObject::connect(&run, &ScanRun::messageRequested, &run,
                     [&summaries, &failure](const QString& text, MessageTone tone) {
                         // Messages are held back until the outcome is known. Of several failures
                         // the last one is kept; the other texts are collected and printed only if
                         // the scan succeeds.
                         if (tone == MessageTone::Failure) {
                             failure = text;
                         } else {
                             summaries.append(text);
                         }
                     });
    const std::optional<History> history = co_await run.doScan();
    // Done before the result is looked at, so that the started service is stopped after a failed
    // scan as well as after a good one.
    if (started) {
        stopping = true;
        host.stopStartedService();
    }
    if (!history) {
        // A run may end without a result and without a failure message; the general text then
        // stands in.
        printErr(failure.isEmpty() ? QStringLiteral("Scan failed") : failure);
        co_return 1;
    }
    for (const QString& summary : summaries) {
        printOut(summary.toUtf8());
    }
    HistoryJsonExtras extras;
    // When the run names no checked classes, all of them count as checked, as in list.
    extras.checked = run.checkedClassesOfRun().value_or(CheckedClasses::all());
    extras.skipped = run.skippedImages();
    if (args.detections) {
        // The detections are read back from the store by the new scan's id, not taken from the
        // run.
        extras.images = co_await imagesWithDetections(store, *history);
    }
    printOut(historyJsonLine(*history, extras));
    co_return 0;
}

// Prints one JSON line per matching scan, newest first. Everything from opening the store to the
// last line is inside the try, so a store failure in the middle ends with exit code 1 after the
// lines already printed.
QCoro::Task<int> list(Arguments args) {
    try {
        LocalDbServices store;
        const HistoryOverview overview = co_await store.getHistoryOverview();
        const ReadableRecords<History>& read = overview.history;
        // Damaged records do not fail the command: they are counted in a message, the readable
        // ones are listed and the exit code stays 0.
        if (!read.damaged.isEmpty()) {
            printErr(
                QStringLiteral("%1 stored scan(s) could not be read and are left out; run \"verdalis check\"")
                    .arg(read.damaged.size()));
        }
        const QList<History>& all = read.records;
        QList<History> matching = getFilteredHistory(all, args.search);
        std::reverse(matching.begin(), matching.end()); // the store lists oldest first
        // One object is handed to the formatting of every line, so it lives outside the loop.
        LocalTimeOffsets localTimes;
        for (const History& history : matching) {
            HistoryJsonExtras extras;
            // A scan with no entry in the overview counts as checked for all classes.
            extras.checked = overview.checkedClasses.value(history.id.value_or(0), CheckedClasses::all());
            if (args.detections) {
                extras.images = co_await imagesWithDetections(store, history);
            }
            printOut(historyJsonLine(history, extras, &localTimes));
        }
        co_return 0;
    } catch (const std::exception& error) {
        printErr(QString::fromLocal8Bit(error.what()));
        co_return 1;
    }
}

// The engine's integrity check, every record's checksum and the plain columns beside it, and every
// detection's checksum, read-only and past damaged pages; a line per problem on standard output,
// exit 1 when anything is damaged.
QCoro::Task<int> check() {
    // The path is taken before the work moves to a pool thread, and the lambda holds its own copy.
    const QString path = LocalDbServices::storeFilePath();
    // Failures cross the thread as text: the pool passes on only its own exception type.
    QFuture<std::pair<std::optional<ObjectStore::CheckReport>, QString>> checking = QtConcurrent::run([path] {
        // One half of the pair carries the answer: a report with an empty text, or no report and
        // the reason in the text.
        try {
            return std::pair{std::optional(ObjectStore::check(path, LocalDbServices::collectionSchemas())),
                             QString()};
        } catch (const AppError& error) {
            return std::pair{std::optional<ObjectStore::CheckReport>(), error.message()};
        }
    });
    // The event loop keeps running while the pool thread reads the store.
    const auto [checked, failure] = co_await checking;
    if (!checked) {
        printErr(QStringLiteral("%1 cannot be checked: %2").arg(path, failure));
        co_return 1;
    }
    const ObjectStore::CheckReport& report = *checked;
    // The engine may put several lines into one problem.
    for (const QString& problem : report.integrityProblems) {
        // Each line gets its own prefix and blank ones are dropped: "a\n\nb" is printed as two
        // "integrity:" lines.
        for (const QString& line : problem.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            printOut(QStringLiteral("integrity: %1").arg(line).toUtf8());
        }
    }
    for (const DamagedRecord& record : report.damaged) {
        printOut(
            QStringLiteral("%1 %2: %3").arg(record.collection).arg(record.id).arg(record.problem).toUtf8());
    }
    // The verdict goes through printErr, so the other stream holds problem lines only and is empty
    // for a sound store.
    if (report.isSound()) {
        printErr(QStringLiteral("%1: ok, %2 records checked").arg(path).arg(report.readableRecords));
        co_return 0;
    }
    printErr(QStringLiteral("%1: %2 damaged record(s), %3 integrity problem(s); nothing was changed")
                 .arg(path)
                 .arg(report.damaged.size())
                 .arg(report.integrityProblems.size()));
    co_return 1;
}

// Chooses the coroutine for a parsed command. parse lets only scan, list and check through, so
// whatever is neither of the first two is check. This is a plain function that returns the task;
// the coroutine it calls has its own copy of the arguments.
QCoro::Task<int> run(Arguments args) {
    if (args.command == QLatin1String("scan")) {
        return scan(args);
    }
    return args.command == QLatin1String("list") ? list(args) : check();
}

} // namespace

int main(int argc, char** argv) {
    // export is handed on with the raw arguments before a QCoreApplication exists; a process may
    // hold only one application object at a time. The commands below share the one created here.
    if (argc >= 2 && std::strcmp(argv[1], "export") == 0) {
        return exportCommand(argc, argv);
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("verdalis"));
    const QStringList arguments = cli::localArguments(argc, argv);
    // value(1) is empty when no command was given; none of the comparisons match then, and parse
    // reports the missing command.
    const QString command = arguments.value(1);
    if (command == QLatin1String("login")) {
        return loginCommand(arguments);
    }
    if (command == QLatin1String("register")) {
        return registerCommand(arguments);
    }
    if (command == QLatin1String("logout")) {
        return logoutCommand(arguments);
    }
    if (command == QLatin1String("sync")) {
        return syncCommand(arguments);
    }
    if (command == QLatin1String("trees")) {
        return treesCommand(arguments);
    }
    QString error;
    const std::optional<Arguments> args = parse(arguments, error);
    // Wrong usage ends here, before signal handling is set up or an event loop runs.
    if (!args) {
        return cli::usageError(error, kUsage);
    }
    // SIGTERM or SIGINT stops the service this run started before the program ends as the signal asks.
    ApplicationEnd::instance().handleStopRequests(ApplicationEnd::OnStopRequest::EndProcess);
    // The lambda holds a copy of the arguments, and the int that the coroutine returns becomes the
    // exit code.
    return cli::runInEventLoop([parsed = *args] { return run(parsed); });
}
