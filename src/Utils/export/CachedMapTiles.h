#pragma once

#include "Utils/map_tile_settings.h"
#include "Utils/map_tiles.h"

#include <QImage>
#include <QNetworkDiskCache>
#include <optional>

// The tile pictures an earlier map view left in the disk cache, read without going to the
// network. Use it on one thread: the cache object belongs to the thread that made it.
class CachedMapTiles {
public:
    CachedMapTiles(const QString& cacheDirectory, const MapTileSettings& settings);

    // The tile of either map type, the one the map starts with first; nothing when neither is kept
    // or the kept bytes are no picture.
    std::optional<QImage> tile(const map_tiles::TileAddress& address);

private:
    QNetworkDiskCache m_cache;
    MapTileSettings m_settings;
};
