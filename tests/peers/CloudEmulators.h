#pragma once

// Starts the Firebase Authentication emulator (firebase-tools from tests/peers/firebase/node_modules)
// and the Cloud Firestore emulator (the Google Cloud CLI's) on free loopback ports, resets them between
// tests and stops them, each as a process group of its own.

#include "peers/DiesWithTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace cloud_peers {

inline const QString projectId = QStringLiteral("demo-verdalis");

inline QString firebaseToolsPath() {
    return QStringLiteral(VERDALIS_PEERS_DIR "/firebase/node_modules/.bin/firebase");
}

// The Firestore emulator's start script: FIRESTORE_EMULATOR_SCRIPT, else where the Cloud CLI puts it.
inline QString firestoreEmulatorPath() {
    const QString chosen = qEnvironmentVariable("FIRESTORE_EMULATOR_SCRIPT");
    if (!chosen.isEmpty()) {
        return chosen;
    }
    for (const QString& candidate :
         {QStringLiteral(
              "/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud_firestore_emulator"),
          QStringLiteral(
              "/usr/share/google-cloud-sdk/platform/cloud-firestore-emulator/cloud_firestore_emulator")}) {
        if (QFile::exists(candidate)) {
            return candidate;
        }
    }
    return QString();
}

inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One HTTP call from the test side; the status code, or 0 without an answer.
inline int call(const QByteArray& verb, const QUrl& url, const QByteArray& body = {},
                const QByteArray& authorization = {}) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!authorization.isEmpty()) {
        request.setRawHeader("Authorization", authorization);
    }
    QNetworkReply* reply = network.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// A peer program in a process group of its own, so that stopping it stops what it started.
class EmulatorProcess {
public:
    EmulatorProcess() {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] {
            ::setpgid(0, 0);
            dieWithTest();
        });
    }
    ~EmulatorProcess() { stop(); }

    // Starts the program and waits until GET of readyPath answers. False (with the output kept) when it
    // does not come up within the time.
    bool start(const QString& program, const QStringList& arguments, const QString& workingDirectory,
               quint16 port, int timeoutMs) {
        m_port = port;
        m_process.setWorkingDirectory(workingDirectory);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(10'000)) {
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs && m_process.state() == QProcess::Running) {
            if (call("GET", QUrl(baseUrl() + QStringLiteral("/"))) > 0) {
                return true;
            }
            m_process.waitForFinished(250);
        }
        return false;
    }

    void stop() {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        const pid_t group = static_cast<pid_t>(m_process.processId());
        ::kill(-group, SIGTERM);
        if (!m_process.waitForFinished(10'000)) {
            ::kill(-group, SIGKILL);
            m_process.waitForFinished(5'000);
        }
        // The group may outlive its leader (the Firestore script's Java child).
        ::kill(-group, SIGKILL);
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString baseUrl() const { return QStringLiteral("http://") + host(); }
    // How it ended: its exit code, or that a signal ended it.
    QString howItEnded() const {
        return m_process.exitStatus() == QProcess::CrashExit
                   ? QStringLiteral("a signal ended it")
                   : QStringLiteral("it exited with code %1").arg(m_process.exitCode());
    }
    // Everything it has written so far.
    QString output() {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_output;
};

// What both emulators share: a folder of their own, the process, and starting on a free port (three
// tries, as a port picked free can be taken before the emulator binds it).
class EmulatorFixture {
public:
    void stop() { m_process.reset(); }
    QString host() const { return m_process ? m_process->host() : QString(); }
    QString baseUrl() const { return m_process ? m_process->baseUrl() : QString(); }
    QString failure() const { return m_failure; }
    // Empty while it runs (or was never started); once it has ended on its own, that and its output's
    // end, for the failure of the test that needed it.
    QString endedReport(const QString& name) {
        if (!m_process || m_process->isRunning()) {
            return QString();
        }
        return QStringLiteral("The %1 has ended (%2). Its output ends with:\n%3")
            .arg(name, m_process->howItEnded(), m_process->output().right(4000));
    }

protected:
    // arguments(port) gives the program's arguments for the port it is to listen on.
    bool startOnFreePort(const QString& program, const std::function<QStringList(quint16)>& arguments,
                         int timeoutMs) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const quint16 port = freePort();
            m_process = std::make_unique<EmulatorProcess>();
            if (m_process->start(program, arguments(port), m_folder.path(), port, timeoutMs)) {
                return true;
            }
            m_failure = m_process->output();
            m_process.reset();
        }
        return false;
    }
    // Empties what the emulator holds for the project under that path.
    void deleteAll(const QString& projectPath) {
        call("DELETE", QUrl(baseUrl() + QStringLiteral("/emulator/v1/projects/") + projectId + projectPath));
    }

    QTemporaryDir m_folder;
    std::unique_ptr<EmulatorProcess> m_process;
    QString m_failure;
};

class AuthEmulator : public EmulatorFixture {
public:
    bool start() {
        if (!QFile::exists(firebaseToolsPath())) {
            m_failure = QStringLiteral("firebase-tools is missing: run scripts/setup.sh");
            return false;
        }
        return startOnFreePort(
            firebaseToolsPath(),
            [this](quint16 port) {
                // Every suite gets its hub and logging ports of its own too: two on their defaults clash,
                // and the second one ends.
                const auto loopback = [](quint16 chosen) {
                    return QJsonObject{{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                       {QStringLiteral("port"), chosen}};
                };
                const QJsonObject emulators{
                    {QStringLiteral("auth"), loopback(port)},
                    {QStringLiteral("hub"), loopback(freePort())},
                    {QStringLiteral("logging"), loopback(freePort())},
                    {QStringLiteral("ui"), QJsonObject{{QStringLiteral("enabled"), false}}}};
                QFile config(m_folder.filePath(QStringLiteral("firebase.json")));
                config.open(QIODevice::WriteOnly | QIODevice::Truncate);
                config.write(QJsonDocument(QJsonObject{{QStringLiteral("emulators"), emulators}}).toJson());
                config.close();
                return QStringList{QStringLiteral("emulators:start"),
                                   QStringLiteral("--only"),
                                   QStringLiteral("auth"),
                                   QStringLiteral("--project"),
                                   projectId,
                                   QStringLiteral("--config"),
                                   config.fileName()};
            },
            120'000);
    }
    void reset() { deleteAll(QStringLiteral("/accounts")); }
};

class FirestoreEmulator : public EmulatorFixture {
public:
    // With the rules of the real project unless others are given.
    bool start(const QString& rulesFile = QStringLiteral(VERDALIS_PEERS_DIR "/firebase/firestore.rules")) {
        const QString script = firestoreEmulatorPath();
        if (script.isEmpty()) {
            m_failure = QStringLiteral("the Firestore emulator is missing: run scripts/setup.sh");
            return false;
        }
        return startOnFreePort(
            script,
            [rulesFile](quint16 port) {
                return QStringList{QStringLiteral("start"), QStringLiteral("--host=127.0.0.1"),
                                   QStringLiteral("--port=%1").arg(port),
                                   QStringLiteral("--rules=") + rulesFile};
            },
            60'000);
    }
    void reset() { deleteAll(QStringLiteral("/databases/(default)/documents")); }
};

} // namespace cloud_peers
