#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// Reading the typed members of a cloud form; a member of the wrong type fails with AppError (Format).
// A missing member, an invalid QVariant and a null pointer value all count as null.
namespace cloud_form {

bool isNull(const QVariant& value);
// An integer, or nothing for null. A real counts only when it has no fraction.
std::optional<qint64> optionalInteger(const QVariantMap& map, const QString& key);
qint64 requiredInteger(const QVariantMap& map, const QString& key);
qint64 integerOr(const QVariantMap& map, const QString& key, qint64 fallback);
double realOr(const QVariantMap& map, const QString& key, double fallback);
bool boolOr(const QVariantMap& map, const QString& key, bool fallback);
std::optional<QString> optionalText(const QVariantMap& map, const QString& key);
QString requiredText(const QVariantMap& map, const QString& key);

} // namespace cloud_form
