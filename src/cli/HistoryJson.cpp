#include "cli/HistoryJson.h"

#include <QJsonArray>
#include <QJsonDocument>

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
