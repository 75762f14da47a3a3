#pragma once

#include "Utils/GeoPosition.h"

#include <QList>
#include <QString>

// The running pairwise average of the positions (not the arithmetic mean): each following
// position halves the distance from the running value. An empty list gives (0, 0).
GeoPosition getAverageCenterOfAllCoords(const QList<GeoPosition>& positions);

// v rounded to seven decimal places, halves away from zero.
double round7(double value);

// How many positions lie on the latitude of the one at index, or on its longitude (the
// selected one itself counts through its latitude only, so the count is at least 1).
int getNumberOfNearCoords(const QList<GeoPosition>& positions, double latitude, double longitude, int index);

// The zoom for showing the image at index: 22 when four or more positions line up with it, else 18.
double defaultZoomForSelection(const QList<GeoPosition>& positions, int index);

inline constexpr double kMaximumButtonZoom = 22.0;
inline constexpr double kZoomButtonStep = 0.5;
inline constexpr double kGestureZoomStep = 0.02;

// "+" applies the next half step only while it stays within the maximum; "−" has no lower limit.
double zoomedIn(double zoom);
double zoomedOut(double zoom);
// One wheel event: scrolling down (positive distance) zooms out; no limits.
double zoomedByScroll(double zoom, double scrollDistance);

// A coordinate as shown on screen: the shortest text that reads back to the same number,
// ".0" appended when whole, cut to eight characters.
QString positionText(double value);
// The same without the cut, as copied to the clipboard.
QString fullPositionText(double value);
