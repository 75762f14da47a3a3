/*
 * Converts a Settings entry to and from a stored record of two strings. Property enumerators index
 * the schema, so both must keep the same order. The id travels beside the record, not inside it.
 */
#include "entities/SettingsCodec.h"

#include "entities/RecordId.h"
#include "entities/RecordReader.h"
#include "entities/RecordWriter.h"

const CollectionSchema& SettingsCodec::schema() {
    static const CollectionSchema schema{QStringLiteral("Settings"),
                                         {
                                             {QStringLiteral("key"), StoredType::String},
                                             {QStringLiteral("value"), StoredType::String},
                                         }};
    return schema;
}

QByteArray SettingsCodec::write(const Settings& settings, const SlotLayout& layout) {
    RecordWriter writer(layout);
    writer.writeString(Key, settings.key);
    writer.writeString(Value, settings.value);
    return writer.finish();
}

Settings SettingsCodec::read(std::optional<qint64> id, const QByteArray& record, const SlotLayout& layout) {
    const RecordReader reader(record, layout);
    Settings settings;
    settings.id = id;
    // A string without a stored value becomes an empty one here, whereas readProperty returns an
    // invalid QVariant for it.
    settings.key = reader.readString(Key).value_or(QString());
    settings.value = reader.readString(Value).value_or(QString());
    return settings;
}

QVariant SettingsCodec::readProperty(const QByteArray& record, const SlotLayout& layout, int propertyIndex) {
    // Both properties are plain strings, so the generic reader needs no special case.
    return RecordReader(record, layout).readProperty(propertyIndex);
}

std::optional<qint64> SettingsCodec::getId(const Settings& settings) {
    return storedIdOf(settings.id);
}

void SettingsCodec::setId(Settings& settings, qint64 id) {
    settings.id = id;
}
