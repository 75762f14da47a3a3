#pragma once

#include "entities/CheckedClasses.h"
#include "entities/Detection.h"
#include "entities/History.h"
#include "entities/LocalTimeOffsets.h"
#include "services/SkippedImage.h"

#include <QByteArray>
#include <QList>
#include <optional>
#include <utility>

// A scan's History form as one line of JSON, keys in their documented order: "id" (null while
// unsaved), "scanName", "timestamp" (local ISO 8601 with milliseconds), "totalConditions",
// "totalAbiotic", "totalDiseased", "totalPest".
// The timestamp is made local through the offsets when given (a writer of many lines keeps them).
QByteArray historyJsonLine(const History& history, LocalTimeOffsets* localTimes = nullptr);

// What the command line tells beside the History form.
struct HistoryJsonExtras {
    // "checked": the classes the scan's service could detect.
    CheckedClasses checked;
    // "skipped": [{"path", "reason"}], for a run.
    std::optional<QList<SkippedImage>> skipped;
    // "images": [{"id", "detections": [...]}], every stored image of the scan by id.
    std::optional<QList<std::pair<qint64, QList<Detection>>>> images;
};

// The History form followed by "checked", then "skipped" and "images" when given.
QByteArray historyJsonLine(const History& history, const HistoryJsonExtras& extras,
                           LocalTimeOffsets* localTimes = nullptr);
// A JSON string as Qt's compact JSON writes it: UTF-8, with the escapes it uses.
QByteArray jsonString(const QString& text);
// {"name", "confidence"?, "box": {"x", "y", "width", "height"}?, "element": {...}?}
QByteArray detectionJson(const Detection& detection);
