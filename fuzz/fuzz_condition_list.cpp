// Fuzzes the element-by-element reading of an AI service's condition list against Qt's parse of the
// whole text: both must take the same texts, and count the same names. A crash, a sanitizer report or
// any difference is a finding.

#include "Utils/AppError.h"
#include "Utils/condition_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonDocument whole = QJsonDocument::fromJson(text);
    bool wholeTakes = whole.isArray();
    qint64 disease = 0;
    for (const QJsonValue& element : whole.array()) {
        wholeTakes = wholeTakes && element.isObject();
        disease += element.toObject().value(QLatin1String("name")) == QLatin1String("disease") ? 1 : 0;
    }
    try {
        const ConditionList read = readConditionList(text, 3);
        if (!wholeTakes || read.counts.value(QStringLiteral("conditionsCount")) != whole.array().size() ||
            read.counts.value(QStringLiteral("diseasedCount")) != disease || read.detections.size() > 3) {
            std::abort();
        }
    } catch (const AppError&) {
        if (wholeTakes) {
            std::abort();
        }
    }
    return 0;
}
