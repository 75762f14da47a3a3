#pragma once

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
};
