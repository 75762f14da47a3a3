#pragma once

#include "entities/History.h"
#include "entities/SlotLayout.h"

#include <QByteArray>
#include <QVariant>
#include <optional>

class LocalTimeOffsets;

// The stored form of a History record: schema, whole-record writer and reader, one-property reader, id.
class HistoryCodec {
public:
    enum Property : int {
        IsSynced,
        ScanName,
        Timestamp,
        TotalAbiotic,
        TotalConditionsCount,
        TotalDiseased,
        TotalPest
    };

    static const CollectionSchema& schema();
    static QByteArray write(const History& history, const SlotLayout& layout);
    // Through the offsets, when given, the timestamp is made local as a reader of many records does.
    static History read(std::optional<qint64> id, const QByteArray& record, const SlotLayout& layout,
                        LocalTimeOffsets* localTimes = nullptr);
    // Throws "Illegal propertyIndex" for an index the schema does not hold.
    static QVariant readProperty(const QByteArray& record, const SlotLayout& layout, int propertyIndex);
    static std::optional<qint64> getId(const History& history);
    static void setId(History& history, qint64 id);
};
