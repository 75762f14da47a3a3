/*
 * Encodes a frame to JPEG in memory, has exiv2 rewrite those bytes with the tags a Camera asks
 * for, and returns the result as a byte array. The small text helpers turn numbers into the string
 * forms that exiv2 parses into tag values. Apart from that, eastNorth measures the way between two
 * coordinates and offsetBy inverts it numerically, so a caller can pick a position in metres, turn
 * it into degrees and hand it to jpeg through a Camera. The functions share no state of their own,
 * though jpeg registers an XMP namespace with exiv2.
 */
#pragma once

// JPEGs with the EXIF and XMP a survey drone writes, made with exiv2 on a frame drawn by Qt: for the
// ground placement and tree tests and the benchmark.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace drone {

// Latitude and longitude are written every time, in degrees with south and west negative. Each
// optional field left empty leaves its tag out of the file, which is how a test produces a drone
// or tool that does not write it.
struct Camera {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> gpsAltitudeM;
    std::optional<double> gpsImageDirection;
    std::optional<double> focalLengthMm;
    // Pixels per inch on the sensor, at exifPixelWidth (or the frame's width).
    std::optional<double> focalPlanePixelsPerInch;
    std::optional<int> exifPixelWidth;
    std::optional<int> focal35mm;
    // XMP (drone-dji:...); none of them: no XMP packet at all.
    std::optional<double> relativeAltitudeM;
    std::optional<double> gimbalYaw;
    std::optional<double> flightYaw;
    std::optional<double> gimbalPitch;
};

inline std::string rational(double value, long long denominator = 1000000) {
    return std::to_string(std::llround(value * double(denominator))) + "/" + std::to_string(denominator);
}

// Splits an angle into whole degrees, whole minutes and seconds with six decimals: 12.5 gives
// "12/1 30/1 0/1000000". The sign is dropped here, so the caller has to write the hemisphere
// letter as well.
inline std::string dms(double degrees) {
    const double a = std::abs(degrees);
    const double d = std::floor(a);
    const double m = std::floor((a - d) * 60.0);
    const double s = (a - d - m / 60.0) * 3600.0;
    return rational(d, 1) + " " + rational(m, 1) + " " + rational(s, 1000000);
}

// The plus sign is written out too: 50 becomes "+50.000000".
inline std::string signedText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.6f", value);
    return text;
}

inline QByteArray jpeg(const QImage& frame, const Camera& camera, int quality = 85) {
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    if (!frame.save(&buffer, "JPEG", quality)) {
        throw std::runtime_error("cannot encode the frame");
    }
    // The prefix has to be registered before the first "Xmp.drone-dji" key below, because exiv2
    // rejects keys whose prefix it does not know.
    Exiv2::XmpParser::initialize();
    Exiv2::XmpProperties::registerNs("http://www.dji.com/drone-dji/1.0/", "drone-dji");
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(plain.constData()),
                                           long(plain.size()));
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Verdalis test drone";
    exif["Exif.GPSInfo.GPSLatitude"] = dms(camera.latitude);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = camera.latitude < 0 ? "S" : "N";
    exif["Exif.GPSInfo.GPSLongitude"] = dms(camera.longitude);
    exif["Exif.GPSInfo.GPSLongitudeRef"] = camera.longitude < 0 ? "W" : "E";
    if (camera.gpsAltitudeM) {
        // The EXIF altitude is a magnitude in metres; whether it lies below sea level is told only
        // by the reference tag, "1" for below and "0" for above.
        exif["Exif.GPSInfo.GPSAltitude"] = rational(std::abs(*camera.gpsAltitudeM), 1000);
        exif["Exif.GPSInfo.GPSAltitudeRef"] = *camera.gpsAltitudeM < 0 ? "1" : "0";
    }
    if (camera.gpsImageDirection) {
        exif["Exif.GPSInfo.GPSImgDirection"] = rational(*camera.gpsImageDirection, 100);
    }
    if (camera.focalLengthMm) {
        exif["Exif.Photo.FocalLength"] = rational(*camera.focalLengthMm, 100);
    }
    if (camera.focalPlanePixelsPerInch) {
        exif["Exif.Photo.FocalPlaneXResolution"] = rational(*camera.focalPlanePixelsPerInch, 1000);
        exif["Exif.Photo.FocalPlaneYResolution"] = rational(*camera.focalPlanePixelsPerInch, 1000);
        // Unit 2 is the inch, matching the field's pixels per inch.
        exif["Exif.Photo.FocalPlaneResolutionUnit"] = "2";
    }
    if (camera.exifPixelWidth) {
        exif["Exif.Photo.PixelXDimension"] = std::to_string(*camera.exifPixelWidth);
    }
    if (camera.focal35mm) {
        exif["Exif.Photo.FocalLengthIn35mmFilm"] = std::to_string(*camera.focal35mm);
    }
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    if (camera.relativeAltitudeM) {
        xmp["Xmp.drone-dji.RelativeAltitude"] = signedText(*camera.relativeAltitudeM);
    }
    // The GPS altitude alone adds no XMP property. Without the second condition, a camera with a
    // GPS altitude but no XMP fields would still get a packet, and the missing XMP cases would not
    // test what they say.
    if (camera.gpsAltitudeM && camera.relativeAltitudeM) {
        xmp["Xmp.drone-dji.AbsoluteAltitude"] = signedText(*camera.gpsAltitudeM);
    }
    if (camera.gimbalYaw) {
        xmp["Xmp.drone-dji.GimbalYawDegree"] = signedText(*camera.gimbalYaw);
    }
    if (camera.flightYaw) {
        xmp["Xmp.drone-dji.FlightYawDegree"] = signedText(*camera.flightYaw);
    }
    if (camera.gimbalPitch) {
        xmp["Xmp.drone-dji.GimbalPitchDegree"] = signedText(*camera.gimbalPitch);
        xmp["Xmp.drone-dji.GimbalRollDegree"] = signedText(0);
    }
    if (!xmp.empty()) {
        image->setXmpData(xmp);
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Reading starts at the current position, so it has to go back to the beginning to return the
    // whole file.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf written = io.read(long(io.size()));
#if EXIV2_TEST_VERSION(0, 28, 0)
    // The byte array copies the bytes, so they outlive the exiv2 buffer.
    return QByteArray(reinterpret_cast<const char*>(written.c_data()), qsizetype(written.size()));
#else
    return QByteArray(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
#endif
}

// Metres east and north of `from` to `to`, through Earth-centred coordinates on WGS 84: a way apart
// from the placement's own.
struct EastNorth {
    double east;
    double north;
};
// Both points are taken at height zero on the ellipsoid. Their difference is turned onto the east
// and north axes at the first point, and the upward part is dropped.
inline EastNorth eastNorth(double fromLat, double fromLon, double toLat, double toLon) {
    const double a = 6378137.0;
    const double e2 = 6.69437999014e-3;
    const double rad = M_PI / 180.0;
    const auto ecef = [&](double lat, double lon, double out[3]) {
        const double n = a / std::sqrt(1 - e2 * std::sin(lat * rad) * std::sin(lat * rad));
        out[0] = n * std::cos(lat * rad) * std::cos(lon * rad);
        out[1] = n * std::cos(lat * rad) * std::sin(lon * rad);
        out[2] = n * (1 - e2) * std::sin(lat * rad);
    };
    double p[3];
    double q[3];
    ecef(fromLat, fromLon, p);
    ecef(toLat, toLon, q);
    const double dx = q[0] - p[0];
    const double dy = q[1] - p[1];
    const double dz = q[2] - p[2];
    const double phi = fromLat * rad;
    const double lam = fromLon * rad;
    return {-std::sin(lam) * dx + std::cos(lam) * dy,
            -std::sin(phi) * std::cos(lam) * dx - std::sin(phi) * std::sin(lam) * dy + std::cos(phi) * dz};
}

// The point `east` and `north` metres from (lat, lon), found by walking eastNorth (Newton steps).
inline std::pair<double, double> offsetBy(double lat, double lon, double east, double north) {
    double toLat = lat;
    double toLon = lon;
    for (int i = 0; i < 6; ++i) {
        const EastNorth at = eastNorth(lat, lon, toLat, toLon);
        // Each step divides the metres still missing by the approximate metres in a degree, so the
        // first step from latitude 7.95 to a point 18.75 m east adds about 0.00017 degrees of
        // longitude. The scales need only be roughly right, since the next step measures again
        // with eastNorth.
        toLat += (north - at.north) / 111132.0;
        toLon += (east - at.east) / (111320.0 * std::cos(lat * M_PI / 180.0));
    }
    return {toLat, toLon};
}

} // namespace drone

#pragma clang diagnostic pop
