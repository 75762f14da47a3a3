#include "Utils/exif_tags.h"

#include "Utils/AppError.h"
#include "platform/core/LocalFileName.h"

#include <QFile>
#include <QIODevice>
#include <mutex>

// exiv2 0.27 hands images out in std::auto_ptr, which C++17 deprecates.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include "Utils/exiv2_compat.h"

namespace {

using exiv2_compat::ImagePtr;
using exiv2_compat::integerAt;
using exiv2_compat::ValueIndex;

void initialiseExiv2Once() {
    static std::once_flag once;
    std::call_once(once, [] {
        // XMP parsing is not thread-safe until initialised; warnings would only clutter the console.
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

// exiv2 names groups after its own tables; the names used here are the reader's usual IFD names.
QString tagNameFor(const Exiv2::Exifdatum& datum) {
    const QString group = QString::fromStdString(datum.groupName());
    QString ifd;
    if (group == QLatin1String("Image")) {
        ifd = QStringLiteral("Image");
    } else if (group == QLatin1String("Photo")) {
        ifd = QStringLiteral("EXIF");
    } else if (group == QLatin1String("GPSInfo")) {
        ifd = QStringLiteral("GPS");
    } else if (group == QLatin1String("Iop")) {
        ifd = QStringLiteral("Interoperability");
    } else if (group == QLatin1String("Thumbnail")) {
        ifd = QStringLiteral("Thumbnail");
    } else {
        ifd = group;
    }
    return ifd + QLatin1Char(' ') + QString::fromStdString(datum.tagName());
}

QList<ExifNumber> numbersOf(const Exiv2::Value& value) {
    QList<ExifNumber> numbers;
    switch (value.typeId()) {
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
        for (ValueIndex i = 0; i < value.count(); ++i) {
            const Exiv2::Rational r = value.toRational(i);
            numbers.append(ExifNumber{r.first, r.second, true});
        }
        break;
    case Exiv2::unsignedByte:
    case Exiv2::signedByte:
    case Exiv2::unsignedShort:
    case Exiv2::signedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedLong:
    case Exiv2::undefined:
        for (ValueIndex i = 0; i < value.count(); ++i) {
            numbers.append(ExifNumber{integerAt(value, i), 1, false});
        }
        break;
    default:
        break;
    }
    return numbers;
}

ExifTagMap tagsOf(Exiv2::Image& image) {
    ExifTagMap tags;
    try {
        image.readMetadata();
    } catch (const std::exception&) {
        // A damaged header yields no tags, as a file without an EXIF block does.
        return tags;
    }
    for (const Exiv2::Exifdatum& datum : image.exifData()) {
        const Exiv2::Value& value = datum.value();
        ExifTagValue tag;
        // Value::toString is the raw value ("S"), never the pretty-printed one ("South").
        tag.printable = QString::fromStdString(value.toString());
        tag.values = numbersOf(value);
        tags.insert(tagNameFor(datum), tag);
    }
    return tags;
}

ExifTagMap tagsOfJpegBytes(const QByteArray& bytes) {
    ImagePtr image;
    try {
        image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                          static_cast<ValueIndex>(bytes.size()));
    } catch (const std::exception&) {
        return {};
    }
    // The form accepts JPEG only: metadata of PNG, WebP, TIFF and the like gives no position or date.
    if (image.get() == nullptr || image->imageType() != Exiv2::ImageType::jpeg) {
        return {};
    }
    return tagsOf(*image);
}

} // namespace

std::optional<QByteArray> jpegExifHeader(QIODevice& file) {
    const auto readExactly = [&file](qint64 size) -> std::optional<QByteArray> {
        QByteArray bytes = file.read(size);
        if (bytes.size() != size) {
            return std::nullopt;
        }
        return bytes;
    };
    const std::optional<QByteArray> start = readExactly(2);
    if (!start || *start != QByteArrayLiteral("\xFF\xD8")) {
        return std::nullopt;
    }
    while (true) {
        std::optional<QByteArray> marker = readExactly(2);
        if (!marker || static_cast<uchar>(marker->at(0)) != 0xFF) {
            return std::nullopt;
        }
        // Fill bytes (0xFF) may stand before a marker.
        while (static_cast<uchar>(marker->at(1)) == 0xFF) {
            const std::optional<QByteArray> next = readExactly(1);
            if (!next) {
                return std::nullopt;
            }
            (*marker)[1] = next->at(0);
        }
        const auto code = static_cast<uchar>(marker->at(1));
        if (code == 0xDA || code == 0xD9) {
            return std::nullopt; // image data or its end: no EXIF segment in the header
        }
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
            continue; // markers without a length
        }
        const std::optional<QByteArray> lengthBytes = readExactly(2);
        if (!lengthBytes) {
            return std::nullopt;
        }
        const int length =
            (static_cast<uchar>(lengthBytes->at(0)) << 8) | static_cast<uchar>(lengthBytes->at(1));
        if (length < 2) {
            return std::nullopt;
        }
        qint64 unread = length - 2;
        if (code == 0xE1 && length >= 8) {
            const std::optional<QByteArray> signature = readExactly(6);
            if (!signature) {
                return std::nullopt;
            }
            unread -= 6;
            if (*signature == QByteArrayLiteral("Exif\0\0")) {
                const std::optional<QByteArray> rest = readExactly(unread);
                if (!rest) {
                    return std::nullopt;
                }
                return QByteArrayLiteral("\xFF\xD8\xFF\xE1") + *lengthBytes + *signature + *rest +
                       QByteArrayLiteral("\xFF\xD9");
            }
        }
        // Everything else (XMP, JFIF, ICC profiles, tables) is skipped unread.
        if (!file.seek(file.pos() + unread)) {
            return std::nullopt;
        }
    }
}

ExifTagMap readExifTags(const QString& path) {
    initialiseExiv2Once();
    // Unbuffered: only the segment headers and the EXIF segment itself are read, never the image data.
    QFile file;
    QString problem;
    if (!LocalFileName::openRegularFile(file, path, &problem)) {
        throw AppError(AppError::Kind::Io,
                       QStringLiteral("Cannot read image file %1: %2").arg(path, problem));
    }
    const std::optional<QByteArray> header = jpegExifHeader(file);
    if (!header) {
        return {};
    }
    return tagsOfJpegBytes(*header);
}

ExifTagMap readExifTagsFromBytes(const QByteArray& bytes) {
    initialiseExiv2Once();
    return tagsOfJpegBytes(bytes);
}

#pragma clang diagnostic pop
