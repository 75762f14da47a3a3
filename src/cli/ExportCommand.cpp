/*
 * Turns the arguments into a ScanExportRequest and runs that export under an application object
 * made here. parse() settles every usage question first, so a bad command line never starts the
 * event loop. runExport() then awaits ScanExport, shows its progress, and maps the outcome to exit
 * code 0 or 1. Messages go to standard error, which leaves the path of the written file as the one
 * line this code puts on standard output.
 */
#include "cli/ExportCommand.h"

#include "Utils/AppError.h"
#include "Utils/export/ScanExport.h"
#include "cli/CommandLine.h"

#include <QDir>
#include <QGuiApplication>
#include <optional>
#include <qcoro/qcorotask.h>

namespace {

const char* const kUsage =
    "usage: verdalis export SCAN_ID --format geojson|csv|kml|pdf --output PATH [--force] [--csv-bom]\n";

using cli::printErr;

// Each return without a request sets `error` first, since the caller prints it above the usage.
// The order of the checks decides which mistake is told when there are several: an unknown format
// comes before a missing SCAN_ID, and a missing format after it.
std::optional<ScanExportRequest> parse(const QStringList& args, QString& error) {
    const cli::OptionSpec accepted{{QStringLiteral("--format"), QStringLiteral("--output")},
                                   {QStringLiteral("--force"), QStringLiteral("--csv-bom")},
                                   false};
    // Index 2 skips the program and the word "export".
    const std::optional<cli::ParsedArguments> options = cli::parseArguments(args, 2, accepted, error);
    if (!options) {
        return std::nullopt;
    }
    if (options->plain.size() > 1) {
        error = QStringLiteral("export takes one SCAN_ID");
        return std::nullopt;
    }
    std::optional<ExportFormat> format;
    if (options->has(QStringLiteral("--format"))) {
        const QString name = options->value(QStringLiteral("--format"));
        format = exportFormatFromName(name);
        if (!format) {
            error = QStringLiteral("unknown format: %1").arg(name);
            return std::nullopt;
        }
    }
    if (options->plain.isEmpty()) {
        error = QStringLiteral("export needs a SCAN_ID");
        return std::nullopt;
    }
    bool ok = false;
    // Text such as "12x", or a number too large for 64 bits, clears `ok`; "0" converts but is
    // refused by the range test.
    const qint64 scanId = options->plain.first().toLongLong(&ok);
    if (!ok || scanId <= 0) {
        error = QStringLiteral("not a scan id: %1").arg(options->plain.first());
        return std::nullopt;
    }
    if (!format) {
        error = QStringLiteral("export needs --format geojson|csv|kml|pdf");
        return std::nullopt;
    }
    ScanExportRequest request;
    request.targetPath = options->value(QStringLiteral("--output"));
    // value() is empty for an option that was not given, so a missing --output and an empty one
    // end here alike.
    if (request.targetPath.isEmpty()) {
        error = QStringLiteral("export needs --output PATH");
        return std::nullopt;
    }
    request.replaceExisting = options->flags.contains(QStringLiteral("--force"));
    // Off unless asked: scripts that read the file back want no mark before the header.
    request.csvByteOrderMark = options->flags.contains(QStringLiteral("--csv-bom"));
    request.scanId = scanId;
    request.format = *format;
    return request;
}

// The request is taken by value: the coroutine's frame keeps its own copy while it is suspended.
QCoro::Task<int> runExport(ScanExportRequest request) {
    ScanExport exporting;
    // A line per tenth of the work: enough to see a large report move on.
    int shownTenth = -1;
    QObject::connect(&exporting, &ScanExport::progressChanged, &exporting,
                     [&shownTenth](qint64 done, qint64 total) {
                         // With 37 of 120 done, 370 / 120 gives tenth 3 and the line says 30%. A
                         // total of 0 skips the division, and totals under 50 print nothing.
                         const int tenth = total > 0 ? static_cast<int>(done * 10 / total) : 10;
                         if (tenth != shownTenth && total >= 50) {
                             shownTenth = tenth;
                             printErr(QStringLiteral("Exporting: %1%").arg(tenth * 10));
                         }
                     });
    try {
        const ScanExportResult result = co_await exporting.run(request);
        printErr(QStringLiteral("Exported %1 images of \"%2\"").arg(result.images).arg(result.scanName));
        cli::printOut(QDir::toNativeSeparators(result.path).toLocal8Bit());
        co_return 0;
    } catch (const ExportTargetExists& error) {
        // This handler stands before the general one so that the hint about --force can be added.
        printErr(error.message() + QStringLiteral("; use --force to replace it"));
    } catch (const std::exception& error) {
        printErr(cli::reasonOf(error));
    }
    co_return 1;
}

} // namespace

int exportCommand(int argc, char** argv) {
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // The report is painted without a window: no display is needed, nor taken when there is one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // This has to be set before the QGuiApplication is built, because its constructor picks
        // the platform plugin. A value already in the environment is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("verdalis"));
    QString error;
    const std::optional<ScanExportRequest> request = parse(QCoreApplication::arguments(), error);
    if (!request) {
        return cli::usageError(error, kUsage);
    }
    return cli::runInEventLoop([parsed = *request] { return runExport(parsed); });
}
