/*
 * Runs the export of one stored scan as a coroutine that hands slow work to the thread pool and
 * awaits each job before going on. The target is checked and its temporary opened first, then the
 * scan is read from the store. GeoJSON, CSV and KML are built in memory and written in one job; a
 * PDF first gathers its pictures through a bounded queue of decodes, then writes its pages. Pool
 * jobs return failures as text, which run() throws as AppError. Leaving run() early destroys the
 * target file object, and with it an uncommitted temporary.
 */
#include "Utils/export/ScanExport.h"

#include "Utils/export/CachedMapTiles.h"
#include "Utils/export/ExportTargetFile.h"
#include "Utils/export/ScanReport.h"
#include "Utils/export/scan_export_files.h"
#include "Utils/map_tile_fetcher.h"
#include "services/DamagedRecord.h"
#include "services/LocalDbServices.h"
#include "services/ThumbnailCache.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QLoggingCategory>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <qcoro/qcorofuture.h>

Q_LOGGING_CATEGORY(lcScanExport, "verdalis.export")

namespace {

// Returns the error instead of throwing it: openTarget() needs just its message, run() throws it.
AppError cannotWrite(const QString& path, const QString& reason) {
    return AppError(AppError::Kind::Io, QStringLiteral("Cannot write %1: %2").arg(path, reason));
}

// Checks the target and opens the temporary file beside it. "" on success, else the failure.
struct Opened {
    QString failure;
    // Set with failure left empty, so that run() can throw ExportTargetExists, which a caller can
    // catch apart from other errors.
    bool exists = false;
};

// Runs on the pool. The order matters: the kind of target is checked before replaceExisting, so a
// folder is reported as a folder whatever the request allows, and open() comes last, so a refused
// target has no temporary made beside it.
Opened openTarget(ExportTargetFile* file, const QString& path, bool replaceExisting) {
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists() || !folder.isDir()) {
        return {
            QStringLiteral("The folder %1 does not exist").arg(QDir::toNativeSeparators(folder.filePath())),
            false};
    }
    if (target.isDir()) {
        return {QStringLiteral("%1 is a folder").arg(QDir::toNativeSeparators(path)), false};
    }
    // A device or a pipe is never replaced by a file: symbolic links are followed to what they name.
    if (target.exists() && !target.isFile()) {
        return {QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(path)), false};
    }
    if (target.exists() && !replaceExisting) {
        return {{}, true};
    }
    if (!file->open()) {
        return {cannotWrite(QDir::toNativeSeparators(path), file->errorString()).message(), false};
    }
    return {};
}

} // namespace

// The message shows the path with the platform's separators; path() returns it as it was given.
ExportTargetExists::ExportTargetExists(const QString& path)
    : AppError(Kind::Io, QStringLiteral("%1 already exists").arg(QDir::toNativeSeparators(path))),
      m_path(path) {}

// The tile settings are loaded once, here; later changes reach this object only through
// setTileCache().
ScanExport::ScanExport(QObject* parent)
    : QObject(parent), m_tileDirectory(MapTileFetcher::defaultCacheDirectory()),
      m_tileSettings(MapTileSettings::load()) {}

void ScanExport::setTileCache(const QString& directory, const MapTileSettings& settings) {
    m_tileDirectory = directory;
    m_tileSettings = settings;
}

// The request is taken by value, so it lives in the coroutine's frame across every suspension. A
// reference could dangle once the caller has moved on.
QCoro::Task<ScanExportResult> ScanExport::run(ScanExportRequest request) {
    const QString path = QFileInfo(request.targetPath).absoluteFilePath();
    const QString shownPath = QDir::toNativeSeparators(path);
    // Made here, used on the pool: the file is only ever touched by one thread at a time.
    auto file = std::make_unique<ExportTargetFile>(path);
    // Pool jobs get a plain pointer while the frame keeps ownership. This holds because each job
    // that uses it is awaited before the frame can end.
    ExportTargetFile* target = file.get();
    const bool replace = request.replaceExisting;
    // Done before the store is read, so that an unusable target fails at once and not after the
    // pictures are decoded.
    const Opened opened =
        co_await QtConcurrent::run([target, path, replace] { return openTarget(target, path, replace); });
    if (opened.exists) {
        throw ExportTargetExists(path);
    }
    if (!opened.failure.isEmpty()) {
        throw AppError(AppError::Kind::Io, opened.failure);
    }

    LocalDbServices store;
    const QList<History> scans = co_await store.getAllHistory();
    const auto scan = std::find_if(scans.begin(), scans.end(), [&request](const History& history) {
        return history.id == request.scanId;
    });
    if (scan == scans.end()) {
        throw AppError(AppError::Kind::State, QStringLiteral("No scan with id %1").arg(request.scanId));
    }
    const QList<Image> images = co_await store.getImageSummariesForHistory(request.scanId);
    if (images.isEmpty()) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("The scan \"%1\" has no images to export").arg(scan->scanName));
    }
    const QMap<qint64, QList<Detection>> detections = co_await store.getDetectionsForHistory(request.scanId);
    ScanExportData data = ScanExportData::fromScan(*scan, images, detections);
    const CheckedClasses checked = co_await store.getCheckedClasses(request.scanId);
    data.checked = checked;
    // Taken before data is moved away below, as is the name in the result.
    const qint64 imageCount = data.rows.size();
    ScanExportResult result{path, imageCount, data.scanName};

    // The text formats report progress only at their start and end, since they are built in one
    // piece.
    if (request.format != ExportFormat::Pdf) {
        Q_EMIT progressChanged(0, imageCount);
        const ExportFormat format = request.format;
        const bool byteOrderMark = request.csvByteOrderMark;
        const QString failure =
            co_await QtConcurrent::run([target, format, byteOrderMark, data = std::move(data)] {
                const QByteArray bytes = format == ExportFormat::GeoJson ? scanGeoJson(data)
                                         : format == ExportFormat::Csv   ? scanCsv(data, byteOrderMark)
                                                                         : scanKml(data);
                // commit() is reached only after every byte was accepted, so a short write never
                // replaces the target.
                if (target->device()->write(bytes) != bytes.size() || !target->commit()) {
                    return target->errorString();
                }
                return QString();
            });
        if (!failure.isEmpty()) {
            throw cannotWrite(shownPath, failure);
        }
        Q_EMIT progressChanged(imageCount, imageCount);
        co_return result;
    }

    // Shared, so that the pool job that writes the pages holds the report as well.
    auto report = std::make_shared<ScanReport>(std::move(data));
    // Each picture and each page counts as one step: 40 images and 6 pages make 46.
    const qint64 total = imageCount + report->pageCount();
    qint64 done = 0;
    Q_EMIT progressChanged(done, total);

    // The pictures, in the table's order: a kept card thumbnail where there is one, else the stored
    // image; a few decode at once while the next bytes are read.
    ThumbnailCache thumbnails;
    QHash<qint64, QImage> pictures;
    // One less than the ideal thread count, within 2 and kMostParallelDecodes: 1 core gives 2, 4
    // give 3, 16 give 8.
    const int parallelDecodes = std::clamp(QThread::idealThreadCount() - 1, 2, kMostParallelDecodes);
    QList<std::pair<qint64, QFuture<QImage>>> decoding;
    const QList<ScanExportRow>& rows = report->rows();
    qsizetype next = 0;
    // Fills the queue up to the limit, then waits for its oldest decode, which makes room for one
    // more. With a limit of 2 and three images: start 1 and 2, await 1, start 3, await 2, await 3.
    while (next < rows.size() || !decoding.isEmpty()) {
        if (next < rows.size() && decoding.size() < parallelDecodes) {
            const qint64 imageId = rows.at(next++).imageId;
            QByteArray encoded;
            // Only a damaged record is tolerated. Its bytes stay empty and it still joins the
            // queue, so it is counted; any other error ends the export.
            try {
                std::optional<QByteArray> kept = co_await thumbnails.thumbnail(imageId);
                if (kept) {
                    encoded = std::move(*kept);
                } else {
                    encoded = co_await store.getImageBytes(imageId);
                }
            } catch (const DamagedRecordError& error) {
                // The report shows the image without its picture; the rest of the scan is worth having.
                qCWarning(lcScanExport) << "image" << imageId << "is damaged:" << error.what();
            }
            // The job owns its bytes and refers to nothing in the frame, so it may outlast a run()
            // that ends early with an error.
            decoding.append({imageId, QtConcurrent::run([encoded = std::move(encoded)] {
                                 return encoded.isEmpty() ? QImage() : ScanReport::thumbnailFrom(encoded);
                             })});
            continue;
        }
        auto [imageId, future] = decoding.takeFirst();
        const QImage picture = co_await future;
        if (picture.isNull()) {
            qCWarning(lcScanExport) << "image" << imageId << "has no readable picture";
        } else {
            // An unreadable picture gets no entry, so a missing id means no picture.
            pictures.insert(imageId, picture);
        }
        Q_EMIT progressChanged(++done, total);
    }
    report->setThumbnails(std::move(pictures));

    // Pages are written on the pool; their progress comes back through this object's queue.
    const qint64 picturesDone = done;
    // Copies for the pool job, so that it does not read members that setTileCache() may change on
    // the UI thread.
    const QString tileDirectory = m_tileDirectory;
    const MapTileSettings tileSettings = m_tileSettings;
    // Tiles are loaded before the pages are written, and the tile source lives only in this job,
    // hence the reference to it in the lambda.
    const QString failure = co_await QtConcurrent::run([=, this] {
        CachedMapTiles tiles(tileDirectory, tileSettings);
        report->loadMapTiles([&tiles](const map_tiles::TileAddress& address) { return tiles.tile(address); });
        const bool written = report->write(target->device(), [this, picturesDone, total](int page, int) {
            QMetaObject::invokeMethod(
                this, [this, done = picturesDone + page, total] { Q_EMIT progressChanged(done, total); },
                Qt::QueuedConnection);
        });
        // The fixed text stands in when the device gives no reason, so that a failed write does
        // not return the empty string that means success.
        if (!written) {
            return target->device()->errorString().isEmpty() ? QStringLiteral("the PDF writer failed")
                                                             : target->device()->errorString();
        }
        if (!target->commit()) {
            return target->errorString();
        }
        return QString();
    });
    if (!failure.isEmpty()) {
        throw cannotWrite(shownPath, failure);
    }
    co_return result;
}
