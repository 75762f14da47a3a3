#pragma once

// The Flask test double of the AI service, prepared for one test executable: its own service folder
// (a copy of the double's app.py), a free port, a script file and a request log.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <sys/types.h>

namespace ai_double {

// A Python with Flask: Debian's, since a python3 earlier on PATH may lack it. Empty when none.
inline QString python() {
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import flask")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            return candidate;
        }
    }
    return {};
}

inline quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

class Double {
public:
    Double() : m_port(freePort()) {
        QFile::copy(QStringLiteral(VERDALIS_PEERS_DIR "/ai_service/app.py"),
                    m_folder.filePath(QStringLiteral("app.py")));
        qputenv("VERDALIS_AI_DOUBLE_SCRIPT", scriptPath().toUtf8());
        setScript({});
    }

    bool isValid() const {
        return m_folder.isValid() && QFile::exists(m_folder.filePath(QStringLiteral("app.py")));
    }
    QString folder() const { return QDir(m_folder.path()).canonicalPath(); }
    quint16 port() const { return m_port; }
    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }
    QString scriptPath() const { return m_folder.filePath(QStringLiteral("script.json")); }
    QString logPath() const { return m_folder.filePath(QStringLiteral("requests.log")); }

    // Takes effect at the double's next start. Clears the request log.
    void setScript(QJsonObject script) {
        script.insert(QStringLiteral("requestLog"), logPath());
        QFile::remove(logPath());
        QFile file(scriptPath());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(script).toJson());
    }

    QList<QJsonObject> requests(const QString& kind = QString()) const {
        QList<QJsonObject> entries;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return entries;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (!entry.isEmpty() &&
                (kind.isEmpty() || entry.value(QLatin1String("kind")).toString() == kind)) {
                entries.append(entry);
            }
        }
        return entries;
    }

    // The folders the double wrote annotated copies into.
    QStringList outputFolders() const {
        QDir runs(QDir(folder()).filePath(QStringLiteral("runs")));
        QStringList folders;
        for (const QString& name : runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            folders.append(runs.filePath(name));
        }
        return folders;
    }

private:
    QTemporaryDir m_folder;
    quint16 m_port;
};

inline QJsonObject image(const QStringList& conditions, int delayMs = 0) {
    QJsonObject plan{{QStringLiteral("conditions"), QJsonArray::fromStringList(conditions)}};
    if (delayMs > 0) {
        plan.insert(QStringLiteral("delayMs"), delayMs);
    }
    return plan;
}

// Gone, or a zombie nobody has reaped yet: either way it runs no more and holds no port.
inline bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// The running children of a process, by their parent's id in /proc.
inline QList<qint64> childrenOf(qint64 parent) {
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) != "Z" && fields.at(1).toLongLong() == parent) {
            children.append(pid);
        }
    }
    return children;
}

inline bool portIsFree(quint16 port) {
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, port);
}

inline void stop(qint64 pid) {
    if (pid > 0) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
}

} // namespace ai_double
