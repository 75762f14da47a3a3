#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class HttpResponse;
class QNetworkDiskCache;

// Fetches tile pictures over HTTP through a disk cache of bounded size, so an address already
// fetched is served without going to the network again, also in a later run.
class MapTileFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultCacheBytes = 64LL * 1024 * 1024;

    MapTileFetcher(const QString& cacheDirectory, qint64 maximumCacheBytes, QObject* parent = nullptr);

    // The encoded picture at the address; throws HttpError when the server refuses it (kind Http) or
    // no answer comes (kind Network).
    QCoro::Task<QByteArray> fetch(QUrl url);

    QString cacheDirectory() const;
    qint64 maximumCacheBytes() const;

    // Tile servers ask that clients name themselves.
    static QByteArray userAgent();
    // The tile cache under VERDALIS_DATA_DIR when that is set, else the user's cache directory.
    static QString defaultCacheDirectory();

private:
    void keep(const QUrl& url, const HttpResponse& answer);

    QNetworkDiskCache* m_cache;
};
