/*
 * Converts image records with their detections to the cloud's variant maps and back. Writing takes
 * the map of Image::toJson and adds the detections; reading checks the image's own fields first,
 * then the id, the scan's timestamp and the detections, and stops at the first bad member with an
 * AppError. The file's bytes play no part here: an image read this way has an empty scanImage,
 * which Image::readCloudForm fills afterwards.
 */
#include "entities/CloudImageForm.h"

#include "Utils/AppError.h"
#include "entities/CloudFormFields.h"
#include "entities/DateTimeText.h"

#include <QVariantList>
#include <limits>

const QString CloudImageForm::detectionsKey = QStringLiteral("detections");
const QString CloudImageForm::historyTimestampKey = QStringLiteral("historyTimestamp");

namespace {

const QString nameKey = QStringLiteral("name");
const QString confidenceKey = QStringLiteral("confidence");
const QString boxKey = QStringLiteral("box");
const QString elementKey = QStringLiteral("element");

// Declared noreturn, so code after a failed check can rely on the check, as read() does when it
// uses its timestamp.
[[noreturn]] void notA(const QString& key, const QString& what) {
    throw AppError(AppError::Kind::Format,
                   QStringLiteral("The cloud form's \"%1\" is not %2").arg(key, what));
}

// The exact type is tested before toMap(), which would turn an unrelated value into an empty map
// and so hide the real fault behind missing members. For a member of the detections list the key
// is that of the list, so the error does not tell which member failed.
QVariantMap mapOf(const QVariant& value, const QString& key) {
    if (value.typeId() != QMetaType::QVariantMap) {
        notA(key, QStringLiteral("a map"));
    }
    return value.toMap();
}

// boundedRealOr() would replace a null by its fallback, so null is refused first and the 0.0 is
// never returned. The largest double as limit lets every finite number through and leaves out NaN
// and the infinities.
double finiteReal(const QVariantMap& map, const QString& key) {
    if (cloud_form::isNull(map.value(key))) {
        notA(key, QStringLiteral("a number"));
    }
    return cloud_form::boundedRealOr(map, key, std::numeric_limits<double>::max(), 0.0);
}

Detection detectionFrom(const QVariantMap& form) {
    Detection detection;
    detection.name = cloud_form::requiredText(form, nameKey);
    // A null confidence stays unset, which is not the same as a confidence of 0.0.
    if (!cloud_form::isNull(form.value(confidenceKey))) {
        detection.confidence = finiteReal(form, confidenceKey);
    }
    if (!cloud_form::isNull(form.value(boxKey))) {
        // A box that is given needs all four members: {"x": 1, "y": 2, "width": 3} fails on
        // "height" and yields no partial rectangle.
        const QVariantMap box = mapOf(form.value(boxKey), boxKey);
        detection.box =
            QRectF(finiteReal(box, QStringLiteral("x")), finiteReal(box, QStringLiteral("y")),
                   finiteReal(box, QStringLiteral("width")), finiteReal(box, QStringLiteral("height")));
    }
    detection.element = cloud_form::optionalText(form, elementKey).value_or(QString());
    return detection;
}

} // namespace

Image CloudImageForm::readImage(const QVariantMap& map) {
    Image image;
    image.historyId = cloud_form::requiredId(map, QStringLiteral("historyId"));
    image.latCoordinates = cloud_form::boundedRealOr(map, QStringLiteral("latCoordinates"), 90.0, 0.0);
    image.longCoordinates = cloud_form::boundedRealOr(map, QStringLiteral("longCoordinates"), 180.0, 0.0);
    image.conditionsCount = cloud_form::countOr(map, QStringLiteral("conditionsCount"), 0);
    image.isAbiotic = cloud_form::boolOr(map, QStringLiteral("isAbiotic"), false);
    image.isDiseased = cloud_form::boolOr(map, QStringLiteral("isDiseased"), false);
    image.isPest = cloud_form::boolOr(map, QStringLiteral("isPest"), false);
    // Only null becomes "NA"; an empty text in the form stays empty.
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
    // The url is set even when the form has none, then to the empty text. Image::readCloudForm
    // dereferences it without a test and depends on this.
    image.url = cloud_form::optionalText(map, QStringLiteral("url")).value_or(QString());
    image.isSynced = true;
    return image;
}

QVariantMap CloudImageForm::write(const Image& image, const QList<Detection>& detections) {
    QVariantMap form = image.toJson();
    QVariantList list;
    for (const Detection& detection : detections) {
        QVariantMap member{{nameKey, detection.name}};
        if (detection.confidence) {
            member.insert(confidenceKey, *detection.confidence);
        }
        if (detection.box) {
            member.insert(boxKey, QVariantMap{{QStringLiteral("x"), detection.box->x()},
                                              {QStringLiteral("y"), detection.box->y()},
                                              {QStringLiteral("width"), detection.box->width()},
                                              {QStringLiteral("height"), detection.box->height()}});
        }
        if (!detection.element.isEmpty()) {
            member.insert(elementKey, detection.element);
        }
        list.append(member);
    }
    // Inserted even when empty, so that read() can tell the two cases apart: an empty list comes
    // back as a set but empty list of detections, a missing key as no value.
    form.insert(detectionsKey, list);
    return form;
}

CloudImageForm CloudImageForm::read(const QVariantMap& fields) {
    CloudImageForm form{readImage(fields), std::nullopt, std::nullopt};
    // The result is dropped because readImage() has already stored the id; the call is there to
    // refuse a null one, which readImage() lets pass.
    cloud_form::requiredId(fields, QStringLiteral("id"));
    if (const std::optional<QString> text = cloud_form::optionalText(fields, historyTimestampKey)) {
        const std::optional<QDateTime> timestamp = date_time_text::toDateTime(*text);
        if (!timestamp) {
            notA(historyTimestampKey, QStringLiteral("a date-time"));
        }
        form.historyTimestamp = timestamp->toMSecsSinceEpoch();
    }
    const QVariant detections = fields.value(detectionsKey);
    if (cloud_form::isNull(detections)) {
        return form;
    }
    if (detections.typeId() != QMetaType::QVariantList) {
        notA(detectionsKey, QStringLiteral("a list"));
    }
    const QVariantList list = detections.toList();
    // Tested before reserve(), so an oversized list is refused before room for its detections is
    // set aside.
    if (list.size() > cloud_form::maxCount) {
        notA(detectionsKey, QStringLiteral("a list of at most %1").arg(cloud_form::maxCount));
    }
    QList<Detection> read;
    read.reserve(list.size());
    // One bad member throws out of the loop, so a caller never gets a shortened list.
    for (const QVariant& member : list) {
        read.append(detectionFrom(mapOf(member, detectionsKey)));
    }
    form.detections = std::move(read);
    return form;
}
