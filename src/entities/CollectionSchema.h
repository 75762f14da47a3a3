#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// The stored types of record properties.
enum class StoredType { Bool, Long, Double, String, ByteList };

struct PropertySchema {
    QString name;
    StoredType type;

    bool operator==(const PropertySchema&) const = default;
};

// A collection as the record kind describes it to the store: its name and its properties,
// in index order (sorted by name). The id is the primary key and not a property.
struct CollectionSchema {
    QString name;
    QList<PropertySchema> properties;

    bool operator==(const CollectionSchema&) const = default;

    int indexOf(const QString& propertyName) const;

    // {"name", "idName": "id", "properties": [{"name", "type"}], "indexes": [], "links": []}
    QJsonObject toJson() const;
    // Throws AppError (Format) for anything but the form toJson writes.
    static CollectionSchema fromJson(const QJsonObject& json);

    static QString typeName(StoredType type);
    static int slotSize(StoredType type);
};
