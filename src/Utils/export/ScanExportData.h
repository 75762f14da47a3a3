#pragma once

#include "entities/CheckedClasses.h"
#include "entities/Detection.h"
#include "entities/History.h"
#include "entities/Image.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

// One named value of an exported image, in the order the files list them.
struct ExportProperty {
    QString name;
    QVariant value; // a string, an integer, a real, a bool, or null
};

// What an export says about one image. Later findings (the kept detections, for example) go into
// extraProperties, which every format writes after the fixed ones.
struct ScanExportRow {
    qint64 imageId = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    QString imageDate; // as stored: "YYYY:MM:DD HH:MM:SS", "NA" or ""
    qint64 conditionsCount = 0;
    bool isAbiotic = false;
    bool isDiseased = false;
    bool isPest = false;
    QList<ExportProperty> extraProperties;

    static ScanExportRow fromImage(const Image& image);
};

// The scan and its images, in the store's order.
struct ScanExportData {
    qint64 scanId = 0;
    QString scanName;
    QDateTime timestamp;
    qint64 totalConditionsCount = 0;
    qint64 totalAbiotic = 0;
    qint64 totalDiseased = 0;
    qint64 totalPest = 0;
    // The classes the scan's AI service could detect: a 0 of another is no finding.
    CheckedClasses checked;
    QList<ScanExportRow> rows;

    // Every row gains a "detections" property: the image's kept detections, an empty list where
    // there are none (images stored before detections were kept).
    static ScanExportData fromScan(const History& history, const QList<Image>& images,
                                   const QMap<qint64, QList<Detection>>& detections = {});
};

// The condition an image is marked by, the most serious first: a disease spreads from tree to tree,
// a pest moves and breeds, abiotic stress stays where its cause is.
enum class WorstCondition { Disease, Pest, Abiotic, None };

WorstCondition worstCondition(const ScanExportRow& row);
// "disease", "pest", "abiotic" or "none": the KML style ids and the legend's keys.
QString worstConditionKey(WorstCondition condition);
// "Disease", "Insect pest", "Abiotic stress", "No condition".
QString worstConditionLabel(WorstCondition condition);
// The conditions an image has, as a reader sees them ("Abiotic, Disease"), or "None".
QString conditionNames(const ScanExportRow& row);

// The colour that marks the condition in the files and the report's table.
QColor worstConditionColor(WorstCondition condition);

// The stored capture date as ISO 8601 local time ("2023-07-04T15:05:09"), or "" when unknown.
QString captureDateIso(const QString& imageDate);

// Every property of a row but its position, the fixed ones first: scanId, scanName, imageId,
// captureDate (null when unknown), conditionsCount, isAbiotic, isDiseased, isPest.
QList<ExportProperty> exportProperties(const ScanExportData& scan, const ScanExportRow& row);

// A detection as the files write it: name, confidence and box {x, y, width, height} where known, and
// the element's own JSON ("element") where it said more.
QVariantMap detectionValue(const Detection& detection);
// The row's detections as a reader skims them: "insect 0.91, disease 0.55"; "" when there are none.
QString detectionSummary(const ScanExportRow& row);
