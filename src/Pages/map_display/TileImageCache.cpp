#include "Pages/map_display/TileImageCache.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// Runs on the thread pool: a null image when the bytes are no picture.
QImage decodeTile(const QByteArray& bytes, int pixelSide) {
    QImage image;
    if (!image.loadFromData(bytes)) {
        return {};
    }
    if (image.width() != pixelSide || image.height() != pixelSide) {
        image = image.scaled(pixelSide, pixelSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Failed addresses remembered so a repaint does not ask again; bounded so a long session of
// panning offline does not grow it without end.
constexpr qsizetype kFailedRemembered = 4096;

} // namespace

TileImageCache::TileImageCache(const QString& diskCacheDirectory, qint64 diskCacheBytes, QObject* parent)
    : QObject(parent), m_fetcher(diskCacheDirectory, diskCacheBytes), m_decoded(kDecodedTiles) {}

TileImageCache& TileImageCache::shared() {
    static auto* cache =
        new TileImageCache(MapTileFetcher::defaultCacheDirectory(), MapTileFetcher::kDefaultCacheBytes);
    return *cache;
}

std::optional<QImage> TileImageCache::tile(const QString& url, int pixelSide) {
    if (const QImage* image = m_decoded.object(url)) {
        return *image;
    }
    if (!m_loading.contains(url) && !m_failed.contains(url)) {
        m_loading.insert(url);
        load(url, pixelSide);
    }
    return std::nullopt;
}

TileImageCache::State TileImageCache::state(const QString& url) const {
    if (m_decoded.contains(url)) {
        return State::Ready;
    }
    return m_failed.contains(url) ? State::Failed : State::Loading;
}

QCoro::Task<> TileImageCache::load(QString url, int pixelSide) {
    QPointer<TileImageCache> self(this);
    ++m_fetchesStarted;
    QImage image;
    try {
        auto fetching = m_fetcher.fetch(QUrl(url));
        const QByteArray bytes = co_await fetching;
        QFuture<QImage> decoding = QtConcurrent::run(decodeTile, bytes, pixelSide);
        image = co_await decoding;
    } catch (const std::exception&) {
        // Shown as a placeholder; the reason is of no use to the person looking at the map.
    }
    if (!self) {
        co_return;
    }
    m_loading.remove(url);
    if (image.isNull()) {
        if (m_failed.size() >= kFailedRemembered) {
            m_failed.clear();
        }
        m_failed.insert(url);
        Q_EMIT tileFailed(url);
        co_return;
    }
    m_decoded.insert(url, new QImage(std::move(image)), 1);
    Q_EMIT tileReady(url);
}
