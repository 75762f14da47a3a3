#pragma once

#include "entities/Detection.h"
#include "entities/History.h"
#include "entities/Image.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// The images that still show something at a confidence threshold: those with a kept detection (of the
// class, when one is given) whose confidence is at least the threshold, or that carries none to judge
// by. Images without kept detections (stored before they were kept) always stay, and a threshold of 0
// keeps every image. Nothing stored changes: this only picks from the list in memory.
QList<Image> filterByConfidence(const QList<Image>& images, const QMap<qint64, QList<Detection>>& detections,
                                const std::optional<QString>& className, double threshold);

// The counts of the three classes that still show at a confidence threshold: the scan's stored
// totals less its kept detections of each class below the threshold. Images without kept detections
// keep their share, as they keep their cards; a threshold of 0 gives the stored totals.
struct ConditionTotals {
    qint64 abiotic = 0;
    qint64 diseased = 0;
    qint64 pest = 0;

    bool operator==(const ConditionTotals&) const = default;
};
ConditionTotals totalsAtConfidence(const History& history, const QMap<qint64, QList<Detection>>& detections,
                                   double threshold);
