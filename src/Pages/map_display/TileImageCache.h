#pragma once

#include "Utils/map_tile_fetcher.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

// Decoded tile pictures for the map views, shared by all of them. Tiles are fetched through the
// disk-cached fetcher, decoded and scaled to the drawn size on the thread pool, and kept in a small
// memory cache so repaints and switching the map type back never wait or fetch again.
class TileImageCache : public QObject {
    Q_OBJECT
public:
    // Decoded tiles kept: a screen of tiles for each of several map views, at 256 KiB each.
    static constexpr int kDecodedTiles = 192;

    TileImageCache(const QString& diskCacheDirectory, qint64 diskCacheBytes, QObject* parent = nullptr);

    // The process-wide cache, created on first use in the default cache directory.
    static TileImageCache& shared();

    enum class State { Ready, Loading, Failed };
    // The decoded tile, or std::nullopt while it loads or when it failed (see state()).
    // Asking for a tile not yet known starts loading it; tileReady() tells when it is there.
    std::optional<QImage> tile(const QString& url, int pixelSide);
    State state(const QString& url) const;

    // Network requests started so far (not served from memory).
    int fetchesStarted() const { return m_fetchesStarted; }

Q_SIGNALS:
    void tileReady(const QString& url);
    void tileFailed(const QString& url);

private:
    QCoro::Task<> load(QString url, int pixelSide);

    MapTileFetcher m_fetcher;
    QCache<QString, QImage> m_decoded;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
    int m_fetchesStarted = 0;
};
