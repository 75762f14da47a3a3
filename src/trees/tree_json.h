#pragma once

#include "trees/ScanTrees.h"

#include <QByteArray>
#include <QJsonObject>

// The JSON form of a tree, as the command line prints it: id, latitude, longitude, errorM, classes,
// confidence (absent when none of its detections had one), imageIds and detections.
namespace tree_json {
QJsonObject treeObject(const Tree& tree);
QByteArray treeLine(const Tree& tree);
} // namespace tree_json
