#include "services/FirebaseSettings.h"

#include "Utils/map_tile_settings.h"

#include <QSettings>

namespace {

QString emulatorHost(const char* variable) {
    QString host = qEnvironmentVariable(variable).trimmed();
    // The variable is "host:port"; tolerate a scheme written in front of it.
    if (host.startsWith(QStringLiteral("http://"))) {
        host = host.mid(7);
    }
    while (host.endsWith(QLatin1Char('/'))) {
        host.chop(1);
    }
    return host;
}

void readSetting(QString& target, const QSettings& file, const char* key, const char* environmentVariable) {
    const QString fileValue = file.value(QLatin1String(key)).toString().trimmed();
    if (!fileValue.isEmpty()) {
        target = fileValue;
    }
    if (qEnvironmentVariableIsSet(environmentVariable)) {
        target = qEnvironmentVariable(environmentVariable).trimmed();
    }
}

} // namespace

FirebaseSettings FirebaseSettings::load() {
    FirebaseSettings settings;
    // The map settings and these share the application's one settings file.
    const QSettings file(MapTileSettings::settingsFilePath(), QSettings::IniFormat);
    readSetting(settings.webApiKey, file, "firebase/webApiKey", "VERDALIS_FIREBASE_API_KEY");
    readSetting(settings.projectId, file, "firebase/projectId", "VERDALIS_FIREBASE_PROJECT_ID");
    settings.authEmulatorHost = emulatorHost("FIREBASE_AUTH_EMULATOR_HOST");
    settings.firestoreEmulatorHost = emulatorHost("FIRESTORE_EMULATOR_HOST");
    return settings;
}

QString FirebaseSettings::effectiveApiKey() const {
    if (webApiKey.isEmpty() && !authEmulatorHost.isEmpty()) {
        return QStringLiteral("emulator-api-key");
    }
    return webApiKey;
}

QString FirebaseSettings::effectiveProjectId() const {
    if (projectId.isEmpty() && usesEmulators()) {
        return QStringLiteral("demo-verdalis");
    }
    return projectId;
}

QUrl FirebaseSettings::identityToolkitBase() const {
    return QUrl(authEmulatorHost.isEmpty()
                    ? QStringLiteral("https://identitytoolkit.googleapis.com/v1")
                    : QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1").arg(authEmulatorHost));
}

QUrl FirebaseSettings::secureTokenBase() const {
    return QUrl(authEmulatorHost.isEmpty()
                    ? QStringLiteral("https://securetoken.googleapis.com/v1")
                    : QStringLiteral("http://%1/securetoken.googleapis.com/v1").arg(authEmulatorHost));
}

QUrl FirebaseSettings::firestoreBase() const {
    return QUrl(firestoreEmulatorHost.isEmpty() ? QStringLiteral("https://firestore.googleapis.com/v1")
                                                : QStringLiteral("http://%1/v1").arg(firestoreEmulatorHost));
}
