/*
 * Writes a scan record as its cloud map and reads one back, checking each member it takes. Both
 * directions must use the same keys, and "totalConditions" is the one for totalConditionsCount.
 * The synced flag is not written; reading sets it.
 */
#include "entities/History.h"

#include "Utils/AppError.h"
#include "entities/CloudFormFields.h"
#include "entities/DateTimeText.h"

QVariantMap History::toJson() const {
    QVariantMap map;
    // An unsaved record keeps the "id" key with a null pointer value, which the reading side
    // counts as null.
    map.insert(QStringLiteral("id"), id ? QVariant(*id) : QVariant::fromValue(nullptr));
    map.insert(QStringLiteral("scanName"), scanName);
    map.insert(QStringLiteral("timestamp"), date_time_text::fromDateTime(timestamp));
    map.insert(QStringLiteral("totalConditions"), totalConditionsCount);
    map.insert(QStringLiteral("totalAbiotic"), totalAbiotic);
    map.insert(QStringLiteral("totalDiseased"), totalDiseased);
    map.insert(QStringLiteral("totalPest"), totalPest);
    return map;
}

History History::fromJson(const QVariantMap& map) {
    History history;
    history.scanName = cloud_form::requiredText(map, QStringLiteral("scanName"));
    // The limit counts code points, not the UTF-16 units of QString::size(), so an emoji of two
    // units can count as one.
    cloud_form::checkLength(QStringLiteral("scanName"), history.scanName, maxScanNameLength);
    const std::optional<QDateTime> timestamp =
        date_time_text::toDateTime(cloud_form::requiredText(map, QStringLiteral("timestamp")));
    if (!timestamp) {
        throw AppError(AppError::Kind::Format,
                       QStringLiteral("The cloud form's \"timestamp\" is not a date-time"));
    }
    history.timestamp = *timestamp;
    history.totalConditionsCount = cloud_form::countOr(map, QStringLiteral("totalConditions"), 0);
    history.totalAbiotic = cloud_form::countOr(map, QStringLiteral("totalAbiotic"), 0);
    history.totalDiseased = cloud_form::countOr(map, QStringLiteral("totalDiseased"), 0);
    history.totalPest = cloud_form::countOr(map, QStringLiteral("totalPest"), 0);
    // A null id is accepted here; CloudScanForm::read is stricter and refuses it.
    history.id = cloud_form::optionalId(map, QStringLiteral("id"));
    history.isSynced = true;
    return history;
}
