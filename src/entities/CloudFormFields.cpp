/*
 * Reads typed values out of a QVariantMap that holds a cloud form, and throws an AppError of kind
 * Format naming the key when a value does not fit. Functions ending in Or or starting with
 * optional accept a missing or null value; those starting with required do not. The narrower
 * readers build on the wider ones: requiredId() calls optionalId(), which calls optionalInteger(),
 * so the type is settled before the range.
 */
#include "entities/CloudFormFields.h"

#include "Utils/AppError.h"

#include <cmath>

namespace cloud_form {

namespace {

[[noreturn]] void wrongType(const QString& key, const char* expected) {
    throw AppError(AppError::Kind::Format,
                   QStringLiteral("The cloud form's \"%1\" is not %2").arg(key, QLatin1String(expected)));
}

bool isIntegerType(int type) {
    return type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong ||
           type == QMetaType::UInt;
}

bool isNumberType(int type) {
    return isIntegerType(type) || type == QMetaType::Double || type == QMetaType::Float;
}

[[noreturn]] void outOfBounds(const QString& key, const QString& bounds) {
    throw AppError(AppError::Kind::Format,
                   QStringLiteral("The cloud form's \"%1\" is not within %2").arg(key, bounds));
}

QString validText(const QString& key, const QString& text) {
    if (!QStringView(text).isValidUtf16()) {
        wrongType(key, "a valid text");
    }
    return text;
}

} // namespace

bool isNull(const QVariant& value) {
    // QVariantMap::value() gives an invalid variant for an absent key, and a JSON null arrives as
    // Nullptr; both count as null.
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

std::optional<qint64> optionalInteger(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (isNull(value)) {
        return std::nullopt;
    }
    if (isIntegerType(value.typeId())) {
        return value.toLongLong();
    }
    if (value.typeId() != QMetaType::Double) {
        wrongType(key, "an integer");
    }
    const double real = value.toDouble();
    // A number held as a double passes if it is whole: 3.0 gives 3, 3.5 throws. Up to 9.0e15, just
    // under 2^53, a double holds every whole number exactly, and the cast cannot overflow.
    if (!std::isfinite(real) || std::floor(real) != real || std::fabs(real) > 9.0e15) {
        wrongType(key, "an integer");
    }
    return static_cast<qint64>(real);
}

qint64 requiredInteger(const QVariantMap& map, const QString& key) {
    const std::optional<qint64> value = optionalInteger(map, key);
    if (!value) {
        wrongType(key, "an integer");
    }
    return *value;
}

qint64 integerOr(const QVariantMap& map, const QString& key, qint64 fallback) {
    // The fallback covers only a missing or null value; one of the wrong type still throws.
    return optionalInteger(map, key).value_or(fallback);
}

double realOr(const QVariantMap& map, const QString& key, double fallback) {
    const QVariant value = map.value(key);
    if (isNull(value)) {
        return fallback;
    }
    if (!isNumberType(value.typeId())) {
        wrongType(key, "a number");
    }
    return value.toDouble();
}

bool boolOr(const QVariantMap& map, const QString& key, bool fallback) {
    const QVariant value = map.value(key);
    if (isNull(value)) {
        return fallback;
    }
    // No conversion is made: the number 1 or the text "true" throws.
    if (value.typeId() != QMetaType::Bool) {
        wrongType(key, "a boolean");
    }
    return value.toBool();
}

std::optional<QString> optionalText(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (isNull(value)) {
        return std::nullopt;
    }
    if (value.typeId() != QMetaType::QString) {
        wrongType(key, "a text");
    }
    return validText(key, value.toString());
}

QString requiredText(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    // An absent or null value has another type, so it ends here too; an empty text passes.
    if (value.typeId() != QMetaType::QString) {
        wrongType(key, "a text");
    }
    return validText(key, value.toString());
}

std::optional<qint64> optionalId(const QVariantMap& map, const QString& key) {
    const std::optional<qint64> id = optionalInteger(map, key);
    // Absence passes as nullopt, but 0 throws because ids start at 1.
    if (id && (*id < 1 || *id > maxId)) {
        outOfBounds(key, QStringLiteral("1 … %1").arg(maxId));
    }
    return id;
}

qint64 requiredId(const QVariantMap& map, const QString& key) {
    const std::optional<qint64> id = optionalId(map, key);
    if (!id) {
        wrongType(key, "an integer");
    }
    return *id;
}

qint64 countOr(const QVariantMap& map, const QString& key, qint64 fallback) {
    const qint64 count = integerOr(map, key, fallback);
    // The fallback is checked as well, so it must itself lie in 0 to maxCount.
    if (count < 0 || count > maxCount) {
        outOfBounds(key, QStringLiteral("0 … %1").arg(maxCount));
    }
    return count;
}

// With a limit of 90, both 90 and -90 pass and 90.5 throws; the fallback must be within the limit
// too.
double boundedRealOr(const QVariantMap& map, const QString& key, double limit, double fallback) {
    const double real = realOr(map, key, fallback);
    // Written so that NaN fails too.
    if (!(real >= -limit && real <= limit)) {
        outOfBounds(key, QStringLiteral("±%1").arg(limit));
    }
    return real;
}

void checkLength(const QString& key, const QString& text, qsizetype maxCharacters) {
    // Cheap first: no text of fewer UTF-16 units holds more characters.
    if (text.size() > maxCharacters && text.toUcs4().size() > maxCharacters) {
        outOfBounds(key, QStringLiteral("%1 characters").arg(maxCharacters));
    }
}

} // namespace cloud_form
