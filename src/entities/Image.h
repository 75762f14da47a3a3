#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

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

    // The cloud form, without the bytes or isSynced; "url" is null while absent.
    QVariantMap toJson() const;
    // Reads the fields as CloudImageForm::read does, then fetches the bytes from "url" (the placeholder
    // image when there is none or the download fails). A form without "imageDate" reads "NA".
    static QCoro::Task<Image> fromJson(QVariantMap map);
    // The same, fetching the bytes with `download` in place of downloadImage.
    static QCoro::Task<Image> fromJson(QVariantMap map,
                                       std::function<QCoro::Task<QByteArray>(QString)> download);
    struct CloudRead;
    // Reads the fields first (nothing is fetched for a form that fails, see CloudImageForm::read), then
    // fetches the bytes from a non-empty "url" with `download`. Its HttpError is a fetch that failed for now;
    // any other AppError one whose address or answer was refused.
    static QCoro::Task<CloudRead> readCloudForm(QVariantMap map,
                                                std::function<QCoro::Task<QByteArray>(QString)> download);

    bool operator==(const Image&) const = default;
};

struct Image::CloudRead {
    Image image;
    // The placeholder stands in for the file (no address yet, or the fetch failed): a later download
    // fetches it again once there is an address.
    bool bytesStandIn = false;
    // The address or what it answered was refused: a failed download.
    bool fetchRefused = false;
};
