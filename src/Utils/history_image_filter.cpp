/*
 * Narrows a scan's images to one condition, orders them by condition count, and turns the same
 * filter key into a label.
 */
#include "Utils/history_image_filter.h"

#include <algorithm>

QList<Image> filterScanImages(QList<Image> images, const std::optional<QString>& filterKey) {
    if (filterKey) {
        // Stays null for an unknown key, and the removal is then skipped.
        bool Image::*flag = nullptr;
        if (*filterKey == QStringLiteral("isAbiotic")) {
            flag = &Image::isAbiotic;
        } else if (*filterKey == QStringLiteral("isDiseased")) {
            flag = &Image::isDiseased;
        } else if (*filterKey == QStringLiteral("isPest")) {
            flag = &Image::isPest;
        }
        if (flag) {
            images.removeIf([flag](const Image& image) { return !(image.*flag); });
        }
    }
    // A stable sort keeps images with equal counts in their incoming order.
    std::stable_sort(images.begin(), images.end(),
                     [](const Image& a, const Image& b) { return a.conditionsCount > b.conditionsCount; });
    return images;
}

QString conditionLabel(const std::optional<QString>& filterKey) {
    if (!filterKey) {
        return {};
    }
    // "isPest" gives "Pest"; the prefix test is case-sensitive.
    return filterKey->startsWith(QStringLiteral("is")) ? filterKey->mid(2) : *filterKey;
}
