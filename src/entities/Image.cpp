/*
 * Writes an image record as its cloud map and builds an image, bytes included, from such a map.
 * Both fromJson() overloads end in readCloudForm(), which checks the fields, fetches the file and
 * falls back to the placeholder image when it gets none.
 */
#include "entities/Image.h"

#include "Utils/AppError.h"
#include "Utils/images.h"
#include "entities/CloudImageForm.h"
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
    // The flags are dropped here, so a caller that must tell the placeholder from the real file
    // needs readCloudForm().
    co_return read.image;
}

// The parameters are taken by value because the coroutine may suspend during the download, when
// references to a caller's objects could dangle.
QCoro::Task<Image::CloudRead> Image::readCloudForm(QVariantMap map,
                                                   std::function<QCoro::Task<QByteArray>(QString)> download) {
    // Nothing is fetched for a form that cannot be read.
    CloudRead read{CloudImageForm::readImage(map)};
    const QString url = *read.image.url;
    bool downloaded = false;
    if (!url.isEmpty()) {
        // HttpError has to be caught before AppError, or a passing failure would be marked as
        // refused. Any other exception goes on to the awaiting caller.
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
    // Covers an empty url and both kinds of failure; only a refusal has also set fetchRefused. An
    // empty answer that arrives without an error counts as downloaded.
    if (!downloaded) {
        read.image.scanImage = placeholderImage();
        read.bytesStandIn = true;
    }
    co_return read;
}
