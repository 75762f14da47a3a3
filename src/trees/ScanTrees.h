#pragma once

#include "entities/Detection.h"
#include "trees/CameraFrame.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A detection of a stored image placed on the ground, and the tree it was counted in.
struct PlacedDetection {
    qint64 imageId = 0;
    // Its place among the image's detections.
    qint64 ordinal = 0;
    QString name;
    std::optional<double> confidence;
    GroundPoint ground;
    qint64 treeId = 0;

    bool operator==(const PlacedDetection&) const = default;
};

// One tree of a scan: the placed detections of every image that lie on it, counted once.
struct Tree {
    // 1, 2, ... in the order of each tree's first detection (by image id, then place in its image).
    qint64 id = 0;
    // The confidence-weighted mean of its detections.
    double latitude = 0;
    double longitude = 0;
    double errorM = 0;
    // Most often seen first.
    QStringList classes;
    std::optional<double> bestConfidence;
    // Ascending, each once.
    QList<qint64> imageIds;
    qint64 detectionCount = 0;

    bool operator==(const Tree&) const = default;
};

// A scan's trees, with how many of its detections could not be placed.
struct ScanTrees {
    qint64 detectionCount = 0;
    qint64 unplacedCount = 0;
    double radiusM = 0;
    QList<PlacedDetection> placed;
    QList<Tree> trees;

    bool operator==(const ScanTrees&) const = default;
};

// One stored image of a scan with the frame its metadata gave (none: its detections stay unplaced).
struct ImageFindings {
    qint64 imageId = 0;
    std::optional<CameraFrame> frame;
    QList<Detection> detections;
};
