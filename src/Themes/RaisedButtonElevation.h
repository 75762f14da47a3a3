#pragma once

#include <QObject>

// Gives every raised (not flat) push button of the application the theme's elevation: a soft shadow
// beneath it, added when the button is first polished.
class RaisedButtonElevation : public QObject {
    Q_OBJECT
public:
    // The shadow of elevation 6: blur and downward offset in logical pixels.
    static constexpr qreal blurRadius = 12.0;
    static constexpr qreal offsetY = 3.0;

    using QObject::QObject;

    // Installs one filter on the application; further calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
