/*
 * Turns two settings records into the numbers for placing and merging trees. read() fetches the
 * texts one after the other and fromTexts() checks each by itself, so a bad one does not affect
 * the other.
 */
#include "services/TreeSettings.h"

#include "services/LocalDbServices.h"
#include "trees/tree_merge.h"

#include <cmath>

namespace TreeSettings {

Values fromTexts(const std::optional<QString>& groundElevation, const std::optional<QString>& radius) {
    Values values;
    values.radiusM = tree_merge::defaultRadiusM;
    bool read = false;
    if (groundElevation) {
        const double elevation = groundElevation->trimmed().toDouble(&read);
        // Dead Sea shore to the highest orchards.
        if (read && std::abs(elevation) <= 9000) {
            values.groundElevationM = elevation;
        }
    }
    if (radius) {
        const double metres = radius->trimmed().toDouble(&read);
        // "4" gives 4 m, while "0" and "60" leave the default.
        if (read && metres > 0 && metres <= longestRadiusM) {
            values.radiusM = metres;
        }
    }
    return values;
}

// The store is held by reference across both awaits, so it must outlive the task.
QCoro::Task<Values> read(LocalDbServices& store) {
    const std::optional<Settings> elevation = co_await store.getSettingByKey(QString(groundElevationKey));
    const std::optional<Settings> radius = co_await store.getSettingByKey(QString(mergeRadiusKey));
    co_return fromTexts(elevation ? std::optional(elevation->value) : std::nullopt,
                        radius ? std::optional(radius->value) : std::nullopt);
}

} // namespace TreeSettings
