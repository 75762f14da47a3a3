#pragma once

#include "entities/SlotLayout.h"
#include "entities/User.h"

#include <QByteArray>
#include <QVariant>
#include <optional>

// The stored form of a User record: schema, whole-record writer and reader, one-property reader, id.
class UserCodec {
public:
    enum Property : int { Email, Name, Password, Token };

    static const CollectionSchema& schema();
    static QByteArray write(const User& user, const SlotLayout& layout);
    static User read(std::optional<qint64> id, const QByteArray& record, const SlotLayout& layout);
    // Throws "Illegal propertyIndex" for an index the schema does not hold.
    static QVariant readProperty(const QByteArray& record, const SlotLayout& layout, int propertyIndex);
    static std::optional<qint64> getId(const User& user);
    static void setId(User& user, qint64 id);
};
