#pragma once

#include "entities/Detection.h"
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
