#pragma once

#include <QColor>

// The colours of the dark look; one place so screens agree on them. The application's style sheet
// (app_theme.cpp) is written from these, and widgets that paint themselves take them from here.
namespace Dark {
inline const QColor amber{0xFF, 0xC1, 0x07};
inline const QColor amberHover{0xFF, 0xCA, 0x28};
inline const QColor nearBlack{27, 27, 27};
inline const QColor appBarBackground{0x12, 0x12, 0x12};
inline const QColor surface{0x21, 0x21, 0x21};
inline const QColor background{0x30, 0x30, 0x30};
inline const QColor text{0xEE, 0xEE, 0xEE};
inline const QColor mutedText{0x9E, 0x9E, 0x9E};
inline const QColor link{0x42, 0xA5, 0xF5};
// Button text: black at 87% opacity.
inline const QColor onAmber{0, 0, 0, 222};
inline const QColor onAmberDisabled{0, 0, 0, 97};
// Labels on strong colours: the primary action button's, and every message bar's text.
inline const QColor onStrong{0, 0, 0};
// The frame around the control that has the keyboard focus: it must read on amber and on black.
inline const QColor focusFrame{0xFF, 0xFF, 0xFF};

// Secondary text: captions, dates, hovered quiet buttons.
inline const QColor secondaryText{0xBD, 0xBD, 0xBD};
// Line icons drawn on dark ground (arrows, pencil, menu, list actions).
inline const QColor icon{0xE0, 0xE0, 0xE0};
// Panels and cards, from the darkest to the lightest.
inline const QColor panel{0x1E, 0x1E, 0x1E};
inline const QColor card{0x26, 0x26, 0x26};
inline const QColor raisedCard{0x2A, 0x2A, 0x2A};
inline const QColor countCard{0x2C, 0x2C, 0x2C};
inline const QColor searchField{0x3A, 0x3A, 0x3A};
inline const QColor fieldBorder{0x88, 0x88, 0x88};
inline const QColor hoverVeil{255, 255, 255, 20};
// Nearly clear: it catches the pointer over the whole window without darkening it.
inline const QColor modalLayer{0, 0, 0, 1};
inline const QColor divider{0x55, 0x55, 0x55};
inline const QColor quietDivider{0x44, 0x44, 0x44};
// The status texts' grey: light enough to read (contrast 4.5 or more) on every card, also at the
// lowest point of their fade.
inline const QColor grey{0xBD, 0xBD, 0xBD};
inline const QColor notice{0x78, 0x90, 0x9C};
inline const QColor disabledButton{0x61, 0x61, 0x61};
inline const QColor unselectedTab{255, 255, 255, 115};
inline const QColor progressTrack{255, 255, 255, 40};
inline const QColor shadow{0, 0, 0, 150};
// The sync prompt: a panel darker than the secondary button on it, and white writing.
inline const QColor promptPanel{0x10, 0x10, 0x10};
inline const QColor promptText{0xFF, 0xFF, 0xFF};
// The History list's rows: the row on surface, its count cards on raisedCard, captions and the date
// in secondaryText, the eye and pencil in icon, the bin in danger; its empty message is mutedText.
// Destructive and clearing actions (the list's bin, the search field's clear cross).
inline const QColor danger{0xEF, 0x53, 0x50};
inline const QColor clear{0xF4, 0x43, 0x36};
inline const QColor locationGreen{0x4C, 0xAF, 0x50};

// The image picker: light grey at 40% once something has been dropped, a translucent black before.
inline const QColor pickerDropped{0xD3, 0xD3, 0xD3, 102};
inline const QColor pickerEmpty{0, 0, 0, 90};

// Messages: blue for information, green for a success, red for a failure.
inline const QColor information{0x21, 0x96, 0xF3};
inline const QColor success{0x4C, 0xAF, 0x50};
inline const QColor failure{0xF4, 0x43, 0x36};

// The map: pins, the pale controls over it, and what stands in for a missing tile.
inline const QColor selectedPin{0xE5, 0x39, 0x35};
inline const QColor pin{0x1E, 0x88, 0xE5};
inline const QColor mapControl{0xFA, 0xFA, 0xFA, 230};
inline const QColor mapControlText{0x33, 0x33, 0x33};
inline const QColor mapControlHover{0, 0, 0, 20};
inline const QColor myLocationIcon{0x2B, 0x2B, 0x2B};
inline const QColor tilePlaceholder{0xDD, 0xDC, 0xD8};
inline const QColor tileFailed{0xC9, 0xC9, 0xC6};
inline const QColor tileGrid{0xB8, 0xB8, 0xB4};
inline const QColor mapNotice{0x21, 0x21, 0x21, 220};
} // namespace Dark
