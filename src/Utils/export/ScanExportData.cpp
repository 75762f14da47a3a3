/*
 * Turns stored scan records into the rows and properties that the export formats share, and
 * derives their texts, colours and dates. fromScan() builds one row for each image and attaches
 * its detections as an extra property; exportProperties() places that property after the fixed
 * ones, while detectionSummary() finds it again by name and makes a line of text of it. The other
 * functions work on a single row or value and keep no state.
 */
#include "Utils/export/ScanExportData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

// Copies only what an export needs. An image without an id gets 0, which is also the key its
// detections are then looked up by.
ScanExportRow ScanExportRow::fromImage(const Image& image) {
    ScanExportRow row;
    row.imageId = image.id.value_or(0);
    row.latitude = image.latCoordinates;
    row.longitude = image.longCoordinates;
    row.imageDate = image.imageDate;
    row.conditionsCount = image.conditionsCount;
    row.isAbiotic = image.isAbiotic;
    row.isDiseased = image.isDiseased;
    row.isPest = image.isPest;
    return row;
}

namespace {

// Shared by fromScan(), which writes the property, and detectionSummary(), which searches for it:
// both must use the same name.
const QString kDetectionsProperty = QStringLiteral("detections");

} // namespace

// Values that are not known are left out instead of written as null, so a reader has to test for
// the key. The keys "name" and "confidence" are read back by detectionSummary().
QVariantMap detectionValue(const Detection& detection) {
    QVariantMap value{{QStringLiteral("name"), detection.name}};
    if (detection.confidence) {
        value.insert(QStringLiteral("confidence"), *detection.confidence);
    }
    if (const std::optional<QRectF>& box = detection.box) {
        value.insert(QStringLiteral("box"), QVariantMap{{QStringLiteral("x"), box->x()},
                                                        {QStringLiteral("y"), box->y()},
                                                        {QStringLiteral("width"), box->width()},
                                                        {QStringLiteral("height"), box->height()}});
    }
    // The element is stored as text. A JSON object is nested as a map, so {"a":1} does not end up
    // as a quoted string; anything else, such as [1,2] or text that does not parse, is kept
    // unchanged as a string.
    if (!detection.element.isEmpty()) {
        const QJsonDocument element = QJsonDocument::fromJson(detection.element.toUtf8());
        value.insert(QStringLiteral("element"), element.isObject() ? QVariant(element.object().toVariantMap())
                                                                   : QVariant(detection.element));
    }
    return value;
}

// Gives one line such as "Leaf rust 0.87, Aphids", in the stored order. It is empty for a row
// without detections or without the property.
QString detectionSummary(const ScanExportRow& row) {
    for (const ExportProperty& property : row.extraProperties) {
        if (property.name != kDetectionsProperty) {
            continue;
        }
        QStringList parts;
        for (const QVariant& each : property.value.toList()) {
            const QVariantMap detection = each.toMap();
            QString part = detection.value(QStringLiteral("name")).toString();
            const QVariant confidence = detection.value(QStringLiteral("confidence"));
            // Tests for the key and not for the number, so a confidence of 0 still shows, as
            // "0.00".
            if (confidence.isValid()) {
                part += QLatin1Char(' ') + QString::number(confidence.toDouble(), 'f', 2);
            }
            parts.append(part);
        }
        return parts.join(QStringLiteral(", "));
    }
    return {};
}

// The totals are copied from the history record and not counted again from the images, so they
// need not match the rows. Rows keep the order of images.
ScanExportData ScanExportData::fromScan(const History& history, const QList<Image>& images,
                                        const QMap<qint64, QList<Detection>>& detections) {
    ScanExportData scan;
    scan.scanId = history.id.value_or(0);
    scan.scanName = history.scanName;
    scan.timestamp = history.timestamp;
    scan.totalConditionsCount = history.totalConditionsCount;
    scan.totalAbiotic = history.totalAbiotic;
    scan.totalDiseased = history.totalDiseased;
    scan.totalPest = history.totalPest;
    scan.rows.reserve(images.size());
    for (const Image& image : images) {
        ScanExportRow row = ScanExportRow::fromImage(image);
        QVariantList kept;
        // An image missing from the map yields an empty list here.
        for (const Detection& detection : detections.value(row.imageId)) {
            kept.append(detectionValue(detection));
        }
        // Added even when the list is empty, so that every row has the same set of properties.
        row.extraProperties.append({kDetectionsProperty, kept});
        scan.rows.append(std::move(row));
    }
    return scan;
}

// The order of the tests is the ranking: disease before pest before abiotic. A row with both
// isPest and isDiseased set gives Disease; conditionNames() lists them all.
WorstCondition worstCondition(const ScanExportRow& row) {
    if (row.isDiseased) {
        return WorstCondition::Disease;
    }
    if (row.isPest) {
        return WorstCondition::Pest;
    }
    if (row.isAbiotic) {
        return WorstCondition::Abiotic;
    }
    return WorstCondition::None;
}

// Fixed lower-case keys, kept apart from the wording in worstConditionLabel() so that a label can
// change without changing them.
QString worstConditionKey(WorstCondition condition) {
    switch (condition) {
    case WorstCondition::Disease:
        return QStringLiteral("disease");
    case WorstCondition::Pest:
        return QStringLiteral("pest");
    case WorstCondition::Abiotic:
        return QStringLiteral("abiotic");
    // None leaves the switch for the final return, which gives every path a value. With no default
    // case, compilers can warn when an enumerator is added but not handled.
    case WorstCondition::None:
        break;
    }
    return QStringLiteral("none");
}

QString worstConditionLabel(WorstCondition condition) {
    switch (condition) {
    case WorstCondition::Disease:
        return QStringLiteral("Disease");
    case WorstCondition::Pest:
        return QStringLiteral("Insect pest");
    case WorstCondition::Abiotic:
        return QStringLiteral("Abiotic stress");
    case WorstCondition::None:
        break;
    }
    return QStringLiteral("No condition");
}

// Red, orange, yellow and green, from the worst condition down to none.
QColor worstConditionColor(WorstCondition condition) {
    switch (condition) {
    case WorstCondition::Disease:
        return {0xE5, 0x39, 0x35};
    case WorstCondition::Pest:
        return {0xFB, 0x8C, 0x00};
    case WorstCondition::Abiotic:
        return {0xFD, 0xD8, 0x35};
    case WorstCondition::None:
        break;
    }
    return {0x43, 0xA0, 0x47};
}

// Lists every flag that is set, in a fixed order that is not the ranking of worstCondition():
// abiotic and pest together give "Abiotic, Pest".
QString conditionNames(const ScanExportRow& row) {
    QStringList names;
    if (row.isAbiotic) {
        names.append(QStringLiteral("Abiotic"));
    }
    if (row.isDiseased) {
        names.append(QStringLiteral("Disease"));
    }
    if (row.isPest) {
        names.append(QStringLiteral("Pest"));
    }
    return names.isEmpty() ? QStringLiteral("None") : names.join(QStringLiteral(", "));
}

// Turns the EXIF form "2024:05:03 14:07:09" into "2024-05-03T14:07:09". Text in any other form
// gives an empty string, which exportProperties() writes as null.
QString captureDateIso(const QString& imageDate) {
    static const QRegularExpression exifForm(
        QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch match = exifForm.match(imageDate);
    if (!match.hasMatch()) {
        return {};
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks digits only; "2024:02:30 10:00:00" matches it but is no real date and is
    // turned away here.
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    // EXIF's form carries no time zone, and Qt's ISO text for a local time adds no offset, so none
    // is implied.
    return QDateTime(date, time).toString(Qt::ISODate);
}

// The scan's id and name are repeated for each row, so that a row can be understood by itself. The
// list order is fixed, with the extra properties last.
QList<ExportProperty> exportProperties(const ScanExportData& scan, const ScanExportRow& row) {
    const QString captureDate = captureDateIso(row.imageDate);
    QList<ExportProperty> properties{
        {QStringLiteral("scanId"), scan.scanId},
        {QStringLiteral("scanName"), scan.scanName},
        {QStringLiteral("imageId"), row.imageId},
        {QStringLiteral("captureDate"), captureDate.isEmpty() ? QVariant::fromValue(nullptr) : captureDate},
        {QStringLiteral("conditionsCount"), row.conditionsCount},
        {QStringLiteral("isAbiotic"), row.isAbiotic},
        {QStringLiteral("isDiseased"), row.isDiseased},
        {QStringLiteral("isPest"), row.isPest},
    };
    properties.append(row.extraProperties);
    return properties;
}
