#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// One diagnosed image of a scan; scanImage holds the whole annotated file.
struct Image {
    std::optional<qint64> id;
    qint64 historyId = 0;
    QByteArray scanImage;
    double latCoordinates = 0.0;
    double longCoordinates = 0.0;
    QDateTime timestamp;
    std::optional<QString> url;
    QString imageDate;
    bool isSynced = false;
    qint64 conditionsCount = 0;
    bool isAbiotic = false;
    bool isDiseased = false;
    bool isPest = false;

    Image() = default;
    Image(qint64 conditionsCount, qint64 historyId, const QString& imageDate, bool isAbiotic, bool isDiseased,
          bool isPest, double latCoordinates, double longCoordinates, const QByteArray& scanImage)
        : historyId(historyId), scanImage(scanImage), latCoordinates(latCoordinates),
          longCoordinates(longCoordinates), timestamp(QDateTime::currentDateTime()), imageDate(imageDate),
          conditionsCount(conditionsCount), isAbiotic(isAbiotic), isDiseased(isDiseased), isPest(isPest) {}

    bool operator==(const Image&) const = default;
};
