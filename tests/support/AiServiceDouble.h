#pragma once

// The Flask test double of the AI service, prepared for one test executable: its own service folder
// (a copy of the double's app.py), a free port, a script file and a request log; the store's settings
// pointing at it, and its start through the AI service host.

#include "entities/AppState.h"
#include "entities/SettingsKeys.h"
#include "services/AIServiceHost.h"
#include "services/AIServiceSettings.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <csignal>
#include <qcoro/qcorotask.h>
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

// Points VERDALIS_DATA_DIR at a fresh folder, kept in `dataDir`, and gives back the Python that runs
// the double; empty, with nothing changed, where this machine has none.
inline QString prepare(std::unique_ptr<QTemporaryDir>& dataDir) {
    const QString found = python();
    if (!found.isEmpty()) {
        dataDir = support::freshDirectory();
        qputenv("VERDALIS_DATA_DIR", dataDir->path().toUtf8());
    }
    return found;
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

// Replaces the store's settings (an earlier run may have left its own) with the interpreter, service
// folder and address the program takes the service from.
inline QCoro::Task<void> pointSettingsAt(LocalDbServices& store, const Double& service, QString python) {
    const QString folder = service.folder();
    const QString address = service.address().toString();
    std::shared_ptr<ObjectStore> db = co_await store.openDB();
    co_await db->write([](StoreSession& session) { session.deleteAll<Settings>(); });
    co_await store.addSetting(Settings{std::nullopt, QString(SettingsKeys::pythonCommand), python});
    co_await store.addSetting(Settings{std::nullopt, QString(AIServiceSettings::folderKey), folder});
    co_await store.addSetting(Settings{std::nullopt, QString(AIServiceSettings::addressKey), address});
}

// Starts the service through the host, polling every 50 ms, and waits until the host finds it online or
// the limit has passed: the process id, or 0 when none started.
inline qint64 startOnline(AIServiceHost& host, const AppState& state,
                          std::chrono::milliseconds limit = std::chrono::seconds(40)) {
    qint64 pid = 0;
    QEventLoop loop;
    QObject::connect(&host, &AIServiceHost::processStarted, &loop, [&pid](qint64 started) { pid = started; });
    QObject::connect(&host, &AIServiceHost::serviceOnline, &loop, &QEventLoop::quit);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    host.setPollPeriod(std::chrono::milliseconds(50));
    host.startAIService();
    host.startPollingAIService();
    if (!state.isAIServiceOnline()) {
        loop.exec();
    }
    return pid;
}

// The base of a test class against the double: a data folder of its own (see prepare), the Python that
// runs the double, and the double.
class DoubleTest : public QObject {
protected:
    // Takes the Python and a fresh data folder (see prepare); false, with the test skipped, where this
    // machine has no Python with Flask.
    bool prepareOrSkip(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        m_python = prepare(m_dataDir);
        if (m_python.isEmpty()) {
            QTest::qSkip("No Python with Flask on this machine", file, line);
            return false;
        }
        return true;
    }

    // A new double, with the store's settings pointing at it; false when its folder could not be made.
    bool renewDouble(LocalDbServices& store) {
        m_double = std::make_unique<Double>();
        if (!m_double->isValid()) {
            return false;
        }
        support::await(pointSettingsAt(store, *m_double, m_python));
        return true;
    }

    std::unique_ptr<QTemporaryDir> m_dataDir;
    QString m_python;
    std::unique_ptr<Double> m_double;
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
