#pragma once

#include <QJsonObject>
#include <QVariant>
#include <QVariantMap>

// The typed values of Cloud Firestore's REST form and the plain maps of the cloud forms. The maps are
// QVariant, not QJsonValue, because Qt's JSON containers keep a whole real (2.0) as an integer.
namespace firestore_values {

// Integers (qint64, int) become integer values (decimal text), reals double values, then booleans,
// texts, null (an invalid QVariant or nullptr), maps map values and lists array values.
QJsonObject encode(const QVariant& value);
QJsonObject encodeFields(const QVariantMap& map);

// Back: integer values as qint64 (their text where it is no 64-bit integer), doubles as double, null
// as nullptr; timestamps as QDateTime, bytes as QByteArray, references as their text, geo points as
// a map of latitude and longitude.
QVariant decode(const QJsonObject& value);
QVariantMap decodeFields(const QJsonObject& fields);

} // namespace firestore_values
