/*
 * Writes a double through std::to_chars, once NaN, the infinities and zero have been dealt with.
 */
#include "Utils/export/decimal_text.h"

#include <array>
#include <charconv>
#include <cmath>

QString plainDecimalText(double value) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? QStringLiteral("nan")
               : value < 0       ? QStringLiteral("-inf")
                                 : QStringLiteral("inf");
    }
    if (value == 0.0) {
        return QStringLiteral("0"); // also for -0
    }
    // Fixed notation with the fewest digits that round-trip: at most about 330 characters.
    std::array<char, 400> buffer{};
    // Ignores the locale, so the decimal sign is a point on any system.
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    // Reached only if the buffer were too small.
    if (error != std::errc()) {
        return QString::number(value, 'f', 17);
    }
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}
