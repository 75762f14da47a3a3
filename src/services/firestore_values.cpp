/*
 * Translates between plain QVariant trees and JSON objects that wrap a value in a key naming its
 * type, as in {"integerValue": "5"}. The two directions mirror each other: encode and encodeFields
 * call one another to descend through maps and lists, and decode and decodeFields do the same on
 * the way back. No state is kept between calls, and input that cannot be read yields a fallback
 * value instead of an error.
 */
#include "services/firestore_values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QVariantList>
#include <cmath>
#include <limits>

namespace firestore_values {

namespace {

QJsonValue doubleValue(double real) {
    // JSON has no number for these; the REST form writes them as text.
    if (std::isnan(real)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(real)) {
        return real > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    return real;
}

double realFrom(const QJsonValue& value) {
    if (value.isString()) {
        const QString text = value.toString();
        if (text == QStringLiteral("NaN")) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (text == QStringLiteral("Infinity")) {
            return std::numeric_limits<double>::infinity();
        }
        if (text == QStringLiteral("-Infinity")) {
            return -std::numeric_limits<double>::infinity();
        }
        // Other text is read as a number: "2.5" gives 2.5, and text that is no number gives 0.
        return text.toDouble();
    }
    return value.toDouble();
}

} // namespace

QJsonObject encode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        // An invalid QVariant and a nullptr both end here; decode gives back the nullptr form for
        // either.
        return {{QStringLiteral("nullValue"), QJsonValue::Null}};
    case QMetaType::Bool:
        return {{QStringLiteral("booleanValue"), value.toBool()}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Decimal text keeps all the digits. A JSON number read as a double is exact only up to
        // 2^53, so 9007199254740993 would arrive as 9007199254740992.
        return {{QStringLiteral("integerValue"), QString::number(value.toLongLong())}};
    case QMetaType::Double:
    case QMetaType::Float:
        return {{QStringLiteral("doubleValue"), doubleValue(value.toDouble())}};
    case QMetaType::QString:
        return {{QStringLiteral("stringValue"), value.toString()}};
    case QMetaType::QVariantMap:
        return {{QStringLiteral("mapValue"),
                 QJsonObject{{QStringLiteral("fields"), encodeFields(value.toMap())}}}};
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray values;
        // toList also turns a QStringList into variants, so both list types share this path; an
        // empty list gives an empty array.
        for (const QVariant& element : value.toList()) {
            values.append(encode(element));
        }
        return {{QStringLiteral("arrayValue"), QJsonObject{{QStringLiteral("values"), values}}}};
    }
    default:
        // Types without a case above, QDateTime and QByteArray among them, go out as text.
        return {{QStringLiteral("stringValue"), value.toString()}};
    }
}

QJsonObject encodeFields(const QVariantMap& map) {
    QJsonObject fields;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        fields.insert(it.key(), encode(it.value()));
    }
    return fields;
}

QVariant decode(const QJsonObject& value) {
    if (value.contains(QStringLiteral("integerValue"))) {
        const QJsonValue integer = value.value(QStringLiteral("integerValue"));
        // A bare JSON number is accepted too; one with a fraction gives 0.
        if (!integer.isString()) {
            return integer.toInteger();
        }
        bool isInteger = false;
        const qint64 parsed = integer.toString().toLongLong(&isInteger);
        // Text that is no 64-bit integer stays text, which no reader of an integer takes.
        return isInteger ? QVariant(parsed) : QVariant(integer.toString());
    }
    if (value.contains(QStringLiteral("doubleValue"))) {
        return realFrom(value.value(QStringLiteral("doubleValue")));
    }
    if (value.contains(QStringLiteral("booleanValue"))) {
        return value.value(QStringLiteral("booleanValue")).toBool();
    }
    if (value.contains(QStringLiteral("stringValue"))) {
        return value.value(QStringLiteral("stringValue")).toString();
    }
    if (value.contains(QStringLiteral("mapValue"))) {
        // A missing "fields" reads as an empty object and so gives an empty map; a missing
        // "values" below gives an empty list in the same way.
        return decodeFields(
            value.value(QStringLiteral("mapValue")).toObject().value(QStringLiteral("fields")).toObject());
    }
    if (value.contains(QStringLiteral("arrayValue"))) {
        QVariantList list;
        const QJsonArray values =
            value.value(QStringLiteral("arrayValue")).toObject().value(QStringLiteral("values")).toArray();
        for (const QJsonValue& element : values) {
            list.append(decode(element.toObject()));
        }
        return list;
    }
    // Kept apart from texts, so that a reader of a text field never takes them for one.
    if (value.contains(QStringLiteral("timestampValue"))) {
        // Text that does not parse gives an invalid QDateTime, not a null value.
        return QDateTime::fromString(value.value(QStringLiteral("timestampValue")).toString(),
                                     Qt::ISODateWithMs);
    }
    if (value.contains(QStringLiteral("bytesValue"))) {
        return QByteArray::fromBase64(value.value(QStringLiteral("bytesValue")).toString().toLatin1());
    }
    if (value.contains(QStringLiteral("referenceValue"))) {
        return value.value(QStringLiteral("referenceValue")).toString();
    }
    if (value.contains(QStringLiteral("geoPointValue"))) {
        return value.value(QStringLiteral("geoPointValue")).toObject().toVariantMap();
    }
    // Reached for nullValue, for a type key not handled above and for an empty object, which
    // toObject also makes of a value that is no object.
    return QVariant::fromValue(nullptr);
}

QVariantMap decodeFields(const QJsonObject& fields) {
    QVariantMap map;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        map.insert(it.key(), decode(it.value().toObject()));
    }
    return map;
}

} // namespace firestore_values
