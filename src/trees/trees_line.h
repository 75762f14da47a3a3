#pragma once

#include "trees/ScanTrees.h"

#include <QString>

// The details page's line on a scan's trees: "37 trees with findings: 21 disease, 12 abiotic, 4 pest",
// each tree counted under its most often seen class, most trees first; and when detections could not
// be placed, how many.
namespace trees_line {
QString text(const ScanTrees& trees);
} // namespace trees_line
