/*
 * Runs camera metadata through the whole path from file bytes to ground point: drone::jpeg writes
 * the tags, CameraMetadata reads them back, CameraFrame is built from them, and its place method
 * turns a box centre into coordinates. The result is measured with drone::eastNorth and compared
 * with offsets worked out by hand. Other cases check that a frame is refused when height, heading
 * or focal length cannot be had or the camera is tilted too far, and that damaged files give empty
 * metadata.
 */
#include "DroneJpeg.h"
#include "support/StoreFiles.h"
#include "trees/CameraFrame.h"
#include "trees/CameraMetadata.h"

#include <QFile>
#include <QTest>

namespace {

// The longitude is negative, so the rows that keep this position also go through the "W" reference
// letter.
constexpr double kLat = 7.95;
constexpr double kLon = -1.05;
// 800 × 600 frames: a 13.2 mm wide sensor behind 8.8 mm at 50 m sees 75 m, 0.09375 m a pixel.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Pixels per millimetre of sensor times 25.4, about 1539.4 pixels per inch.
constexpr double kPixelsPerInch = 800 / 13.2 * 25.4;

// A camera with all that placement needs. The rows start from it and remove or change single
// fields, so a different outcome can be put down to that change.
drone::Camera surveyCamera() {
    drone::Camera camera;
    camera.latitude = kLat;
    camera.longitude = kLon;
    camera.gpsAltitudeM = 130;
    camera.focalLengthMm = 8.8;
    camera.focalPlanePixelsPerInch = kPixelsPerInch;
    camera.relativeAltitudeM = 50;
    camera.gimbalYaw = 0;
    camera.flightYaw = 0;
    camera.gimbalPitch = -90;
    return camera;
}

// One flat colour will do, since only the frame's size and its metadata are compared.
QImage frame() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(150, 118, 86));
    return image;
}

} // namespace

// Lets QtTest carry a Camera as a column value. The macro has to stand at global scope, outside
// the unnamed namespace above.
Q_DECLARE_METATYPE(drone::Camera)

// Where a box's centre lands on the ground, for each form of camera metadata a drone or a tool writes.
class TestGroundPlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placesBoxCentre_data() {
        QTest::addColumn<drone::Camera>("camera");
        // Passed on to CameraFrame::fromMetadata. It stays empty in the rows that have a relative
        // altitude.
        QTest::addColumn<std::optional<double>>("groundElevation");
        // Box centre, and the ground point expected there in metres east and north of the camera;
        // none: not placed.
        QTest::addColumn<QPointF>("pixel");
        QTest::addColumn<std::optional<QPointF>>("expected");

        // 200 px right of the centre and 160 px above it: 18.75 m to the right, 15 m ahead.
        const QPointF box(600, 140);
        // Each row stores a copy of the camera as it is at that moment. Changes carry over to the
        // following rows until the camera is set from surveyCamera() again.
        drone::Camera camera = surveyCamera();
        QTest::newRow("yaw 0") << camera << std::optional<double>() << box
                               << std::optional(QPointF(18.75, 15));
        // Heading east, ahead is east and right is south, so 15 m ahead and 18.75 m right become
        // (15, -18.75). The flight yaw stays 0 in these rows, so they also show that the gimbal's
        // yaw takes precedence.
        camera.gimbalYaw = 90;
        QTest::newRow("yaw 90") << camera << std::optional<double>() << box
                                << std::optional(QPointF(15, -18.75));
        camera.gimbalYaw = 180;
        QTest::newRow("yaw 180") << camera << std::optional<double>() << box
                                 << std::optional(QPointF(-18.75, -15));
        camera.gimbalYaw = 270;
        QTest::newRow("yaw 270") << camera << std::optional<double>() << box
                                 << std::optional(QPointF(-15, 18.75));
        camera.gimbalYaw = -90;
        QTest::newRow("yaw -90 as 270")
            << camera << std::optional<double>() << box << std::optional(QPointF(-15, 18.75));

        camera = surveyCamera();
        camera.gimbalYaw.reset();
        camera.flightYaw = 90;
        QTest::newRow("flight yaw without gimbal yaw")
            << camera << std::optional<double>() << box << std::optional(QPointF(15, -18.75));

        camera = surveyCamera();
        // With no offset from the centre, neither yaw nor scale matters, which leaves only the
        // camera's own position to be checked.
        QTest::newRow("centre pixel is the camera's nadir")
            << camera << std::optional<double>() << QPointF(kWidth / 2.0, kHeight / 2.0)
            << std::optional(QPointF(0, 0));

        // No XMP packet: GPS altitude 130 m over ground at 80 m, the heading from GPSImgDirection.
        camera = surveyCamera();
        // All four fields have to go for the packet to disappear. The height becomes 130 - 80 = 50
        // m, so the expected point is that of the yaw 0 row. The pitch is gone as well, and the
        // frame is still expected to be placed.
        camera.relativeAltitudeM.reset();
        camera.gimbalYaw.reset();
        camera.flightYaw.reset();
        camera.gimbalPitch.reset();
        camera.gpsImageDirection = 0;
        QTest::newRow("missing XMP") << camera << std::optional<double>(80) << box
                                     << std::optional(QPointF(18.75, 15));
        // A GPS altitude does not tell the height above ground by itself, so the frame has to be
        // refused rather than placed as if it flew at 130 m.
        QTest::newRow("missing XMP without ground elevation")
            << camera << std::optional<double>() << box << std::optional<QPointF>();
        // The ground elevation is given again, which leaves the heading as the only thing missing.
        camera.gpsImageDirection.reset();
        QTest::newRow("missing XMP and heading")
            << camera << std::optional<double>(80) << box << std::optional<QPointF>();

        // 24 mm equivalent on 4:3: tan(half width) = 43.27 / 48 × 0.8, 0.0901388 m a pixel at 50 m.
        camera = surveyCamera();
        // Both sensor fields go, so the scale can come only from the equivalent focal length.
        // 43.27 mm is the diagonal of a 36 × 24 mm film frame, and 0.8 is the frame's width over
        // its diagonal, 800 / 1000.
        camera.focalLengthMm.reset();
        camera.focalPlanePixelsPerInch.reset();
        camera.focal35mm = 24;
        QTest::newRow("35 mm equivalent only")
            << camera << std::optional<double>() << box << std::optional(QPointF(18.02776, 14.42221));
        camera.focal35mm.reset();
        QTest::newRow("no focal length")
            << camera << std::optional<double>() << box << std::optional<QPointF>();

        // A copy resized from a 4000 px original: the sensor's resolution is given at that width.
        camera = surveyCamera();
        // 4000 px at five times the resolution is again a 13.2 mm sensor. Dividing the 800 px of
        // the copy by that resolution would give 2.64 mm and put the box at (3.75, 3), far outside
        // the tolerance.
        camera.exifPixelWidth = 4000;
        camera.focalPlanePixelsPerInch = kPixelsPerInch * 5;
        QTest::newRow("resized copy")
            << camera << std::optional<double>() << box << std::optional(QPointF(18.75, 15));

        camera = surveyCamera();
        camera.gimbalPitch = -90;
        QTest::newRow("pitch -90") << camera << std::optional<double>() << box
                                   << std::optional(QPointF(18.75, 15));
        // The expected point is the same as for -90: the tilt is accepted but not corrected for.
        // At 50 m, 9 degrees would shift the view by about 7.9 m, well over the test's tolerance.
        camera.gimbalPitch = -81;
        QTest::newRow("pitch -81, within 10 degrees")
            << camera << std::optional<double>() << box << std::optional(QPointF(18.75, 15));
        camera.gimbalPitch = -60;
        QTest::newRow("pitch -60 not placed")
            << camera << std::optional<double>() << box << std::optional<QPointF>();
        // 11 degrees from straight down, just past the limit that the -81 row keeps within.
        camera.gimbalPitch = -79;
        QTest::newRow("pitch -79 not placed")
            << camera << std::optional<double>() << box << std::optional<QPointF>();

        // Turns both reference letters round, to "S" and "E", so a sign lost in writing or reading
        // would show.
        camera = surveyCamera();
        camera.latitude = -12.5;
        camera.longitude = 38.2;
        camera.gimbalYaw = 180;
        QTest::newRow("south and east")
            << camera << std::optional<double>() << box << std::optional(QPointF(-18.75, -15));
    }

    void placesBoxCentre() {
        QFETCH(drone::Camera, camera);
        QFETCH(std::optional<double>, groundElevation);
        QFETCH(QPointF, pixel);
        QFETCH(std::optional<QPointF>, expected);

        const CameraMetadata metadata = CameraMetadata::ofJpegBytes(drone::jpeg(frame(), camera));
        // Holds for the resized copy too, where the EXIF width says 4000: the width must be that
        // of the image itself.
        QCOMPARE(metadata.width, std::optional(kWidth));
        QCOMPARE(metadata.height, std::optional(kHeight));
        QString why;
        const std::optional<CameraFrame> made = CameraFrame::fromMetadata(metadata, groundElevation, &why);
        // A refusal has to come with a reason. The return keeps the checks below from using a
        // frame that was not made.
        if (!expected) {
            QVERIFY(!made);
            QVERIFY(!why.isEmpty());
            return;
        }
        QVERIFY2(made, qPrintable(why));
        const GroundPoint point = made->place(pixel);
        const drone::EastNorth at =
            drone::eastNorth(camera.latitude, camera.longitude, point.latitude, point.longitude);
        const double off = std::hypot(at.east - expected->x(), at.north - expected->y());
        // Half a metre is a little over five pixels at 0.09375 m each.
        QVERIFY2(off <= 0.5,
                 qPrintable(
                     QStringLiteral("%1 m east, %2 m north: %3 m off").arg(at.east).arg(at.north).arg(off)));
        // The error grows with the distance from nadir and never falls below a pixel.
        QVERIFY(point.errorM >= made->groundSampleDistanceM());
        QVERIFY(point.errorM < 5);
    }

    // The reader takes the header from the file and stops at the image data.
    void readsFromFile() {
        // The folder is removed when this object goes, so it has to live until the file has been
        // read.
        const auto dir = support::freshDirectory();
        const QString path = dir->filePath(QStringLiteral("DJI_0001.JPG"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(drone::jpeg(frame(), surveyCamera()));
        // Closing flushes the buffered bytes before the reader opens the same path.
        file.close();
        const CameraMetadata metadata = CameraMetadata::ofFile(path);
        QCOMPARE(metadata.relativeAltitudeM, std::optional(50.0));
        QCOMPARE(metadata.gimbalPitch, std::optional(-90.0));
        // The seconds are rounded to a millionth when written, which is at most about 1.4e-10
        // degrees, so this limit leaves room for the rounding and little else.
        QVERIFY(metadata.latitude && std::abs(*metadata.latitude - kLat) < 1e-9);
        QVERIFY(metadata.longitude && std::abs(*metadata.longitude - kLon) < 1e-9);
        QCOMPARE(metadata.width, std::optional(kWidth));
    }

    void unreadableFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a JPEG") << QByteArray("\x89PNG\r\n\x1a\n", 8);
        // Forty bytes keep the start of a real JPEG but end before a position or an image size can
        // be read.
        QByteArray cut = drone::jpeg(frame(), surveyCamera());
        QTest::newRow("cut in its header") << cut.left(40);
    }

    void unreadableFiles() {
        QFETCH(QByteArray, bytes);
        const auto dir = support::freshDirectory();
        const QString path = dir->filePath(QStringLiteral("frame.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const CameraMetadata metadata = CameraMetadata::ofFile(path);
        // Unreadable input has to come back as empty metadata; an exception would fail the test.
        QVERIFY(!metadata.latitude && !metadata.width);
        // An elevation is supplied, so the refusal cannot be put down to a missing one.
        QVERIFY(!CameraFrame::fromMetadata(metadata, 0));
    }
};

// The test class is declared in a .cpp file, so its moc output is included after it.
QTEST_MAIN(TestGroundPlacement)
#include "tst_ground_placement.moc"
