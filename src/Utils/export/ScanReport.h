#pragma once

#include "Utils/export/ReportMap.h"
#include "Utils/export/ScanExportData.h"

#include <QHash>
#include <QImage>
#include <functional>

class QIODevice;

// The printable report of a scan on A4 pages: its name, date and totals per condition, the map of
// the image positions, and a table of the images (picture, position, date, conditions), in the
// order of the details view's "All Cases" tab (most conditions first).
class ScanReport {
public:
    // The pictures of the table are drawn in boxes of this many points.
    static constexpr double kThumbnailWidth = 64.0;
    static constexpr double kThumbnailHeight = 48.0;
    // Pixels kept per picture: about 200 dots per inch on paper.
    static constexpr QSize kThumbnailPixels{180, 135};
    static constexpr int kRowsOnFirstPage = 5;
    static constexpr int kRowsPerPage = 12;

    // page, pages: called after each page is drawn.
    using Progress = std::function<void(int, int)>;

    explicit ScanReport(ScanExportData scan);

    // The images in table order.
    const QList<ScanExportRow>& rows() const { return m_rows; }
    int pageCount() const;

    // Looks up the map's tiles; call before write().
    int loadMapTiles(const ReportMap::TileSource& source);
    // Thumbnails by image id; an image without one shows that its picture could not be read.
    void setThumbnails(QHash<qint64, QImage> thumbnails);

    // Writes the whole PDF to the open device; false when the writer failed.
    bool write(QIODevice* device, const Progress& progress = {}) const;

    // The picture scaled to fit kThumbnailPixels, decoded at that size where the format allows.
    static QImage thumbnailFrom(const QByteArray& encoded);

private:
    ScanExportData m_scan;
    QList<ScanExportRow> m_rows;
    ReportMap m_map;
    QHash<qint64, QImage> m_thumbnails;
};
