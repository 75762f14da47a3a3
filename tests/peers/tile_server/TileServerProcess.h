#pragma once

// Starts the tile server double of tests/peers/tile_server on a free port and reads its counts.

#include "peers/ScriptPeerProcess.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

class TileServerProcess {
public:
    bool isRunning() const { return m_peer.isRunning(); }
    QString baseUrl() const { return m_peer.baseUrl(); }
    // Points the application's maps of both types at this server (for the whole test process).
    void serveTheMaps() const {
        qputenv("VERDALIS_MAPBOX_ENDPOINT", baseUrl().toUtf8());
        qputenv("VERDALIS_GOOGLE_TILE_ENDPOINT", baseUrl().toUtf8());
    }

    QJsonObject stats() { return QJsonDocument::fromJson(get(QStringLiteral("/__stats"))).object(); }
    // While an outage lasts the server answers every tile with 503.
    void setOutage(bool on) { get(on ? QStringLiteral("/__outage?on=1") : QStringLiteral("/__outage?on=0")); }

    int totalRequests() { return stats().value(QStringLiteral("total")).toInt(); }
    int requestsFor(const QString& pathAndQuery) {
        return stats().value(QStringLiteral("requests")).toObject().value(pathAndQuery).toInt();
    }
    QJsonObject requests() { return stats().value(QStringLiteral("requests")).toObject(); }

private:
    QByteArray get(const QString& path) {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(baseUrl() + path)));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }

    ScriptPeerProcess m_peer{QStringLiteral("tile_server/tile_server.py")};
};
