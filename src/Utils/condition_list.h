#pragma once

#include "Utils/helpers.h"
#include "entities/Detection.h"

#include <QByteArray>
#include <QList>

// One image's condition list, read from its JSON text one element at a time, so that a list of
// hundreds of thousands of elements is never held decoded as a whole.
struct ConditionList {
    // Of every element, as getConditionCounts counts them.
    ConditionCounts counts;
    // Of the first elements only, as many as asked for.
    QList<Detection> detections;
};

// A text that is not one JSON list fails (AppError, Format), and so does a list with an element that
// is not an object.
ConditionList readConditionList(const QByteArray& utf8, qsizetype keptDetections);
