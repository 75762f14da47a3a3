#pragma once

#include "Utils/map_tiles.h"

#include <QString>

class QSettings;

// Where the map tiles come from. Read from the settings file and the environment; nothing of it
// is shown to the user, and the token is never written to the console.
struct MapTileSettings {
    QString mapboxEndpoint = QStringLiteral("https://api.mapbox.com");
    QString mapboxStyleOwner = QStringLiteral("mapbox");
    QString mapboxStyleId = QStringLiteral("streets-v12");
    QString mapboxAccessToken;
    QString googleEndpoint = QStringLiteral("https://www.google.com");

    // The settings file (group "map") is VERDALIS_SETTINGS_FILE, or "settings.ini" in the user's
    // config directory; the environment variables VERDALIS_MAPBOX_ENDPOINT, VERDALIS_MAPBOX_OWNER,
    // VERDALIS_MAPBOX_STYLE, VERDALIS_MAPBOX_TOKEN and VERDALIS_GOOGLE_TILE_ENDPOINT win over it.
    static MapTileSettings load();
    static QString settingsFilePath();
    // Sets target to the file's value under key where that is not empty, then to the environment
    // variable where that is set: the environment wins.
    static void readSetting(QString& target, const QSettings& file, const char* key,
                            const char* environmentVariable);
};

enum class MapType { Mapbox = 0, Google = 1 };

QString mapboxTileUrl(const MapTileSettings& settings, const map_tiles::TileAddress& tile);
QString googleTileUrl(const MapTileSettings& settings, const map_tiles::TileAddress& tile);
// The address of the tile for the map type.
QString getMapUrl(const MapTileSettings& settings, MapType type, const map_tiles::TileAddress& tile);
