#include "entities/UserCodec.h"

#include "entities/RecordId.h"
#include "entities/RecordReader.h"
#include "entities/RecordWriter.h"

const CollectionSchema& UserCodec::schema() {
    static const CollectionSchema schema{QStringLiteral("User"),
                                         {
                                             {QStringLiteral("email"), StoredType::String},
                                             {QStringLiteral("name"), StoredType::String},
                                             {QStringLiteral("password"), StoredType::String},
                                             {QStringLiteral("token"), StoredType::String},
                                         }};
    return schema;
}

QByteArray UserCodec::write(const User& user, const SlotLayout& layout) {
    RecordWriter writer(layout);
    writer.writeString(Email, user.email);
    writer.writeString(Name, user.name);
    writer.writeString(Password, user.password);
    writer.writeString(Token, user.token);
    return writer.finish();
}

User UserCodec::read(std::optional<qint64> id, const QByteArray& record, const SlotLayout& layout) {
    const RecordReader reader(record, layout);
    User user;
    user.id = id;
    user.email = reader.readString(Email).value_or(QString());
    user.name = reader.readString(Name).value_or(QString());
    user.password = reader.readString(Password).value_or(QString());
    user.token = reader.readString(Token).value_or(QString());
    return user;
}

QVariant UserCodec::readProperty(const QByteArray& record, const SlotLayout& layout, int propertyIndex) {
    return RecordReader(record, layout).readProperty(propertyIndex);
}

std::optional<qint64> UserCodec::getId(const User& user) {
    return storedIdOf(user.id);
}

void UserCodec::setId(User& user, qint64 id) {
    user.id = id;
}
