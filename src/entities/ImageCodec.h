#pragma once

#include "entities/Image.h"
#include "entities/SlotLayout.h"

#include <QByteArray>
#include <QVariant>
#include <optional>

class LocalTimeOffsets;

// The stored form of a Image record: schema, whole-record writer and reader, one-property reader, id.
class ImageCodec {
public:
    enum Property : int {
        ConditionsCount,
        HistoryId,
        ImageDate,
        IsAbiotic,
        IsDiseased,
        IsPest,
        IsSynced,
        LatCoordinates,
        LongCoordinates,
        ScanImage,
        Timestamp,
        Url
    };

    static const CollectionSchema& schema();
    static QByteArray write(const Image& image, const SlotLayout& layout);
    // Through the offsets, when given, the timestamp is made local as a reader of many records does.
    static Image read(std::optional<qint64> id, const QByteArray& record, const SlotLayout& layout,
                      LocalTimeOffsets* localTimes = nullptr);
    // Throws "Illegal propertyIndex" for an index the schema does not hold.
    static QVariant readProperty(const QByteArray& record, const SlotLayout& layout, int propertyIndex);
    static std::optional<qint64> getId(const Image& image);
    static void setId(Image& image, qint64 id);
};
