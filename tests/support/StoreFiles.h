#pragma once

// Fresh data folders for the store, fingerprints of its files on disk, and the text of a failure.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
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
