/*
 * Applies a confidence threshold to data already in memory, once to the list of images and once to
 * the class totals. Both treat a confidence equal to the threshold as shown, and a detection
 * without confidence as shown too, so cards and counts follow the same rule.
 */
#include "Utils/detection_threshold.h"

#include <algorithm>

QList<Image> filterByConfidence(const QList<Image>& images, const QMap<qint64, QList<Detection>>& detections,
                                const std::optional<QString>& className, double threshold) {
    if (threshold <= 0.0) {
        return images;
    }
    QList<Image> shown;
    for (const Image& image : images) {
        const auto found = detections.constFind(image.id.value_or(0));
        // An image without an id is looked up under 0, but the id check keeps it whatever that
        // finds.
        if (!image.id || found == detections.cend() || found->isEmpty()) {
            shown.append(image);
            continue;
        }
        for (const Detection& detection : *found) {
            // An image whose kept detections are all of other classes therefore drops out.
            if (className && detection.name != *className) {
                continue;
            }
            if (!detection.confidence || *detection.confidence >= threshold) {
                shown.append(image);
                break;
            }
        }
    }
    return shown;
}

ConditionTotals totalsAtConfidence(const History& history, const QMap<qint64, QList<Detection>>& detections,
                                   double threshold) {
    ConditionTotals totals{history.totalAbiotic, history.totalDiseased, history.totalPest};
    if (threshold <= 0.0) {
        return totals;
    }
    // With a stored total of 10 and kept detections at 0.3, 0.5 and none, a threshold of 0.5 takes
    // off one and leaves 9.
    for (const QList<Detection>& ofImage : detections) {
        for (const Detection& detection : ofImage) {
            if (!detection.confidence || *detection.confidence >= threshold) {
                continue;
            }
            if (detection.name == QLatin1String("abiotic")) {
                --totals.abiotic;
            } else if (detection.name == QLatin1String("disease")) {
                --totals.diseased;
            } else if (detection.name == QLatin1String("insect")) {
                --totals.pest;
            }
        }
    }
    // Kept detections may outnumber a stored total, so the subtraction stops at zero.
    totals.abiotic = std::max<qint64>(totals.abiotic, 0);
    totals.diseased = std::max<qint64>(totals.diseased, 0);
    totals.pest = std::max<qint64>(totals.pest, 0);
    return totals;
}
