#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

class QGraphicsOpacityEffect;
class QVariantAnimation;

// Opacity of the fading status text for the driving value v in [0, 1]: rises from 0 to 1 along an
// ease-in curve over the first half and falls back to 0 along an ease-out curve over the second.
double textAnimationOpacity(double v);

// The standard ease-in (cubic Bézier 0.42, 0, 1, 1) and ease-out (0, 0, 0.58, 1) curves on [0, 1].
double easeInCurve(double t);
double easeOutCurve(double t);

// The opacity the text is drawn with for the driving value v: the fade of textAnimationOpacity from
// kLowestOpacity up to 1, so that the text stays readable at every point of it.
constexpr double kLowestTextOpacity = 0.75;
double shownTextOpacity(double v);

// A grey status text whose opacity follows a repeating animation running 0 → 1 → 0.
class textAnimation : public QLabel {
    Q_OBJECT
public:
    textAnimation(const QString& text, int textSize, QVariantAnimation* animation, QWidget* parent = nullptr);

    double currentOpacity() const;

private:
    void follow(double value);

    QPointer<QVariantAnimation> m_animation;
    QGraphicsOpacityEffect* m_effect;
};
