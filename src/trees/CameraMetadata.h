#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What a drone image's EXIF and XMP say about the camera that took it: enough to project a pixel onto
// the ground. Each member is absent when the image does not carry it.
struct CameraMetadata {
    // Pixels of the image as stored (its frame), and as the EXIF block names them.
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> exifPixelWidth;
    std::optional<double> focalLengthMm;
    std::optional<double> focal35mmEquivalentMm;
    // Pixels per millimetre on the sensor, along the image's width.
    std::optional<double> focalPlanePixelsPerMm;
    std::optional<double> latitude;
    std::optional<double> longitude;
    // Above sea level.
    std::optional<double> gpsAltitudeM;
    std::optional<double> gpsImageDirection;
    // XMP as survey drones write it (drone-dji:...).
    std::optional<double> relativeAltitudeM;
    std::optional<double> gimbalYaw;
    std::optional<double> flightYaw;
    std::optional<double> gimbalPitch;

    // Reads the header of a JPEG file (its segments up to the image data); any other file, or one
    // whose header cannot be parsed, gives no members. A file that cannot be opened throws AppError(Io).
    // Blocking: call it off the UI thread.
    static CameraMetadata ofFile(const QString& path);
    static CameraMetadata ofJpegBytes(const QByteArray& bytes);
};
