#pragma once

#include "entities/History.h"

#include <QByteArray>

// A scan's History form as one line of JSON, keys in their documented order: "id" (null while
// unsaved), "scanName", "timestamp" (local ISO 8601 with milliseconds), "totalConditions",
// "totalAbiotic", "totalDiseased", "totalPest".
QByteArray historyJsonLine(const History& history);
