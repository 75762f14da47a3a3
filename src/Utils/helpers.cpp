#include "Utils/helpers.h"

qint64 getTotalCropStressFromHistory(const std::optional<QList<History>>& historyList) {
    qint64 total = 0;
    if (!historyList) {
        return total;
    }
    for (const History& history : *historyList) {
        total += history.totalConditionsCount;
    }
    return total;
}
