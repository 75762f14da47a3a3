#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class QIODevice;

// One number of an EXIF tag's value list: integers and bytes carry denominator 1.
struct ExifNumber {
    qint64 numerator = 0;
    qint64 denominator = 1;
    bool isRational = false;
};

struct ExifTagValue {
    QString printable;        // the raw value's text ("N", "2024:01:31 10:00:00")
    QList<ExifNumber> values; // empty when the value is of no list kind (texts)
};

// Tag name ("GPS GPSLatitude", "Image DateTime") to value.
using ExifTagMap = QMap<QString, ExifTagValue>;

// Reads the EXIF block of a JPEG file from its header only: the segment headers up to the first EXIF
// segment, and that segment. Any other file (PNG, WebP, TIFF, text), or a JPEG whose header holds no
// readable EXIF block, gives an empty map; a file that cannot be opened throws AppError(Io). Blocking:
// call it off the UI thread.
ExifTagMap readExifTags(const QString& path);

// The same over a whole JPEG in memory (used by the fuzzer and benchmarks).
ExifTagMap readExifTagsFromBytes(const QByteArray& bytes);

// A JPEG made of the file's first EXIF segment alone, read from the start of the device; nothing when
// the device holds no JPEG or no EXIF segment before its image data.
std::optional<QByteArray> jpegExifHeader(QIODevice& file);
