/*
 * Builds style sheet strings from the dark theme's colours; nothing is kept between calls.
 */
#pragma once

#include "Themes/dark.h"

#include <QString>

// The look the setup screens share: a raised dark panel, amber buttons.
namespace SetupStyle {

// The #name selector confines the background and rounding to one widget, so its children do not
// pick them up. The widget's objectName must match.
inline QString panel(const QString& objectName) {
    return QStringLiteral("#%1 { background-color: %2; border-radius: 12px; }")
        .arg(objectName, Dark::surface.name());
}

inline QString title() {
    return QStringLiteral("font-size: 24px; font-weight: bold; color: %1;").arg(Dark::text.name());
}

inline QString text() {
    return QStringLiteral("font-size: 15px; color: %1;").arg(Dark::text.name());
}

inline QString mutedText() {
    return QStringLiteral("font-size: 14px; color: %1;").arg(Dark::mutedText.name());
}

inline QString button() {
    // HexArgb keeps the text colour's alpha, which plain name() would drop; lighter(112) makes the
    // hover shade 12 percent brighter.
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 6px;"
                          " font-size: 15px; font-weight: bold; padding: 10px 28px; }"
                          "QPushButton:hover { background-color: %3; }")
        .arg(Dark::amber.name(), Dark::onAmber.name(QColor::HexArgb), Dark::amber.lighter(112).name());
}

} // namespace SetupStyle
