#pragma once

// Starts the object store peer of tests/peers/s3 (s3rver behind the signature-checking front) on a
// free port with a folder of its own, and stops it with the test. Its packages come from
// scripts/setup.sh (npm ci in tests/peers/s3).

#include "peers/DiesWithTest.h"

#include "services/DOSpacesSettings.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class S3PeerProcess {
public:
    static constexpr char kBucket[] = "tessarfold-storage";
    static constexpr char kRegion[] = "fra1";
    static constexpr char kAccessKeyId[] = "DO00PEERTESTKEY00000";
    static constexpr char kSecretAccessKey[] = "peerSecret/forTheTestsOnly+0123456789abcdef";

    S3PeerProcess() {
        m_process.setProgram(QStringLiteral("node"));
        m_process.setArguments({QStringLiteral(VERDALIS_PEERS_DIR "/s3/server.js"),
                                QStringLiteral("--directory"), m_folder.path(), QStringLiteral("--bucket"),
                                QString::fromLatin1(kBucket), QStringLiteral("--region"),
                                QString::fromLatin1(kRegion), QStringLiteral("--access-key-id"),
                                QString::fromLatin1(kAccessKeyId)});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("S3_PEER_SECRET_ACCESS_KEY"),
                           QString::fromLatin1(kSecretAccessKey));
        m_process.setProcessEnvironment(environment);
        m_process.setChildProcessModifier(dieWithTest);
        m_process.start();
        if (!m_process.waitForStarted(10'000)) {
            m_failure = QStringLiteral("node does not start: ") + m_process.errorString();
            return;
        }
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(10'000);
        }
        m_port = m_process.readLine().trimmed().toInt();
        if (m_port <= 0) {
            m_failure = QStringLiteral("the peer did not start (run scripts/setup.sh for its packages): ") +
                        QString::fromUtf8(m_process.readAllStandardError());
        }
    }

    ~S3PeerProcess() {
        m_process.terminate();
        if (!m_process.waitForFinished(5'000)) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }

    bool isRunning() const { return m_port > 0; }
    QString failure() const { return m_failure; }
    // Empty while it runs; once it has ended after its start, that and its output's end.
    QString endedReport() {
        if (m_port <= 0 || m_process.state() == QProcess::Running) {
            return QString();
        }
        return QStringLiteral("The object store peer has ended. Its output ends with:\n%1")
            .arg(QString::fromUtf8(m_process.readAllStandardOutput() + m_process.readAllStandardError())
                     .right(4000));
    }
    int port() const { return m_port; }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Our client's settings for this peer: its address and its keys, the rest as the defaults.
    DOSpacesSettings clientSettings() const {
        DOSpacesSettings settings;
        settings.endpoint = endpoint();
        settings.accessKeyId = QString::fromLatin1(kAccessKeyId);
        settings.secretAccessKey = QString::fromLatin1(kSecretAccessKey);
        return settings;
    }
    // The path-style address of an object, for clients other than ours.
    QString objectAddress(const QString& key) const {
        return endpoint() + QLatin1Char('/') + QString::fromLatin1(kBucket) + QLatin1Char('/') + key;
    }

    // The canned ACL the peer recorded for the object, empty when it has none.
    QByteArray aclOf(const QString& key) const {
        return curl({QStringLiteral("-s"), endpoint() + QStringLiteral("/__peer/acl?key=") +
                                               QString::fromLatin1(QUrl::toPercentEncoding(key))})
            .trimmed();
    }

    // The next signed uploads answer these statuses, or store and drop the answer ({"drop": true});
    // the list replaces any left from before.
    void injectFaults(const QJsonArray& faults) const {
        curl({QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("POST"),
              QStringLiteral("--data-binary"),
              QString::fromUtf8(QJsonDocument(faults).toJson(QJsonDocument::Compact)),
              endpoint() + QStringLiteral("/__peer/faults")});
    }

    // Every read of an object under a prefix answers the status until the list is replaced; a list
    // of objects with "prefix" and "status", [] for none.
    void injectReadFaults(const QJsonArray& faults) const {
        curl({QStringLiteral("-s"), QStringLiteral("-X"), QStringLiteral("POST"),
              QStringLiteral("--data-binary"),
              QString::fromUtf8(QJsonDocument(faults).toJson(QJsonDocument::Compact)),
              endpoint() + QStringLiteral("/__peer/read-faults")});
    }

    // The signed uploads the peer received for keys under the prefix, in the order it answered them:
    // objects with "key", "amzDate", "signature" and "answer" (the status, or "dropped").
    QJsonArray uploadsUnder(const QString& prefix) const {
        return QJsonDocument::fromJson(
                   curl({QStringLiteral("-s"), endpoint() + QStringLiteral("/__peer/uploads?prefix=") +
                                                   QString::fromLatin1(QUrl::toPercentEncoding(prefix))}))
            .array();
    }

    // The most signed requests the peer handled at once since the last reset.
    int maxInFlight() const { return inFlight({}).value(QStringLiteral("max")).toInt(-1); }
    void resetMaxInFlight() const { inFlight({QStringLiteral("-X"), QStringLiteral("POST")}); }

    // curl's standard output; curl is a client independent of ours.
    static QByteArray curl(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("curl"), arguments);
        process.waitForFinished(30'000);
        return process.readAllStandardOutput();
    }

    // The official CLI's environment for this peer's credentials and region: its own configuration
    // from configFile, no shared credentials file.
    static QProcessEnvironment awsCliEnvironment(const QString& configFile = QStringLiteral("/dev/null")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("AWS_ACCESS_KEY_ID"), QString::fromLatin1(kAccessKeyId));
        environment.insert(QStringLiteral("AWS_SECRET_ACCESS_KEY"), QString::fromLatin1(kSecretAccessKey));
        environment.insert(QStringLiteral("AWS_DEFAULT_REGION"), QString::fromLatin1(kRegion));
        environment.insert(QStringLiteral("AWS_CONFIG_FILE"), configFile);
        environment.insert(QStringLiteral("AWS_SHARED_CREDENTIALS_FILE"), QStringLiteral("/dev/null"));
        return environment;
    }

private:
    QJsonObject inFlight(QStringList arguments) const {
        arguments << QStringLiteral("-s") << endpoint() + QStringLiteral("/__peer/inflight");
        return QJsonDocument::fromJson(curl(arguments)).object();
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
    QString m_failure;
};
