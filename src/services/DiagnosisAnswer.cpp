#include "services/DiagnosisAnswer.h"

#include "Utils/AppError.h"

#include <QJsonDocument>
#include <QJsonObject>

DiagnosisAnswer DiagnosisAnswer::read(QString answer, qsizetype keptDetections) {
    DiagnosisAnswer read;
    QByteArray list;
    {
        // Each form of the text is let go as soon as the next one is made, so that one at most is held
        // beside the next: the answer, its UTF-8, the parsed object (which every value taken of it
        // holds), the list's text.
        QByteArray utf8 = answer.toUtf8();
        answer = QString();
        const QJsonObject object = QJsonDocument::fromJson(utf8).object();
        utf8 = QByteArray();
        const QJsonValue annotatedPath = object.value(QLatin1String("imagePath"));
        const QJsonValue error = object.value(QLatin1String("error"));
        const QJsonValue conditionsText = object.value(QLatin1String("conditions"));
        read.m_annotatedPath = annotatedPath.toString();
        if (error.isString()) {
            read.m_serviceError = error.toString();
        }
        if (!conditionsText.isString() || !annotatedPath.isString()) {
            read.m_problem = QStringLiteral("the AI service's answer is not a diagnosis");
            return read;
        }
        list = conditionsText.toString().toUtf8();
    }
    try {
        read.m_conditions = readConditionList(list, keptDetections);
    } catch (const AppError& failure) {
        read.m_problem = failure.message();
    }
    return read;
}
