/*
 * Turns JSON condition elements into Detection values. detectionFromElement() reads name,
 * confidence and box where their form is right and notes each member it used; if the element has
 * more members than that, its whole JSON is kept too. A malformed member is therefore no error,
 * but an element that is not an object makes detectionsFromConditions() throw, with no partial
 * list returned.
 */
#include "Utils/condition_elements.h"

#include "Utils/AppError.h"

#include <QJsonDocument>
#include <QSet>
#include <cmath>

namespace {

// A missing member reads as undefined and a number in quotes as a string, so both give nothing
// here.
std::optional<double> finiteNumber(const QJsonValue& value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

// The callers have checked x already. A missing value or a negative side gives no box, while a
// side of 0 is accepted.
std::optional<QRectF> boxOf(double x, std::optional<double> y, std::optional<double> width,
                            std::optional<double> height) {
    if (!y || !width || !height || *width < 0 || *height < 0) {
        return std::nullopt;
    }
    return QRectF(x, *y, *width, *height);
}

std::optional<QRectF> boxFrom(const QJsonValue& value) {
    const QJsonObject box = value.toObject();
    // Exactly four members, because a fifth would be lost: the element would count the box as
    // fully read.
    if (!value.isObject() || box.size() != 4) {
        return std::nullopt;
    }
    const std::optional<double> x = finiteNumber(box.value(QLatin1String("x")));
    return x ? boxOf(*x, finiteNumber(box.value(QLatin1String("y"))),
                     finiteNumber(box.value(QLatin1String("width"))),
                     finiteNumber(box.value(QLatin1String("height"))))
             : std::nullopt;
}

std::optional<QRectF> bboxFrom(const QJsonValue& value) {
    const QJsonArray bbox = value.toArray();
    if (!value.isArray() || bbox.size() != 4) {
        return std::nullopt;
    }
    const std::optional<double> x = finiteNumber(bbox.at(0));
    return x ? boxOf(*x, finiteNumber(bbox.at(1)), finiteNumber(bbox.at(2)), finiteNumber(bbox.at(3)))
             : std::nullopt;
}

} // namespace

Detection detectionFromElement(const QJsonObject& element) {
    Detection detection;
    QSet<QString> taken;
    if (element.value(QLatin1String("name")).isString()) {
        detection.name = element.value(QLatin1String("name")).toString();
        taken.insert(QStringLiteral("name"));
    }
    // The first usable one wins. With confidence 0.8 and score 0.5 the result is 0.8, and the
    // untaken score makes the whole JSON be kept.
    for (const QLatin1String key : {QLatin1String("confidence"), QLatin1String("score")}) {
        if (const std::optional<double> confidence = finiteNumber(element.value(key))) {
            detection.confidence = confidence;
            taken.insert(key);
            break;
        }
    }
    if (std::optional<QRectF> box = boxFrom(element.value(QLatin1String("box")))) {
        detection.box = box;
        taken.insert(QStringLiteral("box"));
    } else if (std::optional<QRectF> bbox = bboxFrom(element.value(QLatin1String("bbox")))) {
        detection.box = bbox;
        taken.insert(QStringLiteral("bbox"));
    }
    if (element.size() > taken.size()) {
        detection.element = QString::fromUtf8(QJsonDocument(element).toJson(QJsonDocument::Compact));
    }
    return detection;
}

QList<Detection> detectionsFromConditions(const QJsonArray& conditions) {
    QList<Detection> detections;
    detections.reserve(conditions.size());
    for (const QJsonValue& condition : conditions) {
        if (!condition.isObject()) {
            throw AppError(AppError::Kind::Format, QStringLiteral("A condition is not an object"));
        }
        detections.append(detectionFromElement(condition.toObject()));
    }
    return detections;
}
