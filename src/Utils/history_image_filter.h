#pragma once

#include "entities/Image.h"

#include <QList>
#include <QString>
#include <optional>

// The images a detail tab shows: those whose flag the filter key names ("isAbiotic", "isDiseased",
// "isPest"; no key or any other key keeps all), with the most conditions first.
QList<Image> filterScanImages(QList<Image> images, const std::optional<QString>& filterKey);

// The card's condition label: the filter key without its leading "is"; empty without a key.
QString conditionLabel(const std::optional<QString>& filterKey);
