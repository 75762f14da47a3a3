#include "Utils/map_tile_settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString endpointBase(const QString& endpoint) {
    QString base = endpoint;
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

} // namespace

QString MapTileSettings::settingsFilePath() {
    if (qEnvironmentVariableIsSet("VERDALIS_SETTINGS_FILE")) {
        return qEnvironmentVariable("VERDALIS_SETTINGS_FILE");
    }
    const QString configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(configDirectory).filePath(QStringLiteral("verdalis-kernvista/settings.ini"));
}

void MapTileSettings::readSetting(QString& target, const QSettings& file, const char* key,
                                  const char* environmentVariable) {
    const QString fileValue = file.value(QLatin1String(key)).toString();
    if (!fileValue.isEmpty()) {
        target = fileValue;
    }
    if (qEnvironmentVariableIsSet(environmentVariable)) {
        target = qEnvironmentVariable(environmentVariable);
    }
}

MapTileSettings MapTileSettings::load() {
    MapTileSettings settings;
    const QSettings file(settingsFilePath(), QSettings::IniFormat);
    readSetting(settings.mapboxEndpoint, file, "map/mapboxEndpoint", "VERDALIS_MAPBOX_ENDPOINT");
    readSetting(settings.mapboxStyleOwner, file, "map/mapboxStyleOwner", "VERDALIS_MAPBOX_OWNER");
    readSetting(settings.mapboxStyleId, file, "map/mapboxStyleId", "VERDALIS_MAPBOX_STYLE");
    readSetting(settings.mapboxAccessToken, file, "map/mapboxAccessToken", "VERDALIS_MAPBOX_TOKEN");
    readSetting(settings.googleEndpoint, file, "map/googleEndpoint", "VERDALIS_GOOGLE_TILE_ENDPOINT");
    return settings;
}

QString mapboxTileUrl(const MapTileSettings& settings, const map_tiles::TileAddress& tile) {
    return endpointBase(settings.mapboxEndpoint) + QStringLiteral("/styles/v1/") + settings.mapboxStyleOwner +
           QLatin1Char('/') + settings.mapboxStyleId + QStringLiteral("/tiles/512/") +
           QString::number(tile.z) + QLatin1Char('/') + QString::number(tile.x) + QLatin1Char('/') +
           QString::number(tile.y) + QStringLiteral("@2x?access_token=") + settings.mapboxAccessToken;
}

QString googleTileUrl(const MapTileSettings& settings, const map_tiles::TileAddress& tile) {
    return endpointBase(settings.googleEndpoint) + QStringLiteral("/maps/vt/pb=!1m4!1m3!1i") +
           QString::number(tile.z) + QStringLiteral("!2i") + QString::number(tile.x) + QStringLiteral("!3i") +
           QString::number(tile.y) +
           QStringLiteral("!2m3!1e0!2sm!3i420120488!3m7!2sen!5e1105!12m4!1e68!2m2!1sset!2sRoadmap!4e0!5m1!"
                          "1e0!23i4111425");
}

QString getMapUrl(const MapTileSettings& settings, MapType type, const map_tiles::TileAddress& tile) {
    // Both forms are made for every tile; the map type picks one.
    const QString mapbox = mapboxTileUrl(settings, tile);
    const QString google = googleTileUrl(settings, tile);
    return type == MapType::Mapbox ? mapbox : google;
}
