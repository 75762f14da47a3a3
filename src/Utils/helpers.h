#pragma once

#include "entities/History.h"

#include <QList>
#include <optional>

// The sum of totalConditionsCount over the scans; 0 for an absent list.
qint64 getTotalCropStressFromHistory(const std::optional<QList<History>>& historyList);
