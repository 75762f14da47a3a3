#include "entities/Image.h"

#include "Utils/AppError.h"
#include "Utils/images.h"
#include "entities/CloudFormFields.h"
#include "entities/DateTimeText.h"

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

QCoro::Task<Image::CloudRead> Image::readCloudForm(QVariantMap map,
                                                   std::function<QCoro::Task<QByteArray>(QString)> download) {
    QByteArray bytes;
    bool downloaded = false;
    bool fetchFailed = false;
    const QVariant urlValue = map.value(QStringLiteral("url"));
    if (urlValue.typeId() == QMetaType::QString) {
        try {
            QCoro::Task<QByteArray> downloading = download(urlValue.toString());
            bytes = co_await downloading;
            downloaded = true;
        } catch (const std::exception& error) {
            qCInfo(lcImageForm) << "the image could not be downloaded; the placeholder stands in:"
                                << error.what();
            // An empty address names nothing to fetch later either.
            fetchFailed = !urlValue.toString().isEmpty();
        }
    }
    if (!downloaded) {
        bytes = placeholderImage();
    }

    Image image;
    image.scanImage = bytes;
    image.historyId = cloud_form::requiredInteger(map, QStringLiteral("historyId"));
    image.latCoordinates = cloud_form::realOr(map, QStringLiteral("latCoordinates"), 0.0);
    image.longCoordinates = cloud_form::realOr(map, QStringLiteral("longCoordinates"), 0.0);
    image.conditionsCount = cloud_form::integerOr(map, QStringLiteral("conditionsCount"), 0);
    image.isAbiotic = cloud_form::boolOr(map, QStringLiteral("isAbiotic"), false);
    image.isDiseased = cloud_form::boolOr(map, QStringLiteral("isDiseased"), false);
    image.isPest = cloud_form::boolOr(map, QStringLiteral("isPest"), false);
    image.imageDate =
        cloud_form::optionalText(map, QStringLiteral("imageDate")).value_or(QStringLiteral("NA"));
    image.id = cloud_form::optionalInteger(map, QStringLiteral("id"));
    const std::optional<QDateTime> timestamp =
        date_time_text::toDateTime(cloud_form::requiredText(map, QStringLiteral("timestamp")));
    if (!timestamp) {
        throw AppError(AppError::Kind::Format,
                       QStringLiteral("The cloud form's \"timestamp\" is not a date-time"));
    }
    image.timestamp = *timestamp;
    image.url = cloud_form::optionalText(map, QStringLiteral("url")).value_or(QString());
    image.isSynced = true;
    co_return CloudRead{image, fetchFailed};
}
