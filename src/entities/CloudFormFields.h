#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// Reading the typed members of a cloud form; a member of the wrong type or outside its bounds fails
// with AppError (Format) naming it. A missing member, an invalid QVariant and a null pointer value all
// count as null. A text must be valid Unicode (no unpaired surrogate).
namespace cloud_form {

// Record ids travel as JSON numbers elsewhere too, which hold integers exactly only up to 2^53 - 1.
inline constexpr qint64 maxId = (qint64(1) << 53) - 1;
// Totals and counts of one scan or image; far above any real one.
inline constexpr qint64 maxCount = 1'000'000;

bool isNull(const QVariant& value);
// An integer, or nothing for null. A real counts only when it has no fraction.
std::optional<qint64> optionalInteger(const QVariantMap& map, const QString& key);
qint64 requiredInteger(const QVariantMap& map, const QString& key);
qint64 integerOr(const QVariantMap& map, const QString& key, qint64 fallback);
double realOr(const QVariantMap& map, const QString& key, double fallback);
bool boolOr(const QVariantMap& map, const QString& key, bool fallback);
std::optional<QString> optionalText(const QVariantMap& map, const QString& key);
QString requiredText(const QVariantMap& map, const QString& key);

// An id in 1 … maxId, or nothing for null.
std::optional<qint64> optionalId(const QVariantMap& map, const QString& key);
qint64 requiredId(const QVariantMap& map, const QString& key);
// A count in 0 … maxCount; the fallback for null.
qint64 countOr(const QVariantMap& map, const QString& key, qint64 fallback);
// A real within ±limit (so never NaN or infinite); the fallback for null.
double boundedRealOr(const QVariantMap& map, const QString& key, double limit, double fallback);
// Fails naming the key when the text holds more than maxCharacters characters (code points).
void checkLength(const QString& key, const QString& text, qsizetype maxCharacters);

} // namespace cloud_form
