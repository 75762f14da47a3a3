/*
 * Builds the AI service's environment by copying the application's and taking out the names that
 * isWithheld() picks. aiServiceVariables() is the list of exceptions to its prefixes.
 */
#include "services/ai_service_environment.h"

namespace {

// Environment names compare without case on Windows only.
#if defined(Q_OS_WIN)
constexpr Qt::CaseSensitivity kNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kNameCase = Qt::CaseSensitive;
#endif

// VERDALIS_SYNC_MAX_REQUESTS is withheld, VERDALIS_AI_MODEL is kept as a listed exception, and
// PATH is kept because no prefix fits.
bool isWithheld(const QString& name) {
    for (const char* prefix : {"VERDALIS_", "FIREBASE_", "FIRESTORE_"}) {
        if (name.startsWith(QLatin1String(prefix), kNameCase)) {
            return !aiServiceVariables().contains(name, kNameCase);
        }
    }
    return false;
}

} // namespace

// A new service setting under one of the withheld prefixes must be added here, or the child never
// gets it.
QStringList aiServiceVariables() {
    return {QStringLiteral("VERDALIS_AI_CONFIG"),       QStringLiteral("VERDALIS_AI_OUTPUT_DIR"),
            QStringLiteral("VERDALIS_AI_MODEL"),        QStringLiteral("VERDALIS_AI_CLASSES"),
            QStringLiteral("VERDALIS_AI_MODEL_FORMAT"), QStringLiteral("VERDALIS_AI_INPUT_SIZE"),
            QStringLiteral("VERDALIS_AI_CONFIDENCE"),   QStringLiteral("VERDALIS_AI_IOU")};
}

QProcessEnvironment aiServiceEnvironment(const QProcessEnvironment& application, int port) {
    // Names are removed from this copy while the loop goes over the application's own.
    QProcessEnvironment environment = application;
    for (const QString& name : application.keys()) {
        if (isWithheld(name)) {
            environment.remove(name);
        }
    }
    // Flask takes its port from here; the default address gives Flask's own default, 5000.
    environment.insert(QStringLiteral("FLASK_RUN_PORT"), QString::number(port));
    return environment;
}
