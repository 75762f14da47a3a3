/*
 * Turns the description of a stored collection into JSON and back. Writing and reading share one
 * table of type names, so a type added to StoredType needs an entry there before a schema using it
 * can make the round trip. Reading is strict and throws on the first departure from the written
 * form, while the order of the properties is kept as found.
 */
#include "entities/CollectionSchema.h"

#include "Utils/AppError.h"

#include <QJsonArray>

namespace {

// Built on the first call, so it is ready whatever order the static objects of different source
// files are initialised in.
const QList<std::pair<StoredType, QString>>& typeNames() {
    static const QList<std::pair<StoredType, QString>> names = {
        {StoredType::Bool, QStringLiteral("Bool")},         {StoredType::Long, QStringLiteral("Long")},
        {StoredType::Double, QStringLiteral("Double")},     {StoredType::String, QStringLiteral("String")},
        {StoredType::ByteList, QStringLiteral("ByteList")},
    };
    return names;
}

[[noreturn]] void badSchema(const QString& why) {
    throw AppError(AppError::Kind::Format, QStringLiteral("Invalid collection schema: %1").arg(why));
}

} // namespace

int CollectionSchema::indexOf(const QString& propertyName) const {
    for (int i = 0; i < properties.size(); ++i) {
        if (properties[i].name == propertyName) {
            return i;
        }
    }
    return -1;
}

QString CollectionSchema::typeName(StoredType type) {
    for (const auto& [candidate, text] : typeNames()) {
        if (candidate == type) {
            return text;
        }
    }
    // Reached only by a type without a table entry; fromJson() would refuse the empty name as
    // unknown.
    return {};
}

// The size depends on the type alone: String and ByteList take 8 as well, however long their
// content.
int CollectionSchema::slotSize(StoredType type) {
    return type == StoredType::Bool ? 1 : 8;
}

QJsonObject CollectionSchema::toJson() const {
    QJsonArray props;
    for (const PropertySchema& property : properties) {
        props.append(QJsonObject{{QStringLiteral("name"), property.name},
                                 {QStringLiteral("type"), typeName(property.type)}});
    }
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("idName"), QStringLiteral("id")},
                       {QStringLiteral("properties"), props},
                       {QStringLiteral("indexes"), QJsonArray{}},
                       {QStringLiteral("links"), QJsonArray{}}};
}

CollectionSchema CollectionSchema::fromJson(const QJsonObject& json) {
    CollectionSchema schema;
    schema.name = json.value(QStringLiteral("name")).toString();
    if (schema.name.isEmpty()) {
        badSchema(QStringLiteral("no name"));
    }
    // A missing "idName" reads as empty text and fails here too.
    if (json.value(QStringLiteral("idName")).toString() != QStringLiteral("id")) {
        badSchema(QStringLiteral("%1: idName must be \"id\"").arg(schema.name));
    }
    for (const QJsonValue& value : json.value(QStringLiteral("properties")).toArray()) {
        const QJsonObject object = value.toObject();
        const QString propertyName = object.value(QStringLiteral("name")).toString();
        const QString type = object.value(QStringLiteral("type")).toString();
        bool known = false;
        for (const auto& [candidate, text] : typeNames()) {
            if (text == type) {
                schema.properties.append({propertyName, candidate});
                known = true;
            }
        }
        // A known property has been appended by now and is last, so indexOf(), which returns the
        // first match, finds an earlier index only for a repeated name. With "a", "b", "a" it
        // gives 0 while the last index is 2, and the schema is refused. An unknown type appends
        // nothing and is caught by the flag.
        if (propertyName.isEmpty() || !known ||
            schema.indexOf(propertyName) != schema.properties.size() - 1) {
            badSchema(QStringLiteral("%1: bad property \"%2\" of type \"%3\"")
                          .arg(schema.name, propertyName, type));
        }
    }
    if (!json.value(QStringLiteral("indexes")).toArray().isEmpty() ||
        !json.value(QStringLiteral("links")).toArray().isEmpty()) {
        badSchema(QStringLiteral("%1: indexes and links are not supported").arg(schema.name));
    }
    return schema;
}
