#pragma once

#include <QColor>

// The colours of the dark look; one place so screens agree on them.
namespace Dark {
inline const QColor amber{0xFF, 0xC1, 0x07};
inline const QColor nearBlack{27, 27, 27};
inline const QColor appBarBackground{0x12, 0x12, 0x12};
inline const QColor surface{0x21, 0x21, 0x21};
inline const QColor background{0x30, 0x30, 0x30};
inline const QColor text{0xEE, 0xEE, 0xEE};
inline const QColor mutedText{0x9E, 0x9E, 0x9E};
inline const QColor link{0x42, 0xA5, 0xF5};
// Button text: black at 87% opacity.
inline const QColor onAmber{0, 0, 0, 222};
} // namespace Dark
