#pragma once

#include "entities/Detection.h"
#include "entities/Image.h"

#include <QList>
#include <QVariantMap>
#include <optional>

// An image document as a download takes it: the Image form and, beside it, under "detections" the
// image's kept detections (a document without them says nothing, and the image then has none kept)
// and under "historyTimestamp" the timestamp of the scan it belongs to (devices share ids, so the id
// alone does not name the scan).
struct CloudImageForm {
    // Without its bytes.
    Image image;
    std::optional<QList<Detection>> detections;
    // Milliseconds since the epoch.
    std::optional<qint64> historyTimestamp;

    static const QString detectionsKey;
    static const QString historyTimestampKey;

    // The Image form with the detections, each {"name", "confidence", "box": {"x", "y", "width",
    // "height"}, "element"}, members left out where the detection has none.
    static QVariantMap write(const Image& image, const QList<Detection>& detections);
    // Reads and checks: "id" an id in 1 … 2^53 - 1 and "historyId" one too, "timestamp" and, where
    // given, "historyTimestamp" date-time text, "conditionsCount" in 0 … 10^6, latitude within ±90
    // and longitude within ±180, flags booleans, "url" and "imageDate" texts (the empty text and "NA"
    // when null), each detection of the form above with finite numbers. The image comes back synced.
    // Throws AppError (Format) naming the member at fault; nothing of the document may be used then.
    static CloudImageForm read(const QVariantMap& fields);
    // The Image form's own fields as read() takes them, the id also null: the record without its
    // bytes. Throws as read() does.
    static Image readImage(const QVariantMap& fields);
};
