#include "Utils/helpers.h"

#include "Utils/AppError.h"

// The conversions from EXIF tags to the program's date and position (kept apart from the coroutines
// of helpers.cpp so that the fuzzer can build them with coverage instrumentation).

namespace {

const QString kDateTag = QStringLiteral("Image DateTime");
const QString kLatitudeTag = QStringLiteral("GPS GPSLatitude");
const QString kLatitudeRefTag = QStringLiteral("GPS GPSLatitudeRef");
const QString kLongitudeTag = QStringLiteral("GPS GPSLongitude");
const QString kLongitudeRefTag = QStringLiteral("GPS GPSLongitudeRef");

qint64 toInteger(const ExifNumber& number, const QString& tag) {
    if (!number.isRational) {
        return number.numerator;
    }
    if (number.denominator == 0) {
        throw AppError(AppError::Kind::Format, QStringLiteral("%1 has a zero denominator").arg(tag));
    }
    return number.numerator / number.denominator; // C++ integer division truncates toward zero
}

double toReal(const ExifNumber& number) {
    if (!number.isRational) {
        return static_cast<double>(number.numerator);
    }
    // Real division: 0/0 gives NaN, which the coordinate then carries.
    return static_cast<double>(number.numerator) / static_cast<double>(number.denominator);
}

struct Dms {
    qint64 degrees;
    qint64 minutes;
    double seconds;
};

Dms dmsOf(const ExifTagValue& tag, const QString& name) {
    if (tag.values.size() < 3) {
        throw AppError(AppError::Kind::Format, QStringLiteral("%1 has fewer than three values").arg(name));
    }
    return Dms{toInteger(tag.values[0], name), toInteger(tag.values[1], name), toReal(tag.values[2])};
}

double decimalDegrees(qint64 degrees, qint64 minutes, double seconds) {
    return static_cast<double>(degrees) + static_cast<double>(minutes) / 60.0 + seconds / 3600.0;
}

} // namespace

ImageDate dateFromExifTags(const ExifTagMap& tags) {
    ImageDate result;
    const auto it = tags.constFind(kDateTag);
    if (it != tags.cend()) {
        result.insert(QStringLiteral("date"), it->printable);
    }
    return result;
}

ImagePosition positionFromExifTags(const ExifTagMap& tags) {
    ImagePosition result;
    if (!tags.contains(kLatitudeTag) || !tags.contains(kLatitudeRefTag) || !tags.contains(kLongitudeTag) ||
        !tags.contains(kLongitudeRefTag)) {
        return result;
    }
    const Dms lat = dmsOf(tags.value(kLatitudeTag), kLatitudeTag);
    const Dms lon = dmsOf(tags.value(kLongitudeTag), kLongitudeTag);
    result.insert(QStringLiteral("lat"),
                  getLatitude(lat.degrees, lat.minutes, lat.seconds, tags.value(kLatitudeRefTag).printable));
    result.insert(QStringLiteral("long"), getLongitude(lon.degrees, lon.minutes, lon.seconds,
                                                       tags.value(kLongitudeRefTag).printable));
    return result;
}

double getLatitude(qint64 degrees, qint64 minutes, double seconds, const QString& reference) {
    const double value = decimalDegrees(degrees, minutes, seconds);
    return reference == QLatin1String("S") ? -1 * value : value;
}

double getLongitude(qint64 degrees, qint64 minutes, double seconds, const QString& reference) {
    const double value = decimalDegrees(degrees, minutes, seconds);
    return reference == QLatin1String("W") ? -1 * value : value;
}
