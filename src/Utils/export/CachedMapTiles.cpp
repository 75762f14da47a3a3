/*
 * Looks up map tiles in the disk cache by the URL getMapUrl() builds from the settings, so a tile
 * is found only under settings that give the URL it was stored with.
 */
#include "Utils/export/CachedMapTiles.h"

#include "Utils/private_disk_cache.h"

#include <QIODevice>
#include <QUrl>
#include <memory>

CachedMapTiles::CachedMapTiles(const QString& cacheDirectory, const MapTileSettings& settings)
    : m_settings(settings) {
    setPrivateCacheDirectory(m_cache, cacheDirectory);
}

std::optional<QImage> CachedMapTiles::tile(const map_tiles::TileAddress& address) {
    for (MapType type : {MapType::Mapbox, MapType::Google}) {
        // The cache hands over ownership of the device.
        const std::unique_ptr<QIODevice> kept(m_cache.data(QUrl(getMapUrl(m_settings, type, address))));
        if (!kept) {
            continue;
        }
        QImage image = QImage::fromData(kept->readAll());
        // Undecodable bytes move on to the next map type.
        if (!image.isNull()) {
            return image;
        }
    }
    return std::nullopt;
}
