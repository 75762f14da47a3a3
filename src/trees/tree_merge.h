#pragma once

#include "trees/ScanTrees.h"

// Placing a scan's detections on the ground and merging those of overlapping images into trees.
namespace tree_merge {

// Within this distance, box centres of one class group are one tree (about half a crown's spacing).
inline constexpr double defaultRadiusM = 2.5;

// The three stress classes are one group (a tree with yellowing and lesions is one tree); any other
// name is a group of its own.
bool sameClassGroup(const QString& a, const QString& b);

// Places each boxed detection of an image with a frame at its box's centre; the rest are unplaced.
// `images` in ascending id order, detections in their stored order.
ScanTrees placeAndMerge(const QList<ImageFindings>& images, double radiusM);

// Merges placed detections (in image, then ordinal order) by union–find over a grid of `radiusM`
// cells: each detection is compared with those of its own and the eight next cells only. Sets each
// detection's treeId and returns the trees.
QList<Tree> mergeIntoTrees(QList<PlacedDetection>& placed, double radiusM);

} // namespace tree_merge
