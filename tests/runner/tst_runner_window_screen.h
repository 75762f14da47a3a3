#pragma once

// What the end-to-end tests of the program read off its screen, and the environment they run it in.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace program_screen {

inline const QColor amber(0xFF, 0xC1, 0x07);

inline bool isAmber(QRgb pixel) {
    return qAbs(qRed(pixel) - amber.red()) < 12 && qAbs(qGreen(pixel) - amber.green()) < 12 &&
           qAbs(qBlue(pixel) - amber.blue()) < 30;
}

inline bool isInk(QRgb pixel) {
    return qGray(pixel) > 60;
}

// Horizontal bands of ink in the side menu, top to bottom: the dashboard's numbers and captions, then the
// three entries. A band says whether the amber selection bar runs down its left edge.
struct Band {
    int top;
    int bottom;
    bool selected;
};

inline QList<Band> menuBands(const QImage& screen, const QPoint& origin) {
    QList<Band> bands;
    const int left = origin.x() + 16;
    const int right = origin.x() + 296;
    std::optional<Band> open;
    for (int y = origin.y() + 64; y < origin.y() + 720; ++y) {
        bool ink = false;
        for (int x = left; x < right && !ink; ++x) {
            ink = isInk(screen.pixel(x, y));
        }
        if (ink && !open) {
            open = Band{y, y, false};
        } else if (ink) {
            open->bottom = y;
        } else if (open) {
            bands.append(*open);
            open.reset();
        }
    }
    for (Band& band : bands) {
        const int middle = (band.top + band.bottom) / 2;
        band.selected =
            isAmber(screen.pixel(origin.x() + 1, middle)) && isAmber(screen.pixel(origin.x() + 3, middle));
    }
    return bands;
}

// The menu entry selected, by its place: 0 Diagnose, 1 History, 2 About; -1 when the menu is not shown.
inline int selectedMenuEntry(const QImage& screen, const QPoint& origin) {
    const QList<Band> bands = menuBands(screen, origin);
    if (bands.size() != 5) {
        return -1;
    }
    for (int entry = 0; entry < 3; ++entry) {
        if (bands.at(2 + entry).selected) {
            return entry;
        }
    }
    return -1;
}

// The middles of the amber buttons side by side in a region, left to right: on the row of the region
// with the most amber, which passes above or below their dark labels.
inline QList<QPoint> amberButtons(const QImage& screen, const QRect& region) {
    int row = -1;
    int most = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        int count = 0;
        for (int x = region.left(); x <= region.right(); ++x) {
            count += isAmber(screen.pixel(x, y)) ? 1 : 0;
        }
        if (count > most) {
            most = count;
            row = y;
        }
    }
    QList<QPoint> middles;
    int start = -1;
    for (int x = region.left(); row >= 0 && x <= region.right() + 1; ++x) {
        const bool amberHere = x <= region.right() && isAmber(screen.pixel(x, row));
        if (amberHere && start < 0) {
            start = x;
        } else if (!amberHere && start >= 0) {
            if (x - start > 40) {
                middles.append(QPoint((start + x - 1) / 2, row));
            }
            start = -1;
        }
    }
    return middles;
}

// The consent screen's panel (650 x 300, centred in the 1280 x 720 window at `origin`).
inline QRect consentPanel(const QPoint& origin) {
    return QRect(origin + QPoint((1280 - 650) / 2, (720 - 300) / 2), QSize(650, 300));
}

// Starts an X server of the test's own; its display name (":N"), or nothing when it does not come up.
inline std::optional<QString> startXvfb(QProcess& xvfb) {
    xvfb.setProgram(QStringLiteral("Xvfb"));
    // Xvfb picks a free display number itself and writes it to standard output.
    xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("2400x1400x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb.start();
    if (!xvfb.waitForStarted()) {
        return std::nullopt;
    }
    while (!xvfb.canReadLine()) {
        if (!xvfb.waitForReadyRead(30000)) {
            return std::nullopt;
        }
    }
    return QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());
}

// Runs the program with a clean environment of its own on the given display.
inline QProcessEnvironment programEnvironment(const QString& display, const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), home + QStringLiteral("/store"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    return environment;
}

} // namespace program_screen
