#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QImage>
#include <algorithm>
#include <cmath>

// How well a button's label reads on its ground, from what the button really draws: the ground is
// its most common colour, and the label's pixel that stands out most from it gives the ratio
// (the WCAG contrast ratio, 1 to 21; text wants 4.5 at least). A label in the ground's colour
// gives about 1 whatever else is drawn.
namespace label_contrast {

inline double luminance(const QColor& colour) {
    const auto channel = [](double c) {
        c /= 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}

inline double ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The same for any picture: its most common colour is the ground.
inline double ofImage(const QImage& image) {
    const QImage picture = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            ++counts[picture.pixel(x, y)];
        }
    }
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, ratio(QColor(ground), QColor(it.key())));
    }
    return best;
}

inline double ofButton(QAbstractButton* button) {
    // Without the outer pixels, where a border or focus frame lies.
    const QImage picture = button->grab().toImage();
    return ofImage(picture.copy(picture.rect().adjusted(4, 4, -4, -4)));
}

} // namespace label_contrast
