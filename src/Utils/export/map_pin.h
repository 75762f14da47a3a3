#pragma once

#include <QPainterPath>

// A location pin of the given height: a round head with a hole, narrowing to a point at the bottom
// centre of the square. The screen's map and the report's map draw the same pin.
QPainterPath mapPinShape(double size);
