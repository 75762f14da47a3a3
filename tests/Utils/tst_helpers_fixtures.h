#pragma once

// Source images for the scan run, command-line and benchmark tests, written with exiv2 itself: a tiny
// JPEG with EXIF tags set on a copy. The metadata reader's own tests make theirs with other tools.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <stdexcept>
#include <string>
#include <utility>

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace fixtures {

// An 8 x 8 baseline JPEG without metadata.
inline QByteArray plainJpeg() {
    return QByteArray::fromBase64(
        "/9j/4AAQSkZJRgABAQAAAQABAAD/"
        "2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19iZ2hnPk1xeXBkeFxlZ2P/"
        "2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2P/"
        "wAARCAAIAAgDASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/"
        "8QAtRAAAgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3O"
        "Dk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx"
        "8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/"
        "8QAtREAAgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2N"
        "zg5OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPEx"
        "cbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwCWiiivLMT/2Q==");
}

using ExifTags = QList<std::pair<std::string, std::string>>;

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write fixture");
    }
}

// Writes the plain JPEG to path with the given tags ("Exif.GPSInfo.GPSLatitude" = "5/1 39/1 2066/100").
inline void writeJpegWithTags(const QString& path, const ExifTags& tags,
                              const QByteArray& base = plainJpeg()) {
    writeFile(path, base);
    if (tags.isEmpty()) {
        return;
    }
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString(), false);
    Exiv2::ExifData data;
    for (const auto& [key, value] : tags) {
        data[key] = value;
    }
    image->setExifData(data);
    image->writeMetadata();
}

inline ExifTags gpsTags(const std::string& lat, const std::string& latRef, const std::string& lon,
                        const std::string& lonRef) {
    return {{"Exif.GPSInfo.GPSLatitude", lat},
            {"Exif.GPSInfo.GPSLatitudeRef", latRef},
            {"Exif.GPSInfo.GPSLongitude", lon},
            {"Exif.GPSInfo.GPSLongitudeRef", lonRef}};
}

// 5° 39′ 20.66″ N, 0° 9′ 29.655″ W.
inline ExifTags accraTags() {
    return gpsTags("5/1 39/1 2066/100", "N", "0/1 9/1 29655/1000", "W");
}

inline ExifTags withDate(ExifTags tags, const std::string& date) {
    tags.append({"Exif.Image.DateTime", date});
    return tags;
}

} // namespace fixtures

#pragma clang diagnostic pop
