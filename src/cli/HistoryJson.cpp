#include "cli/HistoryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray isoLocal(const QDateTime& timestamp) {
    // Milliseconds always; further microsecond digits would follow when not zero, and QDateTime has none.
    return timestamp.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8();
}

} // namespace

QByteArray historyJsonLine(const History& history) {
    QByteArray line = "{\"id\":";
    line += history.id ? QByteArray::number(*history.id) : QByteArray("null");
    line += ",\"scanName\":" + jsonString(history.scanName);
    line += ",\"timestamp\":" + jsonString(QString::fromUtf8(isoLocal(history.timestamp)));
    line += ",\"totalConditions\":" + QByteArray::number(history.totalConditionsCount);
    line += ",\"totalAbiotic\":" + QByteArray::number(history.totalAbiotic);
    line += ",\"totalDiseased\":" + QByteArray::number(history.totalDiseased);
    line += ",\"totalPest\":" + QByteArray::number(history.totalPest);
    line += "}";
    return line;
}

namespace {

QByteArray jsonNumber(double value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray detectionJson(const Detection& detection) {
    QByteArray json = "{\"name\":" + jsonString(detection.name);
    if (detection.confidence) {
        json += ",\"confidence\":" + jsonNumber(*detection.confidence);
    }
    if (const std::optional<QRectF>& box = detection.box) {
        json += ",\"box\":{\"x\":" + jsonNumber(box->x()) + ",\"y\":" + jsonNumber(box->y()) +
                ",\"width\":" + jsonNumber(box->width()) + ",\"height\":" + jsonNumber(box->height()) + "}";
    }
    if (!detection.element.isEmpty()) {
        const QJsonDocument element = QJsonDocument::fromJson(detection.element.toUtf8());
        json += ",\"element\":" +
                (element.isObject() ? element.toJson(QJsonDocument::Compact) : jsonString(detection.element));
    }
    return json + "}";
}

QByteArray historyJsonLine(const History& history, const HistoryJsonExtras& extras) {
    QByteArray line = historyJsonLine(history);
    line.chop(1);
    QByteArrayList checked;
    for (const QString& name : extras.checked.names()) {
        checked.append(jsonString(name));
    }
    line += ",\"checked\":[" + checked.join(',') + "]";
    if (extras.skipped) {
        QByteArrayList skipped;
        for (const SkippedImage& image : *extras.skipped) {
            skipped.append("{\"path\":" + jsonString(image.path) + ",\"reason\":" + jsonString(image.reason) +
                           "}");
        }
        line += ",\"skipped\":[" + skipped.join(',') + "]";
    }
    if (extras.images) {
        QByteArrayList images;
        for (const auto& [id, detections] : *extras.images) {
            QByteArrayList each;
            for (const Detection& detection : detections) {
                each.append(detectionJson(detection));
            }
            images.append("{\"id\":" + QByteArray::number(id) + ",\"detections\":[" + each.join(',') + "]}");
        }
        line += ",\"images\":[" + images.join(',') + "]";
    }
    return line + "}";
}
