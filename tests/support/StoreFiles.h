#pragma once

// Fresh data folders for the store, fingerprints of its files on disk, another program holding its
// write lock, and the text of a failure.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <exception>
#include <memory>

namespace support {

// A fresh directory below VERDALIS_DATA_DIR (or the system's temporary directory).
inline std::unique_ptr<QTemporaryDir> freshDirectory() {
    QString base = qEnvironmentVariable("VERDALIS_DATA_DIR");
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    QDir().mkpath(base);
    return std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("run-XXXXXX")));
}

// The bytes of the database file and its write-ahead log, as one hash ("" for a missing file).
inline QByteArray fingerprint(const QString& databasePath) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& path : QStringList{databasePath, databasePath + QStringLiteral("-wal")}) {
        QFile file(path);
        hash.addData(path.toUtf8());
        if (file.open(QIODevice::ReadOnly)) {
            hash.addData(file.readAll());
        } else {
            hash.addData(QByteArrayLiteral("<missing>"));
        }
    }
    return hash.result().toHex();
}

// Another program (Python's sqlite3) holding the database's write lock in an open transaction, until
// it is released or goes.
class WriteLockHolder {
public:
    WriteLockHolder(const QString& python, const QString& databasePath) {
        m_process.start(python, {QStringLiteral("-c"),
                                 QStringLiteral("import sqlite3, sys, time\n"
                                                "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                                "c.execute('BEGIN IMMEDIATE')\n"
                                                "print('held', flush=True)\n"
                                                "time.sleep(120)\n"),
                                 databasePath});
    }
    ~WriteLockHolder() { release(); }
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;

    // True once the program says it holds the lock.
    bool waitUntilHeld() {
        return m_process.waitForReadyRead(20000) && m_process.readAllStandardOutput().trimmed() == "held";
    }
    void release() {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// What `f` threw, or nothing.
template <class F> QString errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace support
