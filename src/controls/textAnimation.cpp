/*
 * Fades a label's text in step with an animation it does not own. Each value the animation emits
 * goes through follow() to shownTextOpacity(), which squeezes the rise and fall of
 * textAnimationOpacity() into the range from 0.75 to 1, and the result is set on the label's
 * opacity effect.
 */
#include "controls/textAnimation.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <algorithm>

namespace {

// y of the cubic Bézier from (0,0) to (1,1) with control points (x1,y1), (x2,y2) at abscissa x.
double cubicBezier(double x1, double y1, double x2, double y2, double x) {
    const auto coordinate = [](double a, double b, double s) {
        return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
    };
    double low = 0.0;
    double high = 1.0;
    // The parameter s is found by halving, which works because x rises steadily with s when x1 and
    // x2 lie in [0, 1].
    for (int i = 0; i < 60; ++i) {
        const double middle = (low + high) / 2;
        if (coordinate(x1, x2, middle) < x) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return coordinate(y1, y2, (low + high) / 2);
}

} // namespace

double easeInCurve(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return cubicBezier(0.42, 0.0, 1.0, 1.0, t);
}

double easeOutCurve(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return cubicBezier(0.0, 0.0, 0.58, 1.0, t);
}

double textAnimationOpacity(double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (v <= 0.5) {
        // v = 0.25 gives easeInCurve(0.5), about 0.32; the two halves meet at 1 for v = 0.5.
        return easeInCurve(v * 2);
    }
    return 1.0 - easeOutCurve(v * 2 - 1);
}

double shownTextOpacity(double v) {
    // A fade value of 0.32 becomes 0.75 + 0.25 * 0.32 = 0.83.
    return kLowestTextOpacity + (1.0 - kLowestTextOpacity) * textAnimationOpacity(v);
}

textAnimation::textAnimation(const QString& text, int textSize, QVariantAnimation* animation, QWidget* parent)
    : QLabel(text, parent), m_animation(animation), m_effect(new QGraphicsOpacityEffect(this)) {
    // Grey comes from the application's style sheet; the size is each caller's.
    QFont textFont = font();
    textFont.setPixelSize(textSize);
    textFont.setWeight(QFont::Normal);
    textFont.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    setFont(textFont);
    setGraphicsEffect(m_effect);
    if (animation != nullptr) {
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { follow(value.toDouble()); });
        // The signal only reports later changes, so the present value is applied by hand.
        follow(animation->currentValue().toDouble());
    } else {
        follow(0.0);
    }
}

double textAnimation::currentOpacity() const {
    return m_effect->opacity();
}

void textAnimation::follow(double value) {
    m_effect->setOpacity(shownTextOpacity(value));
}
