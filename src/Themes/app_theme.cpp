/*
 * Builds the dark theme as plain data and applies a theme to the running application. The look has
 * two halves drawn from the same Dark colours: a palette for what the Fusion style paints itself,
 * and a style sheet made by filling named colours into a fixed text of rules. Several colours
 * appear in both halves, so a change to one usually needs the same change in the other. Applying
 * goes in a fixed order: style, palette, style sheet, then the filter that gives raised buttons
 * their shadow.
 */
#include "Themes/app_theme.h"

#include "Themes/RaisedButtonElevation.h"

#include "Themes/dark.h"

#include <QApplication>
#include <QStyleFactory>

namespace {

// Gives the style colours for whatever the style sheet has no rule for. The general roles are set
// first and the disabled ones last, because a later call for the same role would overwrite an
// earlier one.
QPalette darkPalette() {
    QPalette palette;
    // Without a colour group, setColor() fills the active, inactive and disabled groups alike, so
    // a window looks the same whether or not it has the focus.
    palette.setColor(QPalette::Window, Dark::background);
    palette.setColor(QPalette::WindowText, Dark::text);
    palette.setColor(QPalette::Base, Dark::surface);
    // Alternate rows take the window's grey, 48 in each part, against 33 for the base, which keeps
    // striped lists readable without a further colour.
    palette.setColor(QPalette::AlternateBase, Dark::background);
    // The QToolTip rule in the style sheet uses this same pair of background and text; change them
    // together.
    palette.setColor(QPalette::ToolTipBase, Dark::nearBlack);
    palette.setColor(QPalette::ToolTipText, Dark::text);
    palette.setColor(QPalette::PlaceholderText, Dark::mutedText);
    palette.setColor(QPalette::Text, Dark::text);
    // The same amber and dark text as the QPushButton rule, for button-like parts that the style
    // draws without a matching rule. Text on amber has to be dark, so ButtonText differs from the
    // light Text and WindowText roles.
    palette.setColor(QPalette::Button, Dark::amber);
    palette.setColor(QPalette::ButtonText, Dark::onAmber);
    palette.setColor(QPalette::BrightText, Qt::red);
    // Visited links keep the colour of new ones, so a link does not change its look once it has
    // been opened.
    palette.setColor(QPalette::Link, Dark::link);
    palette.setColor(QPalette::LinkVisited, Dark::link);
    // Black on amber matches selection-background-color and selection-color in the style sheet, so
    // text selected in an input field and a row selected in a list look alike.
    palette.setColor(QPalette::Highlight, Dark::amber);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    // The roles from Light to Shadow shade bevels and frames and have to run from bright to dark.
    // The background is 48 in each part: lighter(130) gives about 62 and lighter(115) about 55.
    // Below it follow surface with 33, nearBlack with 27 and black with 0.
    palette.setColor(QPalette::Light, Dark::background.lighter(130));
    palette.setColor(QPalette::Midlight, Dark::background.lighter(115));
    palette.setColor(QPalette::Mid, Dark::surface);
    palette.setColor(QPalette::Dark, Dark::nearBlack);
    palette.setColor(QPalette::Shadow, Qt::black);
    // The calls above have already put the normal colours in the disabled group, so these four
    // must come after them. Placed earlier they would be overwritten, and disabled controls would
    // look like enabled ones.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Dark::mutedText);
    palette.setColor(QPalette::Disabled, QPalette::Text, Dark::mutedText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Dark::onAmberDisabled);
    // darker(180) divides the brightness by 1.8, taking the red part from 255 to about 142. The
    // style sheet's amberDisabled uses the same factor; keep the two equal, or disabled buttons
    // will differ depending on which half paints them.
    palette.setColor(QPalette::Disabled, QPalette::Button, Dark::amber.darker(180));
    return palette;
}

// The rules of the whole application. Widgets are picked by object name, class or a dynamic
// property; colours are written as {name} and come from Dark, so no screen carries a colour of its own.
const char* const darkRules = R"(
QPushButton { background-color: {amber}; color: {onAmber}; border: 2px solid transparent;
  border-radius: 4px; padding: 6px 16px; font-weight: 600; }
QPushButton:hover { background-color: {amberLight}; }
QPushButton:pressed { background-color: {amberPressed}; }
QPushButton:disabled { background-color: {amberDisabled}; color: {onAmberDisabled}; }
QPushButton:focus { border: 2px solid {focusFrame}; }
QToolButton:focus { border: 2px solid {focusFrame}; border-radius: 4px; }
QTabBar:focus { border: 1px solid {focusFrame}; }

QLineEdit, QPlainTextEdit, QTextEdit[editable="true"], QComboBox, QSpinBox {
  background-color: {surface}; border: 1px solid black; border-radius: 4px; padding: 6px 8px;
  selection-background-color: {amber}; selection-color: black; }
QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QSpinBox:focus { border: 1px solid {amber}; }
QToolTip { color: {text}; background-color: {nearBlack}; border: 1px solid {amber}; }
QScrollBar:vertical { background: transparent; width: 10px; }
QScrollBar::handle:vertical { background: {mutedText}; border-radius: 5px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; }
QScrollBar::handle:horizontal { background: {mutedText}; border-radius: 5px; min-width: 24px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }

QLabel[tone="status"] { color: {grey}; font-size: 14px; }
QLabel[tone="placeholder"] { font-size: 22px; color: {mutedText}; }
QLabel[tone="failure"] { font-size: 16px; }
QLabel[tone="emptyList"] { color: {mutedText}; font-size: 20px; }
QFrame[tone="divider"] { color: {divider}; }
QFrame[tone="quietDivider"] { color: {quietDivider}; }
textAnimation { color: {grey}; }

#appBar { background-color: {appBarBackground}; }
#appBarTitle { font-size: 22px; font-weight: 500; color: {text}; }
#userButton { background: transparent; border: none; padding: 4px; }
#userButton:hover { background: {hoverVeil}; }
#userButton:focus { border: 1px solid {focusFrame}; }
#userName { font-size: 14px; color: {text}; }
#logoutText { font-size: 13px; color: {amber}; }
#sideMenu { background-color: black; }
#totalDiagnosis, #totalCropStress { font-size: 34px; font-weight: bold; color: {amber}; }
QLabel[tone="dashboardCaption"] { font-size: 14px; color: {mutedText}; }

#aboutTitle { font-size: 30px; font-weight: bold; color: {amber}; }
#aboutText { background: transparent; font-size: 16px; }
#aboutScroll, #aboutColumn { background: transparent; }

#diagnoseCard { background-color: {surface}; border-radius: 12px; }
#diagnoseTitle { font-size: 16px; color: {text}; }
#imagesUploaded { font-size: 20px; color: {text}; }
#scanButton { background-color: {amber}; color: {onAmber}; border: none; border-radius: 4px;
  font-size: 16px; font-weight: bold; }
#scanButton:focus { border: 2px solid {focusFrame}; }
#scanButton:disabled { background-color: {disabledButton}; color: {mutedText}; }
#diagnoseNotice { color: {notice}; font-size: 13px; }
#filePickerText { font-size: 16px; color: {text}; background: transparent; }
#scanProgressPercentage { font-size: 20px; font-weight: bold; color: {text}; }
#scanProgressDone, #scanProgressRemaining { font-size: 12px; color: {mutedText}; }

QPushButton#popupActionButton { border-radius: 8px; font-weight: bold; padding: 8px 16px; }
QPushButton#popupActionButton[buttonType="primary"] { background-color: {amber}; color: black; border: none; }
QPushButton#popupActionButton[buttonType="primary"]:focus { background-color: {amberFocus};
  border: 2px solid {focusFrame}; }
QPushButton#popupActionButton[buttonType="secondary"] { background-color: {nearBlack}; color: {amber};
  border: 1px solid {amber}; }
QPushButton#popupActionButton[buttonType="secondary"]:focus { border: 2px solid {amber}; }
#syncPromptPanel { background-color: {promptPanel}; border-radius: 12px; }
#syncPromptHeading { font-size: 20px; font-weight: bold; color: {promptText}; }
#syncPromptText { font-size: 14px; color: {promptText}; }
QToolButton#syncPromptClose { background: transparent; border: 2px solid transparent; border-radius: 4px; }
QToolButton#syncPromptClose:hover { background: {hoverVeil}; }
QToolButton#syncPromptClose:focus { border: 2px solid {focusFrame}; }

#searchInputField { background: {searchField}; border-radius: 6px; }
#searchInputField QLineEdit { background: transparent; border: none; font-size: 14px; }
#syncDataButton { color: {mutedText}; background: transparent; border: none; padding: 6px 10px; }
#syncDataButton:hover { color: {secondaryText}; }
#syncDataButton:focus { border: 1px solid {focusFrame}; }
#historyListTabView QTabBar::tab { color: {unselectedTab}; padding: 10px 18px; background: transparent;
  border: none; border-bottom: 2px solid transparent; }
#historyListTabView QTabBar::tab:selected { color: {amber}; border-bottom: 2px solid {amber}; }
#historyListTabView QTabBar::tab:focus { border: 1px solid {focusFrame}; }

#historyImageCard { background: {card}; border-radius: 8px; }
#historyImageCard QToolButton#copyMenuButton { color: {text}; padding: 0 2px; }
#historyImageCard QToolButton#copyMenuButton::menu-indicator { image: none; }
#historyImageCard QLabel#dateLine { font-size: 14px; letter-spacing: 1px; }
#imageDialogTitle { color: {mutedText}; font-size: 12px; }
#enlargedPicture { background: {card}; border-radius: 8px; }
#deleteDialogTitle { font-size: 20px; }
#deleteDialogSubject { font-weight: bold; }

#historyEditPanel { background: {panel}; border-radius: 10px; }
#scanNameLabel { font-size: 20px; font-weight: 200; }
#newNameField { font-size: 14px; border: 1px solid {fieldBorder}; border-radius: 4px; }
#newNameField:focus { border: 1px solid {amber}; }
#timestampLabel { font-size: 14px; }
#deseaseNameCard { background: {countCard}; border-radius: 8px; }
#deseaseNameCard QLabel#cardValue { font-size: 20px; font-weight: bold; }
#deseaseNameCard QLabel#cardLabel { color: {secondaryText}; }
#historyDetailLabel { font-size: 18px; font-weight: 300; }

#myLocationButton { background: {amber}; border-radius: 24px; border: none; }
#myLocationButton:hover { background: {amberHover}; }
#myLocationButton:focus, #mapTypeCard:focus { border: 2px solid {nearBlack}; }
#zoomPanel { background: {mapControl}; border-radius: 6px; }
#zoomPanel QToolButton { color: {mapControlText}; font-size: 20px; font-weight: bold; }
#zoomPanel QToolButton:hover { background: {mapControlHover}; }
#zoomPanel QToolButton:focus { border: 2px solid {nearBlack}; }
#mapTypeCard { background: white; border-radius: 6px; border: none; }
#mapOfflineNotice { background: {mapNotice}; color: {text}; border-radius: 6px; padding: 6px 10px;
  font-size: 13px; }

#setupLayout { background-color: {nearBlack}; }
#confirmSetupPanel, #setupPanel, #setupRestartPanel { background-color: {surface}; border-radius: 12px; }
#confirmSetupTitle, #setupTitle { font-size: 24px; font-weight: bold; color: {text}; }
#confirmSetupText, #setupBegan, #setupRestartText { font-size: 15px; color: {text}; }
#laterButton, #continueButton { font-size: 15px; font-weight: bold; padding: 10px 28px; border-radius: 6px; }
#setupStatus { font-size: 14px; color: {mutedText}; }
#setupPercent { font-size: 18px; font-weight: bold; color: {amber}; }
#setupBar { background-color: {progressTrack}; border: none; border-radius: 4px; }
#setupBar::chunk { background-color: {amber}; border-radius: 4px; }
#setupRestartTitle { font-size: 20px; color: {text}; }
#authTitle { font-size: 44px; font-weight: bold; color: {text}; background: transparent; }
#authCard { background-color: {panel}; border-radius: 12px; }
#authScroll, #authPages, #loginPage, #registerAccount { background: transparent; }
#authHeading { font-size: 28px; font-weight: bold; color: {amber}; }
QPushButton#authLink { background: transparent; color: {link}; border: 1px solid transparent; padding: 4px 8px;
  font-weight: normal; }
QPushButton#authLink:hover { text-decoration: underline; }
QPushButton#authLink:focus { border: 1px solid {focusFrame}; }
QPushButton#authButton { padding: 10px 16px; }
#formFieldLabel { font-size: 14px; color: {secondaryText}; }
#formFieldError { font-size: 12px; color: {failure}; }
#termsLink { color: {link}; }
#agreedField QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid {fieldBorder}; border-radius: 2px;
  background: {surface}; }
#agreedField QCheckBox::indicator:checked { background: {amber}; border: 1px solid {amber}; }
#agreedField QCheckBox:focus { border: 1px solid {focusFrame}; }
#localServicesNotice { font-size: 12px; color: {notice}; padding: 2px 8px; }
#logoutDialogTitle { font-size: 20px; }
#logoutDialogUnsynced { color: {danger}; }
)";

// Fills the colours into the rules and returns the finished style sheet. A name written in the
// rules needs an entry in the list here: one without an entry stays in the text as {name}, which
// is not a valid colour in a style sheet.
QString darkStyleSheet() {
    // The first part of each pair is the name between the braces. Shades of amber are derived, so
    // they follow a change of the base colour. Amber's red part is already 255, so lighter()
    // cannot raise the brightness and lowers the saturation instead: at 110 the blue part goes
    // from 7 to about 32, giving a paler amber. darker(115) does reduce the brightness, taking red
    // from 255 to about 222.
    const QList<std::pair<QString, QColor>> colours{
        {QStringLiteral("amber"), Dark::amber},
        {QStringLiteral("amberLight"), Dark::amber.lighter(110)},
        {QStringLiteral("amberPressed"), Dark::amber.darker(115)},
        {QStringLiteral("amberDisabled"), Dark::amber.darker(180)},
        {QStringLiteral("amberFocus"), Dark::amber.lighter(108)},
        {QStringLiteral("amberHover"), Dark::amberHover},
        {QStringLiteral("onAmber"), Dark::onAmber},
        {QStringLiteral("onAmberDisabled"), Dark::onAmberDisabled},
        {QStringLiteral("focusFrame"), Dark::focusFrame},
        {QStringLiteral("surface"), Dark::surface},
        {QStringLiteral("text"), Dark::text},
        {QStringLiteral("nearBlack"), Dark::nearBlack},
        {QStringLiteral("mutedText"), Dark::mutedText},
        {QStringLiteral("secondaryText"), Dark::secondaryText},
        {QStringLiteral("grey"), Dark::grey},
        {QStringLiteral("divider"), Dark::divider},
        {QStringLiteral("quietDivider"), Dark::quietDivider},
        {QStringLiteral("appBarBackground"), Dark::appBarBackground},
        {QStringLiteral("hoverVeil"), Dark::hoverVeil},
        {QStringLiteral("disabledButton"), Dark::disabledButton},
        {QStringLiteral("notice"), Dark::notice},
        {QStringLiteral("searchField"), Dark::searchField},
        {QStringLiteral("unselectedTab"), Dark::unselectedTab},
        {QStringLiteral("card"), Dark::card},
        {QStringLiteral("panel"), Dark::panel},
        {QStringLiteral("fieldBorder"), Dark::fieldBorder},
        {QStringLiteral("countCard"), Dark::countCard},
        {QStringLiteral("mapControl"), Dark::mapControl},
        {QStringLiteral("mapControlText"), Dark::mapControlText},
        {QStringLiteral("mapControlHover"), Dark::mapControlHover},
        {QStringLiteral("mapNotice"), Dark::mapNotice},
        {QStringLiteral("progressTrack"), Dark::progressTrack},
        {QStringLiteral("link"), Dark::link},
        {QStringLiteral("failure"), Dark::failure},
        {QStringLiteral("danger"), Dark::danger},
        {QStringLiteral("promptPanel"), Dark::promptPanel},
        {QStringLiteral("promptText"), Dark::promptText},
    };
    // A fresh string for each call; the rules themselves stay untouched.
    QString sheet = QString::fromUtf8(darkRules);
    // The order of the pairs does not matter: the inserted text holds no braces, so one
    // replacement cannot create or damage a name that a later one looks for.
    for (const auto& [name, colour] : colours) {
        // Both braces belong to the search text, so {amber} does not match the start of
        // {amberLight}. Blocks of rules are left alone because a space follows their opening
        // brace. For example, {amber} becomes rgba(255, 193, 7, 255) wherever it occurs.
        sheet.replace(QLatin1Char('{') + name + QLatin1Char('}'), AppTheme::rgba(colour));
    }
    // Turns each run of spaces and line breaks into one space. Line breaks carry no meaning in
    // these rules, but a quoted value with two spaces in a row would be altered.
    return sheet.simplified();
}

} // namespace

// Palette and style sheet are built anew for each call, so callers should keep the result rather
// than ask repeatedly. The closing true is the isDark flag by which apply() picks this theme.
ThemeData AppTheme::dark() {
    return ThemeData{QStringLiteral("Fusion"), darkPalette(), darkStyleSheet(), true};
}

// Alpha is written on the same scale as the other parts, not as the fraction known from web pages:
// hoverVeil becomes "rgba(255, 255, 255, 20)", which is about 8% opaque.
QString AppTheme::rgba(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

void AppTheme::apply(QApplication& application, const ThemeData& light, const ThemeData& dark) {
    // Qt 6.4 does not report the system's colour mode; a light theme is taken only when the dark one is
    // not dark. The shell passes the same dark theme twice, so the application is dark in every mode.
    const ThemeData& theme = dark.isDark ? dark : light;
    // create() returns null for a style name it does not know. The current style then stays, and
    // the palette and style sheet are still applied.
    if (QStyle* style = QStyleFactory::create(theme.styleName)) {
        // The application takes ownership of the style, so it must not be deleted here.
        QApplication::setStyle(style);
    }
    // Set after the style, so that the theme's palette has the last word over the colours the
    // style brings along.
    QApplication::setPalette(theme.palette);
    // Replaces the application's whole previous style sheet; rules set there by other code are
    // lost.
    application.setStyleSheet(theme.styleSheet);
    // The filter acts when a button is polished, so the theme should be applied before the first
    // window is shown. Applying a theme again does not add a second filter.
    RaisedButtonElevation::install();
}
