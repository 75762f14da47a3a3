/*
 * Keeps decoded tile images in memory and loads absent ones in the background. tile() answers at
 * once: with an image, or with nothing, starting a load unless one is under way or held back.
 * load() fetches and decodes, moves the address from the loading set to the decoded or failed
 * ones, and then signals. A failed address waits for a delay that doubles up to a ceiling; the
 * timer only emits retryDue, and a new load starts when tile() is asked again, so addresses nobody
 * asks for are left alone.
 */
#include "Pages/map_display/TileImageCache.h"

#include "Utils/internet_connectivity_checker.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <limits>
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
    // The format QPainter draws quickest, converted here so that painting does not pay for it.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Failed addresses remembered so a repaint does not ask again before their back-off; bounded so
// a long session of panning offline does not grow it without end.
constexpr qsizetype kFailedRemembered = 4096;

} // namespace

TileImageCache::TileImageCache(const QString& diskCacheDirectory, qint64 diskCacheBytes, QObject* parent)
    : QObject(parent), m_fetcher(diskCacheDirectory, diskCacheBytes), m_decoded(kDecodedTiles) {
    m_steady.start();
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &TileImageCache::onRetryTimer);
}

TileImageCache& TileImageCache::shared() {
    static auto* cache = [] {
        auto* created =
            new TileImageCache(MapTileFetcher::defaultCacheDirectory(), MapTileFetcher::kDefaultCacheBytes);
        created->followConnectivity(connectivityWatch().monitor());
        return created;
    }();
    return *cache;
}

std::optional<QImage> TileImageCache::tile(const QString& url, int pixelSide) {
    if (const QImage* image = m_decoded.object(url)) {
        return *image;
    }
    if (m_loading.contains(url)) {
        return std::nullopt;
    }
    const auto failed = m_failed.constFind(url);
    // The entry stays after the delay is over, so its count goes on if the next try fails too.
    if (failed != m_failed.constEnd() && now() < failed->retryAt) {
        return std::nullopt;
    }
    // Marked before the call, as load() starts running at once and removes the mark when done.
    m_loading.insert(url);
    load(url, pixelSide);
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
    // The cache may have been destroyed during a wait, so no member is touched between the waits
    // and this check.
    if (!self) {
        co_return;
    }
    m_loading.remove(url);
    if (image.isNull()) {
        noteFailure(url);
        Q_EMIT tileFailed(url);
        co_return;
    }
    m_failed.remove(url);
    // The cache owns the image and may drop it later; a cost of 1 makes the limit a number of
    // tiles.
    m_decoded.insert(url, new QImage(std::move(image)), 1);
    Q_EMIT tileReady(url);
}

void TileImageCache::insertDecoded(const QString& url, const QImage& image) {
    m_failed.remove(url);
    m_decoded.insert(url, new QImage(image), 1);
}

void TileImageCache::setRetryTiming(std::chrono::milliseconds first, std::chrono::milliseconds longest,
                                    Clock clock) {
    m_firstRetryDelay = first;
    m_longestRetryDelay = std::max(first, longest);
    m_clock = std::move(clock);
}

void TileImageCache::retryFailedNow() {
    // A new connection is a fresh start: the back-off grows again from its first step.
    for (Failure& failure : m_failed) {
        // The entries stay, so state() still gives Failed until a load succeeds.
        failure = Failure{};
    }
    m_retryTimer.stop();
    if (!m_failed.isEmpty()) {
        Q_EMIT retryDue();
    }
}

void TileImageCache::followConnectivity(ConnectivityBackend& monitor) {
    // The starting status matters, as only a step from offline to online counts as coming back.
    m_online = ConnectivityWatch::isOnline(monitor.currentStatus());
    connect(&monitor, &ConnectivityBackend::statusChanged, this, [this](ConnectivityBackend::Status status) {
        const bool online = ConnectivityWatch::isOnline(status);
        const bool cameBack = online && !m_online;
        m_online = online;
        if (cameBack) {
            retryFailedNow();
        }
    });
}

qint64 TileImageCache::now() const {
    return m_clock ? m_clock() : m_steady.elapsed();
}

void TileImageCache::noteFailure(const QString& url) {
    // At the limit the whole record is dropped, back-offs included; an address already in it adds
    // no entry and clears nothing.
    if (m_failed.size() >= kFailedRemembered && !m_failed.contains(url)) {
        m_failed.clear();
    }
    Failure& failure = m_failed[url];
    ++failure.count;
    // Doubling per failure; the shift is bounded so it cannot overflow before the ceiling applies.
    const int doublings = std::min(failure.count - 1, 20);
    // With a first delay of 1000 ms the third failure shifts by 2 and waits 4000 ms, if the
    // ceiling allows it.
    const qint64 delay =
        std::min<qint64>(m_firstRetryDelay.count() << doublings, m_longestRetryDelay.count());
    failure.retryAt = now() + delay;
    scheduleRetryDue(failure.retryAt);
}

void TileImageCache::scheduleRetryDue(qint64 at) {
    const qint64 in = std::max<qint64>(0, at - now());
    // One timer serves all failures, so a running one is restarted only for an earlier time.
    if (!m_retryTimer.isActive() || m_retryTimer.remainingTime() > in) {
        m_retryTimer.start(static_cast<int>(std::min<qint64>(in, std::numeric_limits<int>::max())));
    }
}

void TileImageCache::onRetryTimer() {
    // Wake the views, and keep waking for failures that come due later.
    const qint64 current = now();
    qint64 next = std::numeric_limits<qint64>::max();
    for (const Failure& failure : std::as_const(m_failed)) {
        // Those already due are left out, as the signal below covers them; counting them would
        // fire the timer without pause for addresses nobody asks for again.
        if (failure.retryAt > current) {
            next = std::min(next, failure.retryAt);
        }
    }
    if (next != std::numeric_limits<qint64>::max()) {
        scheduleRetryDue(next);
    }
    Q_EMIT retryDue();
}
