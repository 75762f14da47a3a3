#include "cli/ExportCommand.h"

#include "Utils/AppError.h"
#include "Utils/export/ScanExport.h"

#include <QDir>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <qcoro/qcorotask.h>

namespace {

constexpr int kUsageError = 2;
const char* const kUsage =
    "usage: verdalis export SCAN_ID --format geojson|csv|kml|pdf --output PATH [--force]\n";

void printErr(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::optional<ScanExportRequest> parse(const QStringList& args, QString& error) {
    ScanExportRequest request;
    std::optional<qint64> scanId;
    std::optional<ExportFormat> format;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return std::nullopt;
            }
            return args.at(++i);
        };
        if (arg == QLatin1String("--format")) {
            const std::optional<QString> name = value();
            if (!name) {
                return std::nullopt;
            }
            format = exportFormatFromName(*name);
            if (!format) {
                error = QStringLiteral("unknown format: %1").arg(*name);
                return std::nullopt;
            }
        } else if (arg == QLatin1String("--output")) {
            const std::optional<QString> path = value();
            if (!path) {
                return std::nullopt;
            }
            request.targetPath = *path;
        } else if (arg == QLatin1String("--force")) {
            request.replaceExisting = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            error = QStringLiteral("unknown option: %1").arg(arg);
            return std::nullopt;
        } else if (!scanId) {
            bool ok = false;
            const qint64 id = arg.toLongLong(&ok);
            if (!ok || id <= 0) {
                error = QStringLiteral("not a scan id: %1").arg(arg);
                return std::nullopt;
            }
            scanId = id;
        } else {
            error = QStringLiteral("export takes one SCAN_ID");
            return std::nullopt;
        }
    }
    if (!scanId) {
        error = QStringLiteral("export needs a SCAN_ID");
        return std::nullopt;
    }
    if (!format) {
        error = QStringLiteral("export needs --format geojson|csv|kml|pdf");
        return std::nullopt;
    }
    if (request.targetPath.isEmpty()) {
        error = QStringLiteral("export needs --output PATH");
        return std::nullopt;
    }
    request.scanId = *scanId;
    request.format = *format;
    return request;
}

QCoro::Task<int> runExport(ScanExportRequest request) {
    ScanExport exporting;
    // A line per tenth of the work: enough to see a large report move on.
    int shownTenth = -1;
    QObject::connect(&exporting, &ScanExport::progressChanged, &exporting,
                     [&shownTenth](qint64 done, qint64 total) {
                         const int tenth = total > 0 ? static_cast<int>(done * 10 / total) : 10;
                         if (tenth != shownTenth && total >= 50) {
                             shownTenth = tenth;
                             printErr(QStringLiteral("Exporting: %1%").arg(tenth * 10));
                         }
                     });
    try {
        const ScanExportResult result = co_await exporting.run(request);
        printErr(QStringLiteral("Exported %1 images of \"%2\"").arg(result.images).arg(result.scanName));
        const QByteArray line = QDir::toNativeSeparators(result.path).toLocal8Bit();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        co_return 0;
    } catch (const ExportTargetExists& error) {
        printErr(error.message() + QStringLiteral("; use --force to replace it"));
    } catch (const AppError& error) {
        printErr(error.message());
    } catch (const std::exception& error) {
        printErr(QString::fromLocal8Bit(error.what()));
    }
    co_return 1;
}

} // namespace

int exportCommand(int argc, char** argv) {
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // The report is painted without a window: no display is needed, nor taken when there is one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("verdalis"));
    QString error;
    const std::optional<ScanExportRequest> request = parse(QCoreApplication::arguments(), error);
    if (!request) {
        printErr(QStringLiteral("verdalis: %1").arg(error));
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    int exitCode = 1;
    QTimer::singleShot(0, &app, [&] {
        QCoro::Task<int> work = runExport(*request);
        QCoro::connect(std::move(work), &app, [&exitCode](int code) {
            exitCode = code;
            QCoreApplication::exit(code);
        });
    });
    app.exec();
    return exitCode;
}
