#pragma once

// A synthetic survey flight with known truth: one orchard scene of trees in rows, some of them
// stressed, drawn once; frames cut from it along a lawn-mower path at a height and overlap, each a JPEG
// with the EXIF and XMP a survey drone writes (its position, height and heading a little off, as a
// drone's are). Beside each frame, the boxes a detector would give for the stressed crowns wholly in
// it, in the AI service's answer form.

#include "DroneJpeg.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QTransform>
#include <cmath>

namespace orchard {

struct TrueTree {
    double east = 0;
    double north = 0;
    // Empty: healthy.
    QString condition;
};

struct Plan {
    int columns = 20;
    int rows = 15;
    double spacingM = 5.0;
    int stressed = 60;
    double heightM = 30.0;
    double overlap = 0.7;
    int width = 640;
    int height = 480;
    int focal35mm = 24;
    quint32 seed = 31;
    // Where the south-west tree stands.
    double latitude = 7.95;
    double longitude = -1.05;
};

struct Frame {
    QString fileName;
    // Where the camera truly was; its metadata says a little otherwise.
    double east = 0;
    double north = 0;
    double yaw = 0;
    // Condition elements of the stressed crowns wholly in the frame.
    QJsonArray conditions;
};

struct Flight {
    QList<TrueTree> trees;
    QList<Frame> frames;
    qint64 boxCount = 0;
};

constexpr double kCrownRadiusM = 1.8;
constexpr double kScenePixelsPerM = 12.0;
constexpr double kSceneMarginM = 30.0;

inline double tanHalfWidth(const Plan& plan) {
    return std::hypot(36.0, 24.0) / (2.0 * plan.focal35mm) * plan.width / std::hypot(plan.width, plan.height);
}

// Frame pixels of a ground point (metres east and north) for a camera at (east, north) with a yaw.
inline QPointF pixelOf(const Plan& plan, double gsd, double camEast, double camNorth, double yawDeg,
                       double east, double north) {
    const double yaw = yawDeg * M_PI / 180.0;
    const double de = east - camEast;
    const double dn = north - camNorth;
    const double right = de * std::cos(yaw) - dn * std::sin(yaw);
    const double ahead = de * std::sin(yaw) + dn * std::cos(yaw);
    return {right / gsd + plan.width / 2.0, plan.height / 2.0 - ahead / gsd};
}

inline Flight fly(const Plan& plan, const QString& folder) {
    QRandomGenerator random(plan.seed);
    const auto uniform = [&random](double low, double high) {
        return low + (high - low) * random.generateDouble();
    };
    Flight flight;
    for (int c = 0; c < plan.columns; ++c) {
        for (int r = 0; r < plan.rows; ++r) {
            flight.trees.append(
                TrueTree{c * plan.spacingM + uniform(-0.4, 0.4), r * plan.spacingM + uniform(-0.4, 0.4), {}});
        }
    }
    const QStringList conditions{QStringLiteral("disease"), QStringLiteral("abiotic"),
                                 QStringLiteral("insect")};
    for (int marked = 0; marked < plan.stressed;) {
        TrueTree& tree = flight.trees[random.bounded(int(flight.trees.size()))];
        if (tree.condition.isEmpty()) {
            tree.condition = conditions.at(random.bounded(int(conditions.size())));
            ++marked;
        }
    }

    // The scene, north up, kSceneMarginM beyond the outer trees.
    const double westM = -kSceneMarginM;
    const double northM = (plan.rows - 1) * plan.spacingM + kSceneMarginM;
    const int sceneWidth = int(((plan.columns - 1) * plan.spacingM + 2 * kSceneMarginM) * kScenePixelsPerM);
    const int sceneHeight = int(((plan.rows - 1) * plan.spacingM + 2 * kSceneMarginM) * kScenePixelsPerM);
    QImage scene(sceneWidth, sceneHeight, QImage::Format_RGB32);
    scene.fill(QColor(150, 118, 86));
    {
        QPainter painter(&scene);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (const TrueTree& tree : flight.trees) {
            const QPointF centre((tree.east - westM) * kScenePixelsPerM,
                                 (northM - tree.north) * kScenePixelsPerM);
            const double radius = kCrownRadiusM * kScenePixelsPerM;
            painter.setBrush(QColor(45, 130, 50));
            painter.drawEllipse(centre, radius, radius);
            if (!tree.condition.isEmpty()) {
                painter.setBrush(tree.condition == QLatin1String("disease")   ? QColor(90, 55, 30)
                                 : tree.condition == QLatin1String("abiotic") ? QColor(215, 200, 60)
                                                                              : QColor(160, 160, 150));
                painter.drawEllipse(centre + QPointF(radius * 0.2, -radius * 0.1), radius * 0.55,
                                    radius * 0.5);
            }
        }
    }

    // Lawn-mower lines south to north and back, spaced so that neighbouring frames overlap as planned.
    const double gsd = 2.0 * plan.heightM * tanHalfWidth(plan) / plan.width;
    const double footprintWidth = gsd * plan.width;
    const double footprintHeight = gsd * plan.height;
    const double lineSpacing = (1.0 - plan.overlap) * footprintWidth;
    const double frameSpacing = (1.0 - plan.overlap) * footprintHeight;
    const double eastEnd = (plan.columns - 1) * plan.spacingM;
    const double northEnd = (plan.rows - 1) * plan.spacingM;
    const int lines = int(std::ceil(eastEnd / lineSpacing)) + 1;
    const int perLine = int(std::ceil(northEnd / frameSpacing)) + 1;
    const double crownPixels = kCrownRadiusM / gsd;
    for (int line = 0; line < lines; ++line) {
        for (int step = 0; step < perLine; ++step) {
            Frame frame;
            const bool northward = line % 2 == 0;
            frame.east = line * lineSpacing;
            frame.north = (northward ? step : perLine - 1 - step) * frameSpacing;
            frame.yaw = northward ? 0.0 : 180.0;
            frame.fileName =
                QStringLiteral("DJI_%1.JPG").arg(flight.frames.size() + 1, 4, 10, QLatin1Char('0'));

            // Scene pixels to frame pixels (the inverse of the placement's projection).
            const double yaw = frame.yaw * M_PI / 180.0;
            const double k = kScenePixelsPerM;
            const double de0 = westM - frame.east;
            const double dn0 = northM - frame.north;
            const QTransform sceneToFrame(
                std::cos(yaw) / (k * gsd), -std::sin(yaw) / (k * gsd), std::sin(yaw) / (k * gsd),
                std::cos(yaw) / (k * gsd),
                (de0 * std::cos(yaw) - dn0 * std::sin(yaw)) / gsd + plan.width / 2.0,
                plan.height / 2.0 - (de0 * std::sin(yaw) + dn0 * std::cos(yaw)) / gsd);
            QImage image(plan.width, plan.height, QImage::Format_RGB32);
            image.fill(QColor(150, 118, 86));
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.setTransform(sceneToFrame);
                painter.drawImage(0, 0, scene);
            }

            for (const TrueTree& tree : flight.trees) {
                if (tree.condition.isEmpty()) {
                    continue;
                }
                const QPointF centre =
                    pixelOf(plan, gsd, frame.east, frame.north, frame.yaw, tree.east, tree.north);
                if (centre.x() - crownPixels < 0 || centre.y() - crownPixels < 0 ||
                    centre.x() + crownPixels > plan.width || centre.y() + crownPixels > plan.height) {
                    continue;
                }
                // A detector's box is a few pixels off the crown.
                const double x = centre.x() - crownPixels + uniform(-3, 3);
                const double y = centre.y() - crownPixels + uniform(-3, 3);
                frame.conditions.append(
                    QJsonObject{{QStringLiteral("name"), tree.condition},
                                {QStringLiteral("confidence"), std::round(uniform(0.5, 0.95) * 100) / 100},
                                {QStringLiteral("box"),
                                 QJsonObject{{QStringLiteral("x"), std::round(x)},
                                             {QStringLiteral("y"), std::round(y)},
                                             {QStringLiteral("width"), std::round(2 * crownPixels)},
                                             {QStringLiteral("height"), std::round(2 * crownPixels)}}}});
                ++flight.boxCount;
            }

            // What the drone writes: its GPS a few decimetres off, its barometric height and heading a
            // little off too.
            drone::Camera camera;
            const auto [lat, lon] =
                drone::offsetBy(plan.latitude, plan.longitude, frame.east + uniform(-0.3, 0.3),
                                frame.north + uniform(-0.3, 0.3));
            camera.latitude = lat;
            camera.longitude = lon;
            camera.gpsAltitudeM = 112.0 + plan.heightM;
            camera.focal35mm = plan.focal35mm;
            camera.relativeAltitudeM = plan.heightM + uniform(-0.3, 0.3);
            camera.gimbalYaw = frame.yaw + uniform(-0.5, 0.5);
            camera.flightYaw = frame.yaw;
            camera.gimbalPitch = -90.0 + uniform(-1, 1);
            QFile file(QDir(folder).filePath(frame.fileName));
            if (!file.open(QIODevice::WriteOnly) || file.write(drone::jpeg(image, camera)) <= 0) {
                throw std::runtime_error("cannot write a frame");
            }
            flight.frames.append(frame);
        }
    }
    return flight;
}

} // namespace orchard
