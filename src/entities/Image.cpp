#include "entities/Image.h"

#include "Utils/AppError.h"
#include "Utils/images.h"
#include "entities/CloudFormFields.h"
#include "entities/DateTimeText.h"
#include "services/HttpError.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcImageForm, "verdalis.entities.image")

QVariantMap Image::toJson() const {
    QVariantMap map;
    map.insert(QStringLiteral("id"), id ? QVariant(*id) : QVariant::fromValue(nullptr));
    map.insert(QStringLiteral("historyId"), historyId);
    map.insert(QStringLiteral("latCoordinates"), latCoordinates);
    map.insert(QStringLiteral("longCoordinates"), longCoordinates);
    map.insert(QStringLiteral("timestamp"), date_time_text::fromDateTime(timestamp));
    map.insert(QStringLiteral("conditionsCount"), conditionsCount);
    map.insert(QStringLiteral("isAbiotic"), isAbiotic);
    map.insert(QStringLiteral("isDiseased"), isDiseased);
    map.insert(QStringLiteral("isPest"), isPest);
    map.insert(QStringLiteral("url"), url ? QVariant(*url) : QVariant::fromValue(nullptr));
    map.insert(QStringLiteral("imageDate"), imageDate);
    return map;
}

QCoro::Task<Image> Image::fromJson(QVariantMap map) {
    return fromJson(std::move(map), [](QString url) { return downloadImage(std::move(url)); });
}

QCoro::Task<Image> Image::fromJson(QVariantMap map,
                                   std::function<QCoro::Task<QByteArray>(QString)> download) {
    QCoro::Task<CloudRead> reading = readCloudForm(std::move(map), std::move(download));
    const CloudRead read = co_await reading;
    co_return read.image;
}

Image Image::fromCloudFields(const QVariantMap& map) {
    Image image;
    image.historyId = cloud_form::requiredId(map, QStringLiteral("historyId"));
    image.latCoordinates = cloud_form::boundedRealOr(map, QStringLiteral("latCoordinates"), 90.0, 0.0);
    image.longCoordinates = cloud_form::boundedRealOr(map, QStringLiteral("longCoordinates"), 180.0, 0.0);
    image.conditionsCount = cloud_form::countOr(map, QStringLiteral("conditionsCount"), 0);
    image.isAbiotic = cloud_form::boolOr(map, QStringLiteral("isAbiotic"), false);
    image.isDiseased = cloud_form::boolOr(map, QStringLiteral("isDiseased"), false);
    image.isPest = cloud_form::boolOr(map, QStringLiteral("isPest"), false);
    image.imageDate =
        cloud_form::optionalText(map, QStringLiteral("imageDate")).value_or(QStringLiteral("NA"));
    image.id = cloud_form::optionalId(map, QStringLiteral("id"));
    const std::optional<QDateTime> timestamp =
        date_time_text::toDateTime(cloud_form::requiredText(map, QStringLiteral("timestamp")));
    if (!timestamp) {
        throw AppError(AppError::Kind::Format,
                       QStringLiteral("The cloud form's \"timestamp\" is not a date-time"));
    }
    image.timestamp = *timestamp;
    image.url = cloud_form::optionalText(map, QStringLiteral("url")).value_or(QString());
    image.isSynced = true;
    return image;
}

QCoro::Task<Image::CloudRead> Image::readCloudForm(QVariantMap map,
                                                   std::function<QCoro::Task<QByteArray>(QString)> download) {
    // Nothing is fetched for a form that cannot be read.
    CloudRead read{fromCloudFields(map)};
    const QString url = *read.image.url;
    bool downloaded = false;
    if (!url.isEmpty()) {
        try {
            QCoro::Task<QByteArray> downloading = download(url);
            read.image.scanImage = co_await downloading;
            downloaded = true;
        } catch (const HttpError& error) {
            qCInfo(lcImageForm) << "the image could not be downloaded; the placeholder stands in:"
                                << error.what();
        } catch (const AppError& error) {
            qCInfo(lcImageForm) << "the image's address or answer was refused; the placeholder stands in:"
                                << error.what();
            read.fetchRefused = true;
        }
    }
    if (!downloaded) {
        read.image.scanImage = placeholderImage();
        read.bytesStandIn = true;
    }
    co_return read;
}
