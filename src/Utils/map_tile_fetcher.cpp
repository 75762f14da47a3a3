#include "Utils/map_tile_fetcher.h"

#include "Utils/private_disk_cache.h"
#include "services/HttpClient.h"

#include <QDir>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QStandardPaths>
#include <memory>

using namespace std::chrono_literals;

MapTileFetcher::MapTileFetcher(const QString& cacheDirectory, qint64 maximumCacheBytes, QObject* parent)
    : QObject(parent), m_cache(new QNetworkDiskCache(this)) {
    setPrivateCacheDirectory(*m_cache, cacheDirectory);
    m_cache->setMaximumCacheSize(maximumCacheBytes);
}

QCoro::Task<QByteArray> MapTileFetcher::fetch(QUrl url) {
    // A tile on disk is used whatever its age: tiles change rarely, and this spares the server.
    if (const std::unique_ptr<QIODevice> cached(m_cache->data(url)); cached) {
        co_return cached->readAll();
    }
    HttpRequest request(HttpRequest::Verb::Get, url);
    request.setHeader("User-Agent", userAgent()).setTimeLimit(30s);
    // The map that asked may be gone by the time the answer comes; its tile is then not kept.
    QPointer<MapTileFetcher> self(this);
    // HttpError's text names the address with its access token redacted.
    const HttpResponse answer = co_await HttpClient::send(std::move(request));
    if (self) {
        keep(url, answer);
    }
    co_return answer.body();
}

void MapTileFetcher::keep(const QUrl& url, const HttpResponse& answer) {
    if (answer.status() != 200 || answer.header("Cache-Control").toLower().contains("no-store")) {
        return;
    }
    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setSaveToDisk(true);
    metaData.setRawHeaders(answer.headers());
    metaData.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, answer.status()},
                            {QNetworkRequest::HttpReasonPhraseAttribute, answer.reasonPhrase().toUtf8()}});
    QIODevice* entry = m_cache->prepare(metaData);
    if (!entry) {
        return;
    }
    entry->write(answer.body());
    m_cache->insert(entry);
}

QString MapTileFetcher::cacheDirectory() const {
    return m_cache->cacheDirectory();
}

qint64 MapTileFetcher::maximumCacheBytes() const {
    return m_cache->maximumCacheSize();
}

QByteArray MapTileFetcher::userAgent() {
    return QByteArrayLiteral("VerdalisKernvista/" VERDALIS_VERSION " (Qt)");
}

QString MapTileFetcher::defaultCacheDirectory() {
    const QString dataDirectory = qEnvironmentVariable("VERDALIS_DATA_DIR");
    if (!dataDirectory.isEmpty()) {
        return QDir(dataDirectory).filePath(QStringLiteral("tile-cache"));
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("tiles"));
}
