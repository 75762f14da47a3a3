#include "Themes/app_theme.h"

#include "Themes/RaisedButtonElevation.h"

#include "Themes/dark.h"

#include <QApplication>
#include <QStyleFactory>

namespace {

QString rgba(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, Dark::background);
    palette.setColor(QPalette::WindowText, Dark::text);
    palette.setColor(QPalette::Base, Dark::surface);
    palette.setColor(QPalette::AlternateBase, Dark::background);
    palette.setColor(QPalette::ToolTipBase, Dark::nearBlack);
    palette.setColor(QPalette::ToolTipText, Dark::text);
    palette.setColor(QPalette::PlaceholderText, Dark::mutedText);
    palette.setColor(QPalette::Text, Dark::text);
    palette.setColor(QPalette::Button, Dark::amber);
    palette.setColor(QPalette::ButtonText, Dark::onAmber);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, Dark::link);
    palette.setColor(QPalette::LinkVisited, Dark::link);
    palette.setColor(QPalette::Highlight, Dark::amber);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Light, Dark::background.lighter(130));
    palette.setColor(QPalette::Midlight, Dark::background.lighter(115));
    palette.setColor(QPalette::Mid, Dark::surface);
    palette.setColor(QPalette::Dark, Dark::nearBlack);
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Dark::mutedText);
    palette.setColor(QPalette::Disabled, QPalette::Text, Dark::mutedText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0, 0, 0, 97));
    palette.setColor(QPalette::Disabled, QPalette::Button, Dark::amber.darker(180));
    return palette;
}

QString darkStyleSheet() {
    const QString amber = Dark::amber.name();
    return QStringLiteral(
               // Raised buttons: amber with near-black text; the elevation is a drop shadow
               // (RaisedButtonElevation).
               "QPushButton { background-color: %1; color: %2; border: none; border-radius: 4px;"
               " padding: 8px 18px; font-weight: 600; }"
               "QPushButton:hover { background-color: %3; }"
               "QPushButton:pressed { background-color: %4; }"
               "QPushButton:disabled { background-color: %5; color: rgba(0, 0, 0, 97); }"
               // Outlined input fields: black when idle, amber with focus.
               "QLineEdit, QPlainTextEdit, QTextEdit[editable=\"true\"], QComboBox, QSpinBox {"
               " background-color: %6; border: 1px solid black; border-radius: 4px; padding: 6px 8px;"
               " selection-background-color: %1; selection-color: black; }"
               "QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QSpinBox:focus {"
               " border: 1px solid %1; }"
               "QToolTip { color: %7; background-color: %8; border: 1px solid %1; }"
               "QScrollBar:vertical { background: transparent; width: 10px; }"
               "QScrollBar::handle:vertical { background: %9; border-radius: 5px; min-height: 24px; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }")
        .arg(amber, rgba(Dark::onAmber), Dark::amber.lighter(110).name(), Dark::amber.darker(115).name(),
             Dark::amber.darker(180).name(), Dark::surface.name(), Dark::text.name(), Dark::nearBlack.name(),
             Dark::mutedText.name());
}

} // namespace

ThemeData AppTheme::dark() {
    return ThemeData{QStringLiteral("Fusion"), darkPalette(), darkStyleSheet(), true};
}

void AppTheme::apply(QApplication& application, const ThemeData& light, const ThemeData& dark) {
    // Qt 6.4 does not report the system's colour mode; a light theme is taken only when the dark one is
    // not dark. The shell passes the same dark theme twice, so the application is dark in every mode.
    const ThemeData& theme = dark.isDark ? dark : light;
    if (QStyle* style = QStyleFactory::create(theme.styleName)) {
        QApplication::setStyle(style);
    }
    QApplication::setPalette(theme.palette);
    application.setStyleSheet(theme.styleSheet);
    RaisedButtonElevation::install();
}
