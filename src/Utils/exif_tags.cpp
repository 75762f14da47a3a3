#include "Utils/exif_tags.h"

#include "Utils/AppError.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>

// exiv2 0.27 hands images out in std::auto_ptr, which C++17 deprecates.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace {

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
        for (long i = 0; i < value.count(); ++i) {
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
        for (long i = 0; i < value.count(); ++i) {
            numbers.append(ExifNumber{static_cast<qint64>(value.toLong(i)), 1, false});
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

} // namespace

ExifTagMap readExifTags(const QString& path) {
    initialiseExiv2Once();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        throw AppError(AppError::Kind::Io, QStringLiteral("Cannot read image file %1").arg(path));
    }
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            throw AppError(AppError::Kind::Io,
                           QStringLiteral("Cannot read image file %1: %2").arg(path, probe.errorString()));
        }
    }
    Exiv2::Image::AutoPtr image;
    try {
        image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString(), false);
    } catch (const std::exception&) {
        return {}; // not an image format the reader knows, or an empty file
    }
    if (image.get() == nullptr) {
        return {};
    }
    return tagsOf(*image);
}

ExifTagMap readExifTagsFromBytes(const QByteArray& bytes) {
    initialiseExiv2Once();
    Exiv2::Image::AutoPtr image;
    try {
        image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                          static_cast<long>(bytes.size()));
    } catch (const std::exception&) {
        return {};
    }
    if (image.get() == nullptr) {
        return {};
    }
    return tagsOf(*image);
}

#pragma clang diagnostic pop
