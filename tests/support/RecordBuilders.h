#pragma once

// Records with every field set, from the few values a test cares about.

#include "entities/History.h"
#include "entities/ScanImageItem.h"

#include <QByteArray>
#include <QString>

namespace support {

// A scan whose conditions count is the sum of its findings.
inline History scanRecord(const QString& name, qint64 abiotic = 0, qint64 diseased = 0, qint64 pest = 0) {
    return History(name, abiotic + diseased + pest, abiotic, diseased, pest);
}

// The fields of one image as a scan run hands it over; the defaults are a plain image in Accra.
struct ImageFields {
    qint64 conditions = 1;
    bool abiotic = false;
    bool diseased = false;
    bool pest = false;
    double latitude = 5.6557387;
    double longitude = -0.1582376;
    QString date = QStringLiteral("NA");
};

// An abiotic image with a capture date, as the cloud tests store them.
inline ImageFields cloudImageFields() {
    ImageFields fields;
    fields.abiotic = true;
    fields.latitude = 5.6;
    fields.longitude = -0.2;
    fields.date = QStringLiteral("2024:03:01 10:00:00");
    return fields;
}

inline ScanImageItem scanImageItem(qint64 historyId, const QByteArray& bytes,
                                   const ImageFields& fields = {}) {
    ScanImageItem item;
    item.historyId = historyId;
    item.imageBytes = bytes;
    item.latCoordinates = fields.latitude;
    item.longCoordinates = fields.longitude;
    item.conditionsCount = fields.conditions;
    item.isAbiotic = fields.abiotic;
    item.isDiseased = fields.diseased;
    item.isPest = fields.pest;
    item.imageDate = fields.date;
    return item;
}

} // namespace support
