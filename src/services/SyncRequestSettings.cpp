#include "services/SyncRequestSettings.h"

#include "Utils/map_tile_settings.h"

#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcSyncSettings, "verdalis.sync.settings", QtInfoMsg)

namespace {

// Keeps target when the setting is absent or not a whole number from minimum on.
void readNumber(int& target, const QSettings& file, const char* key, const char* environmentVariable,
                int minimum) {
    QString text;
    MapTileSettings::readSetting(text, file, key, environmentVariable);
    if (text.isEmpty()) {
        return;
    }
    bool isNumber = false;
    const int value = text.trimmed().toInt(&isNumber);
    if (!isNumber || value < minimum) {
        qCWarning(lcSyncSettings).noquote()
            << QStringLiteral("Ignoring the sync setting %1 = \"%2\": not a whole number of at least %3")
                   .arg(QLatin1String(key), text)
                   .arg(minimum);
        return;
    }
    target = value;
}

} // namespace

SyncRequestSettings SyncRequestSettings::load() {
    SyncRequestSettings settings;
    const QSettings file(MapTileSettings::settingsFilePath(), QSettings::IniFormat);
    readNumber(settings.maxRequestsInFlight, file, "sync/maxRequestsInFlight", "VERDALIS_SYNC_MAX_REQUESTS",
               1);
    readNumber(settings.maxAttempts, file, "sync/maxAttempts", "VERDALIS_SYNC_MAX_ATTEMPTS", 1);
    readNumber(settings.backoffBaseMs, file, "sync/backoffBaseMs", "VERDALIS_SYNC_BACKOFF_BASE_MS", 0);
    readNumber(settings.backoffCapMs, file, "sync/backoffCapMs", "VERDALIS_SYNC_BACKOFF_CAP_MS", 0);
    return settings;
}
