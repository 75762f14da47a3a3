#pragma once

#include "entities/Detection.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// What one condition element of the AI service's list says. The confidence is "confidence", or else
// "score", a finite number; the box is "box" as {x, y, width, height} or "bbox" as [x, y, w, h], in
// image pixels, finite, with no negative side. An element with any other member, or with those in
// another form, keeps its whole JSON text as well.
Detection detectionFromElement(const QJsonObject& element);
// One per element, in the list's order; an element that is not an object fails (AppError), as the
// counting does.
QList<Detection> detectionsFromConditions(const QJsonArray& conditions);
