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

} // namespace

bool isNull(const QVariant& value) {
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
    return value.toString();
}

QString requiredText(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (value.typeId() != QMetaType::QString) {
        wrongType(key, "a text");
    }
    return value.toString();
}

} // namespace cloud_form
