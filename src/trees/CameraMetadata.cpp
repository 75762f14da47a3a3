/*
 * Reads from a JPEG what is needed to place its pixels on the ground: size, lens, position, height
 * and heading. For a file, the segments before the image data are copied out and closed with an
 * end marker, and those bytes then take the same path as bytes handed in directly. exiv2 parses
 * them, and small helpers turn single EXIF and XMP entries into optionals, so a missing or
 * unusable entry leaves its own field unset. A file that cannot be opened throws, whereas content
 * that is no readable JPEG gives empty metadata.
 */
#include "trees/CameraMetadata.h"

#include "Utils/AppError.h"
#include "platform/core/LocalFileName.h"

#include <QFile>
#include <cmath>
#include <mutex>

// exiv2 0.27 hands images out in std::auto_ptr, which C++17 deprecates.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include "Utils/exiv2_compat.h"

namespace {

using exiv2_compat::ImagePtr;
using exiv2_compat::ValueIndex;

// A header longer than this is no camera's: the rest of the file is not read.
constexpr qint64 kLongestHeader = qint64(4) << 20;

// Must run before exiv2 parses anything here. call_once makes threads that arrive together wait
// until the set-up is complete. Muting the log applies to exiv2 in the whole process.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // Registered up front: registering later, while another thread parses, is not safe.
        Exiv2::XmpProperties::registerNs("http://www.dji.com/drone-dji/1.0/", "drone-dji");
    });
}

// The i-th component as a real; none when the value has too few components or a zero denominator,
// which some entries use for "unknown".
std::optional<double> rationalAt(const Exiv2::Value& value, ValueIndex i) {
    if (value.count() <= i) {
        return std::nullopt;
    }
    const Exiv2::Rational r = value.toRational(i);
    if (r.second == 0) {
        return std::nullopt;
    }
    return double(r.first) / double(r.second);
}

std::optional<double> exifReal(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) {
        return std::nullopt;
    }
    const std::optional<double> value = rationalAt(it->value(), 0);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<QString> exifText(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->value().toString()).trimmed();
}

// Joins degrees, minutes and seconds into signed decimal degrees: 48, 30, 36 with reference "S"
// gives -(48 + 0.5 + 0.01) = -48.51. Without the reference the hemisphere is unknown, so the
// result is none and not a positive guess.
std::optional<double> degreesOf(const Exiv2::ExifData& exif, const char* key, const char* refKey,
                                const char* negative, double limit) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    const std::optional<QString> ref = exifText(exif, refKey);
    if (it == exif.end() || !ref) {
        return std::nullopt;
    }
    const std::optional<double> d = rationalAt(it->value(), 0);
    const std::optional<double> m = rationalAt(it->value(), 1);
    const std::optional<double> s = rationalAt(it->value(), 2);
    if (!d || !m || !s) {
        return std::nullopt;
    }
    const double value = (*d + *m / 60.0 + *s / 3600.0) * (*ref == QLatin1String(negative) ? -1 : 1);
    // The limit itself is allowed; a value beyond it counts as missing and is not clamped.
    if (!(std::abs(value) <= limit)) {
        return std::nullopt;
    }
    return value;
}

// XMP values are text here, and after trimming the whole of it must be a finite number: "-90.0" is
// taken, "12 m" gives none.
std::optional<double> xmpReal(const Exiv2::XmpData& xmp, const char* key) {
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it == xmp.end()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = QString::fromStdString(it->value().toString()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Millimetres per unit of FocalPlaneResolutionUnit (inch, centimetre, millimetre, micrometre).
std::optional<double> millimetresPerUnit(const Exiv2::ExifData& exif) {
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.FocalPlaneResolutionUnit"));
    // A missing entry counts as 2, inches, which is the EXIF default.
    const long unit = it == exif.end() ? 2 : long(it->value().toFloat(0));
    switch (unit) {
    case 2:
        return 25.4;
    case 3:
        return 10.0;
    case 4:
        return 1.0;
    case 5:
        return 0.001;
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> jpegHeader(QFile& file) {
    // The segments up to the start of scan, and an end marker: all exiv2 reads of a JPEG.
    QByteArray header = file.read(2);
    // A JPEG begins with this start marker; anything else gives none before more is read.
    if (header != QByteArrayLiteral("\xFF\xD8")) {
        return std::nullopt;
    }
    // Tested before each segment, so the last one may carry the header somewhat past the limit.
    // Leaving the loop this way gives none, not a shortened header.
    while (header.size() < kLongestHeader) {
        const QByteArray marker = file.read(2);
        if (marker.size() != 2 || uchar(marker[0]) != 0xFF) {
            return std::nullopt;
        }
        const auto code = uchar(marker[1]);
        // Start of scan or end of image: the header is complete, and the marker itself is included
        // in what is returned.
        if (code == 0xDA || code == 0xD9) {
            return header + marker;
        }
        header += marker;
        // Restart markers (D0 to D7) and 01 stand alone. No length follows them, so reading one
        // would swallow the next marker.
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01 || code == 0xFF) {
            continue;
        }
        const QByteArray lengthBytes = file.read(2);
        if (lengthBytes.size() != 2) {
            return std::nullopt;
        }
        // Big-endian, and it counts its own two bytes: 00 10 means 16, so 14 bytes of content
        // follow. A length below 2 would make the read below negative.
        const int length = (uchar(lengthBytes[0]) << 8) | uchar(lengthBytes[1]);
        if (length < 2) {
            return std::nullopt;
        }
        const QByteArray body = file.read(length - 2);
        // A file that ends inside a segment gives none, so exiv2 is not handed half a segment.
        if (body.size() != length - 2) {
            return std::nullopt;
        }
        header += lengthBytes + body;
    }
    return std::nullopt;
}

} // namespace

CameraMetadata CameraMetadata::ofFile(const QString& path) {
    QFile file;
    QString problem;
    if (!LocalFileName::openRegularFile(file, path, &problem)) {
        throw AppError(AppError::Kind::Io,
                       QStringLiteral("Cannot read image file %1: %2").arg(path, problem));
    }
    const std::optional<QByteArray> header = jpegHeader(file);
    // Readable but not a complete JPEG header: the caller gets metadata with nothing set, not an
    // exception.
    if (!header) {
        return {};
    }
    // Its image data is not needed: the frame's size is in the header, and exiv2 stops at the scan.
    return ofJpegBytes(*header + QByteArrayLiteral("\xFF\xD9"));
}

CameraMetadata CameraMetadata::ofJpegBytes(const QByteArray& bytes) {
    initialiseOnce();
    CameraMetadata camera;
    // Declared outside the try block because the EXIF and XMP references taken below point into it
    // and need it alive until the end.
    ImagePtr image;
    try {
        image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                          static_cast<ValueIndex>(bytes.size()));
        if (image.get() == nullptr || image->imageType() != Exiv2::ImageType::jpeg) {
            return camera;
        }
        image->readMetadata();
    } catch (const std::exception&) {
        // Nothing has been filled in yet, so a failed parse returns empty metadata.
        return camera;
    }
    // Width and height are set together or not at all.
    if (image->pixelWidth() > 0 && image->pixelHeight() > 0) {
        camera.width = int(image->pixelWidth());
        camera.height = int(image->pixelHeight());
    }
    const Exiv2::ExifData& exif = image->exifData();
    const Exiv2::XmpData& xmp = image->xmpData();
    try {
        // The order of these reads matters when one throws: the fields before it keep their values
        // and those after it stay unset.
        camera.focalLengthMm = exifReal(exif, "Exif.Photo.FocalLength");
        const auto equivalent = exif.findKey(Exiv2::ExifKey("Exif.Photo.FocalLengthIn35mmFilm"));
        if (equivalent != exif.end() && equivalent->value().count() > 0 &&
            equivalent->value().toFloat(0) > 0) {
            camera.focal35mmEquivalentMm = double(equivalent->value().toFloat(0));
        }
        const std::optional<double> resolution = exifReal(exif, "Exif.Photo.FocalPlaneXResolution");
        const std::optional<double> perUnit = millimetresPerUnit(exif);
        if (resolution && perUnit && *resolution > 0) {
            // Brought to pixels per millimetre whatever the unit: 10160 per inch / 25.4 = 400, and
            // 4000 per centimetre / 10 = 400.
            camera.focalPlanePixelsPerMm = *resolution / *perUnit;
        }
        const auto pixelWidth = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
        // Kept apart from the frame's own width because the focal plane resolution refers to this
        // one. CameraFrame divides it by the pixels per millimetre to get the sensor's width: 5200
        // / 400 = 13 mm.
        if (pixelWidth != exif.end() && pixelWidth->value().count() > 0 &&
            pixelWidth->value().toFloat(0) > 0) {
            camera.exifPixelWidth = int(pixelWidth->value().toFloat(0));
        }
        camera.latitude = degreesOf(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", "S", 90);
        camera.longitude =
            degreesOf(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", "W", 180);
        camera.gpsAltitudeM = exifReal(exif, "Exif.GPSInfo.GPSAltitude");
        const auto below = exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitudeRef"));
        // The altitude is stored without a sign, and a reference of 1 means below sea level: 12
        // becomes -12. Without a reference it counts as above.
        if (camera.gpsAltitudeM && below != exif.end() && below->value().count() > 0 &&
            below->value().toFloat(0) == 1) {
            camera.gpsAltitudeM = -*camera.gpsAltitudeM;
        }
        camera.gpsImageDirection = exifReal(exif, "Exif.GPSInfo.GPSImgDirection");
        // These keys need the "drone-dji" prefix registered in initialiseOnce; building a key with
        // an unknown prefix throws.
        camera.relativeAltitudeM = xmpReal(xmp, "Xmp.drone-dji.RelativeAltitude");
        camera.gimbalYaw = xmpReal(xmp, "Xmp.drone-dji.GimbalYawDegree");
        camera.flightYaw = xmpReal(xmp, "Xmp.drone-dji.FlightYawDegree");
        camera.gimbalPitch = xmpReal(xmp, "Xmp.drone-dji.GimbalPitchDegree");
    } catch (const std::exception&) {
        // A value of an unexpected kind: what was read so far stands.
    }
    return camera;
}

#pragma clang diagnostic pop
