#pragma once

#include "Utils/exif_tags.h"
#include "entities/History.h"

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The sum of totalConditionsCount over the scans; 0 for an absent list.
qint64 getTotalCropStressFromHistory(const std::optional<QList<History>>& historyList);

// Empty, or the one member "date": the text of "Image DateTime", else of the EXIF sub-IFD's
// "DateTimeOriginal", else of its "DateTimeDigitized", unchanged.
using ImageDate = QMap<QString, QString>;
// Empty, or the two members "lat" and "long" in decimal degrees, north and east positive.
using ImagePosition = QMap<QString, double>;
// Exactly "conditionsCount", "abioticCount", "diseasedCount" and "pestCount".
using ConditionCounts = QMap<QString, qint64>;

// Both read only the file's header, on the thread pool. A file that cannot be read fails (AppError, Io).
// GPS tags that hold no position fail with AppError of kind Format, its text starting "unreadable GPS
// position": fewer than three values, a zero denominator in any of them, or a latitude beyond 90 or a
// longitude beyond 180 degrees.
QCoro::Task<ImageDate> getDateOfImage(const QString& path);
QCoro::Task<ImagePosition> getCoordinatesOfImage(const QString& path);

// The conversions behind the two readers, over tags already read.
ImageDate dateFromExifTags(const ExifTagMap& tags);
ImagePosition positionFromExifTags(const ExifTagMap& tags);

// degrees + minutes / 60 + seconds / 3600, negated for exactly "S" (latitude) or "W" (longitude).
double getLatitude(double degrees, double minutes, double seconds, const QString& reference);
double getLongitude(double degrees, double minutes, double seconds, const QString& reference);

// Counts one image's condition list; an element that is not an object fails (AppError).
ConditionCounts getConditionCounts(const QJsonArray& conditions);
ConditionCounts getTotalConditionCounts(const QList<ConditionCounts>& counts);
