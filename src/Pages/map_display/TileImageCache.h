#pragma once

#include "Utils/map_tile_fetcher.h"

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class ConnectivityBackend;

// Decoded tile pictures for the map views, shared by all of them. Tiles are fetched through the
// disk-cached fetcher, decoded and scaled to the drawn size on the thread pool, and kept in a small
// memory cache so repaints and switching the map type back never wait or fetch again.
//
// A tile that failed is asked for again once its back-off has passed (doubling with each further
// failure, up to a ceiling), and at once when the machine comes back online.
class TileImageCache : public QObject {
    Q_OBJECT
public:
    // Decoded tiles kept: a screen of tiles for each of several map views, at 256 KiB each.
    static constexpr int kDecodedTiles = 192;
    static constexpr std::chrono::milliseconds kFirstRetryDelay{20'000};
    static constexpr std::chrono::milliseconds kLongestRetryDelay{5 * 60'000};

    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

    TileImageCache(const QString& diskCacheDirectory, qint64 diskCacheBytes, QObject* parent = nullptr);

    // The process-wide cache, created on first use in the default cache directory.
    static TileImageCache& shared();

    enum class State { Ready, Loading, Failed };
    // The decoded tile, or std::nullopt while it loads or when it failed (see state()).
    // Asking for a tile not yet known, or one whose back-off has passed, starts loading it;
    // tileReady() tells when it is there. A tile being tried again stays Failed until it loads.
    std::optional<QImage> tile(const QString& url, int pixelSide);
    State state(const QString& url) const;

    // Puts a decoded tile in memory as if it had been loaded (a warm cache).
    void insertDecoded(const QString& url, const QImage& image);

    // Network requests started so far (not served from memory).
    int fetchesStarted() const { return m_fetchesStarted; }

    // The back-off after the first failure of a tile and its ceiling; a clock for tests.
    void setRetryTiming(std::chrono::milliseconds first, std::chrono::milliseconds longest, Clock clock = {});
    // Makes every failed tile due again now, as after the connection came back.
    void retryFailedNow();
    // Calls retryFailedNow() whenever the monitor goes from offline to online.
    void followConnectivity(ConnectivityBackend& monitor);

Q_SIGNALS:
    void tileReady(const QString& url);
    void tileFailed(const QString& url);
    // Failed tiles may be asked for again: views showing placeholders should repaint.
    void retryDue();

private:
    struct Failure {
        int count = 0;
        qint64 retryAt = 0;
    };

    QCoro::Task<> load(QString url, int pixelSide);
    qint64 now() const;
    void noteFailure(const QString& url);
    void scheduleRetryDue(qint64 at);
    void onRetryTimer();

    MapTileFetcher m_fetcher;
    QCache<QString, QImage> m_decoded;
    QSet<QString> m_loading;
    QHash<QString, Failure> m_failed;
    int m_fetchesStarted = 0;
    std::chrono::milliseconds m_firstRetryDelay = kFirstRetryDelay;
    std::chrono::milliseconds m_longestRetryDelay = kLongestRetryDelay;
    Clock m_clock;
    QElapsedTimer m_steady;
    QTimer m_retryTimer;
    bool m_online = true;
};
