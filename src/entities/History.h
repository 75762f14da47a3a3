#pragma once

#include <QDateTime>
#include <QString>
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

    bool operator==(const History&) const = default;
};
