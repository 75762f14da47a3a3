#include "Utils/detection_threshold.h"

QList<Image> filterByConfidence(const QList<Image>& images, const QMap<qint64, QList<Detection>>& detections,
                                const std::optional<QString>& className, double threshold) {
    if (threshold <= 0.0) {
        return images;
    }
    QList<Image> shown;
    for (const Image& image : images) {
        const auto found = detections.constFind(image.id.value_or(0));
        if (!image.id || found == detections.cend() || found->isEmpty()) {
            shown.append(image);
            continue;
        }
        for (const Detection& detection : *found) {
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
