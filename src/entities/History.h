#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

// One diagnosis run (a scan).
struct History {
    std::optional<qint64> id;
    QString scanName;
    QDateTime timestamp;
    bool isSynced = false;
    qint64 totalConditionsCount = 0;
    qint64 totalAbiotic = 0;
    qint64 totalDiseased = 0;
    qint64 totalPest = 0;

    History() = default;
    History(const QString& scanName, qint64 totalConditionsCount, qint64 totalAbiotic, qint64 totalDiseased,
            qint64 totalPest)
        : scanName(scanName), timestamp(QDateTime::currentDateTime()),
          totalConditionsCount(totalConditionsCount), totalAbiotic(totalAbiotic),
          totalDiseased(totalDiseased), totalPest(totalPest) {}

    // The cloud form (integers as qint64, reals as double, so that each keeps its type): "id" (null until
    // saved), "scanName", "timestamp" as date-time text, "totalConditions", "totalAbiotic", "totalDiseased",
    // "totalPest".
    QVariantMap toJson() const;
    // Needs "scanName" text of at most maxScanNameLength characters and "timestamp" date-time text;
    // missing totals read 0, given ones lie in 0 … 10^6, and the id, when there is one, in 1 … 2^53 - 1
    // (AppError Format otherwise). The record comes back synced, under the form's id.
    static History fromJson(const QVariantMap& map);

    static constexpr qsizetype maxScanNameLength = 1000;

    bool operator==(const History&) const = default;
};
