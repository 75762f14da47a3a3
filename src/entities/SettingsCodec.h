#pragma once

#include "entities/Settings.h"
#include "entities/SlotLayout.h"

#include <QByteArray>
#include <QVariant>
#include <optional>

// The stored form of a Settings record: schema, whole-record writer and reader, one-property reader, id.
class SettingsCodec {
public:
    enum Property : int { Key, Value };

    static const CollectionSchema& schema();
    static QByteArray write(const Settings& settings, const SlotLayout& layout);
    static Settings read(std::optional<qint64> id, const QByteArray& record, const SlotLayout& layout);
    // Throws "Illegal propertyIndex" for an index the schema does not hold.
    static QVariant readProperty(const QByteArray& record, const SlotLayout& layout, int propertyIndex);
    static std::optional<qint64> getId(const Settings& settings);
    static void setId(Settings& settings, qint64 id);
};
