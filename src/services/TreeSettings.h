#pragma once

#include <QLatin1String>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class LocalDbServices;

// The settings records that placing and merging take, read at the start of each scan run.
namespace TreeSettings {
// Of the ground above sea level, in metres: the height of images without a relative altitude is their
// GPS altitude less this. No default: without it such images place nothing.
inline constexpr QLatin1String groundElevationKey{"groundElevationMeters"};
// Box centres of one class group within this many metres are one tree; default 2.5.
inline constexpr QLatin1String mergeRadiusKey{"treeMergeRadiusMeters"};
// A radius beyond this would merge whole rows of an orchard: the default stands instead.
inline constexpr double longestRadiusM = 50.0;

struct Values {
    std::optional<double> groundElevationM;
    double radiusM = 0;
};

// From the settings' texts; a text that is no number (or a radius out of range) counts as absent.
Values fromTexts(const std::optional<QString>& groundElevation, const std::optional<QString>& radius);
QCoro::Task<Values> read(LocalDbServices& store);
} // namespace TreeSettings
