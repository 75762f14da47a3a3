#pragma once

#include <QVariantAnimation>
#include <chrono>

// A value that runs from 0 to 1 over one leg duration, back to 0 over the next, and so
// on until stopped. Call start() to set it going.
class RepeatingAnimation : public QVariantAnimation {
    Q_OBJECT
public:
    explicit RepeatingAnimation(std::chrono::milliseconds legDuration, QObject* parent = nullptr);

    std::chrono::milliseconds legDuration() const { return m_legDuration; }
    double value() const;

private:
    std::chrono::milliseconds m_legDuration;
};
