#include "Utils/RepeatingAnimation.h"

RepeatingAnimation::RepeatingAnimation(std::chrono::milliseconds legDuration, QObject* parent)
    : QVariantAnimation(parent), m_legDuration(legDuration) {
    // One loop is the way up and the way down.
    setDuration(static_cast<int>(2 * legDuration.count()));
    setStartValue(0.0);
    setKeyValueAt(0.5, 1.0);
    setEndValue(0.0);
    setLoopCount(-1);
}

double RepeatingAnimation::value() const {
    const QVariant current = currentValue();
    return current.isValid() ? current.toDouble() : 0.0;
}
