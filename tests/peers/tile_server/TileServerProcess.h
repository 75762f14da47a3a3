#pragma once

// Starts the tile server double of tests/peers/tile_server on a free port and reads its counts.

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QUrl>

class TileServerProcess {
public:
    TileServerProcess() {
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        m_process.setProgram(python);
        m_process.setArguments({QStringLiteral(VERDALIS_PEERS_DIR "/tile_server/tile_server.py")});
        m_process.start();
        if (!m_process.waitForStarted(10'000)) {
            return;
        }
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(10'000);
        }
        m_port = m_process.readLine().trimmed().toInt();
    }

    ~TileServerProcess() {
        m_process.kill();
        m_process.waitForFinished(5'000);
    }

    bool isRunning() const { return m_port > 0; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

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

    QProcess m_process;
    int m_port = 0;
};
