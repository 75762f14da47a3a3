/*
 * Reads the health answer in two steps: first whether the service is ready, then which classes it
 * names.
 */
#include "services/ai_service_health.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

ServiceHealth parseHealthAnswer(const QString& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    const QJsonObject answer = document.object();
    ServiceHealth health;
    // A body that is no JSON object gives an empty answer and so not ready; "ok" in small letters
    // does not count either.
    health.ready = document.isObject() && answer.value(QLatin1String("status")) == QLatin1String("OK");
    const QJsonValue classes = answer.value(QLatin1String("classes"));
    if (!health.ready || !classes.isArray()) {
        return health;
    }
    QStringList names;
    for (const QJsonValue& name : classes.toArray()) {
        if (!name.isString()) {
            return health; // not a list of names: nothing is claimed, as without the member
        }
        names.append(name.toString());
    }
    // An empty list also gets here, so classes is then set, unlike when the member is missing.
    health.classes = CheckedClasses::fromNames(names);
    return health;
}
