#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <optional>

// One condition element of an image as the AI service sent it, kept beside the image record: its
// name, its confidence and box where it carries them in a form we read, and otherwise the element's
// own JSON text, so that nothing it said is lost.
struct Detection {
    QString name;
    std::optional<double> confidence;
    // In pixels of the image the service read.
    std::optional<QRectF> box;
    // The whole element as compact JSON when it holds more than the members above; else empty.
    QString element;

    bool operator==(const Detection&) const = default;
};

Q_DECLARE_METATYPE(Detection)
