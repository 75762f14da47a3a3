#include "Utils/map_tile_fetcher.h"

#include "Utils/AppError.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>
#include <QStandardPaths>
#include <qcoro/qcoronetworkreply.h>

MapTileFetcher::MapTileFetcher(const QString& cacheDirectory, qint64 maximumCacheBytes, QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_cache(new QNetworkDiskCache(this)) {
    m_cache->setCacheDirectory(cacheDirectory);
    m_cache->setMaximumCacheSize(maximumCacheBytes);
    m_network->setCache(m_cache);
    m_network->setTransferTimeout(30'000);
}

QCoro::Task<QByteArray> MapTileFetcher::fetch(QUrl url) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Freed on the next event-loop turn: the reply resumes this coroutine from its own signal.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(m_network->get(request));
    auto* pending = reply.get();
    co_await pending;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        if (status != 0) {
            throw HttpError(status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                            reply->readAll());
        }
        // The reply's text can carry the whole address, and with it the access token.
        throw AppError(
            AppError::Kind::Network,
            QStringLiteral("tile download failed (error %1)").arg(static_cast<int>(reply->error())));
    }
    co_return reply->readAll();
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
