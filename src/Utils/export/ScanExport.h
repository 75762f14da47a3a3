#pragma once

#include "Utils/AppError.h"
#include "Utils/export/ExportFormat.h"
#include "Utils/map_tile_settings.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// What to export and where.
struct ScanExportRequest {
    qint64 scanId = 0;
    ExportFormat format = ExportFormat::GeoJson;
    QString targetPath;
    // Whether a file already at the target may be replaced (the user confirmed, or --force).
    bool replaceExisting = false;
    // CSV only: begin with the UTF-8 byte order mark.
    bool csvByteOrderMark = false;
};

struct ScanExportResult {
    QString path; // absolute
    qint64 images = 0;
    QString scanName;
};

// The target exists and the request does not allow replacing it.
class ExportTargetExists : public AppError {
public:
    explicit ExportTargetExists(const QString& path);
    QString path() const { return m_path; }

private:
    QString m_path;
};

// Exports one stored scan to a file. The file is written beside the target under a temporary name
// and renamed into place once complete (ExportTargetFile), so a failed or killed export leaves no
// half-written file and an existing one as it was. The store is read on its own thread, pictures are decoded
// and pages and files written on the thread pool; await run() on the UI thread.
class ScanExport : public QObject {
    Q_OBJECT
public:
    // Pictures decoded at once for a report, one a core up to this: bounds the image bytes held.
    static constexpr int kMostParallelDecodes = 8;

    explicit ScanExport(QObject* parent = nullptr);

    // Where a report looks for kept map tiles (the map view's cache by default), and their addresses.
    void setTileCache(const QString& directory, const MapTileSettings& settings);

    // Fails with AppError: no scan with the id, a scan without images, a missing folder, a target
    // that is a folder, a device, a pipe or anything but a regular file (also with replaceExisting),
    // one that cannot be written, and ExportTargetExists.
    QCoro::Task<ScanExportResult> run(ScanExportRequest request);

Q_SIGNALS:
    // Work done of the total (images read, pages written); emitted on the UI thread.
    void progressChanged(qint64 done, qint64 total);

private:
    QString m_tileDirectory;
    MapTileSettings m_tileSettings;
};
