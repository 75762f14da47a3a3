#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

// A complete look: a style name, a palette and the style sheet for the few rules a palette cannot say.
struct ThemeData {
    QString styleName;
    QPalette palette;
    QString styleSheet;
    bool isDark = false;
};

class AppTheme {
public:
    // The one look of the application: dark with amber accents.
    static ThemeData dark();

    // Applies the theme to the whole application. The same theme serves for light and dark system modes.
    static void apply(QApplication& application, const ThemeData& light, const ThemeData& dark);

    // A colour as a style sheet writes it: "rgba(r, g, b, a)", each part 0 to 255.
    static QString rgba(const QColor& colour);
};
