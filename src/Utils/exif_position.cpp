/*
 * Turns a map of EXIF tags into a date text and a signed decimal position. A position passes from
 * dmsOf() through getLatitude() or getLongitude(), which apply the hemisphere sign, to
 * checkedRange(). Absent tags give an empty result, while tags that are present but malformed
 * throw AppError(Format), so callers can tell "no position" from "unreadable position".
 */
#include "Utils/helpers.h"

#include "Utils/AppError.h"

#include <cmath>

// The conversions from EXIF tags to the program's date and position (kept apart from the coroutines
// of helpers.cpp so that the fuzzer can build them with coverage instrumentation).

namespace {

// Cameras write the capture time in the EXIF sub-IFD only as often as in IFD0: the first present wins.
const QStringList kDateTags{QStringLiteral("Image DateTime"), QStringLiteral("EXIF DateTimeOriginal"),
                            QStringLiteral("EXIF DateTimeDigitized")};
const QString kLatitudeTag = QStringLiteral("GPS GPSLatitude");
const QString kLatitudeRefTag = QStringLiteral("GPS GPSLatitudeRef");
const QString kLongitudeTag = QStringLiteral("GPS GPSLongitude");
const QString kLongitudeRefTag = QStringLiteral("GPS GPSLongitudeRef");

// Being noreturn, it lets the checks below call it and carry on without a return of their own.
[[noreturn]] void unreadablePosition(const QString& tag, const QString& problem) {
    throw AppError(AppError::Kind::Format,
                   QStringLiteral("unreadable GPS position: %1 %2").arg(tag, problem));
}

// Each of degrees, minutes and seconds may be fractional ("33/1 5212/100 0/1", "338688197/10000000 0/1
// 0/1"), so each is a real division.
double toReal(const ExifNumber& number, const QString& tag) {
    if (!number.isRational) {
        return static_cast<double>(number.numerator);
    }
    if (number.denominator == 0) {
        unreadablePosition(tag, QStringLiteral("has a zero denominator"));
    }
    return static_cast<double>(number.numerator) / static_cast<double>(number.denominator);
}

struct Dms {
    double degrees;
    double minutes;
    double seconds;
};

// Values past the third are ignored.
Dms dmsOf(const ExifTagValue& tag, const QString& name) {
    if (tag.values.size() < 3) {
        unreadablePosition(name, QStringLiteral("has fewer than three values"));
    }
    return Dms{toReal(tag.values[0], name), toReal(tag.values[1], name), toReal(tag.values[2], name)};
}

// 33 degrees, 52.12 minutes and 0 seconds give 33 + 0.868667 = 33.868667.
double decimalDegrees(double degrees, double minutes, double seconds) {
    return degrees + minutes / 60.0 + seconds / 3600.0;
}

// The comparison is negated so that NaN is refused as well; "value > limit" would let it through.
// The limit itself is accepted, and the absolute value covers both hemispheres.
double checkedRange(double value, double limit, const QString& tag) {
    if (!(std::abs(value) <= limit)) {
        unreadablePosition(tag, QStringLiteral("is %1, beyond %2 degrees").arg(value).arg(limit));
    }
    return value;
}

} // namespace

ImageDate dateFromExifTags(const ExifTagMap& tags) {
    ImageDate result;
    for (const QString& tag : kDateTags) {
        const auto it = tags.constFind(tag);
        if (it != tags.cend()) {
            // The raw text is passed on unparsed. A tag that is present but empty still ends the
            // search.
            result.insert(QStringLiteral("date"), it->printable);
            break;
        }
    }
    return result;
}

ImagePosition positionFromExifTags(const ExifTagMap& tags) {
    ImagePosition result;
    // All four tags are needed: without its reference a coordinate has no known hemisphere.
    if (!tags.contains(kLatitudeTag) || !tags.contains(kLatitudeRefTag) || !tags.contains(kLongitudeTag) ||
        !tags.contains(kLongitudeRefTag)) {
        return result;
    }
    const Dms lat = dmsOf(tags.value(kLatitudeTag), kLatitudeTag);
    const Dms lon = dmsOf(tags.value(kLongitudeTag), kLongitudeTag);
    // The range is checked on the finished sum, so minutes or seconds of 60 and more pass as long
    // as the total stays within the limit. A failure in either coordinate throws, so no half
    // position is returned.
    result.insert(QStringLiteral("lat"), checkedRange(getLatitude(lat.degrees, lat.minutes, lat.seconds,
                                                                  tags.value(kLatitudeRefTag).printable),
                                                      90.0, kLatitudeTag));
    result.insert(QStringLiteral("long"), checkedRange(getLongitude(lon.degrees, lon.minutes, lon.seconds,
                                                                    tags.value(kLongitudeRefTag).printable),
                                                       180.0, kLongitudeTag));
    return result;
}

// Only an exact "S" negates: 33.868667 becomes -33.868667, and any other reference leaves the sign
// as it is.
double getLatitude(double degrees, double minutes, double seconds, const QString& reference) {
    const double value = decimalDegrees(degrees, minutes, seconds);
    return reference == QLatin1String("S") ? -1 * value : value;
}

// The same rule with "W" for western longitudes.
double getLongitude(double degrees, double minutes, double seconds, const QString& reference) {
    const double value = decimalDegrees(degrees, minutes, seconds);
    return reference == QLatin1String("W") ? -1 * value : value;
}
