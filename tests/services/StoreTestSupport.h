#pragma once

// Helpers shared by the store tests: awaiting a task from a test function, fresh data
// directories, and fingerprints of the files on disk.

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace store_test {
// Internal linkage keeps these coroutine templates out of COMDAT sections, which clang 14
// cannot compile with UBSan.
namespace {

template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done,
                        QEventLoop* loop) {
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<void> drive(QCoro::Task<void> task, std::optional<bool>* result, std::exception_ptr* error,
                               bool* done, QEventLoop* loop) {
    try {
        co_await std::move(task);
        result->emplace(true);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

// Runs the event loop until the task completes; rethrows its failure.
template <class T> T await(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    auto driver = drive(std::move(task), &result, &error, &done, &loop);
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// A fresh directory below VERDALIS_DATA_DIR (or the system's temporary directory).
inline std::unique_ptr<QTemporaryDir> freshDirectory() {
    QString base = qEnvironmentVariable("VERDALIS_DATA_DIR");
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    QDir().mkpath(base);
    auto dir = std::make_unique<QTemporaryDir>(QDir(base).filePath(QStringLiteral("run-XXXXXX")));
    return dir;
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

template <class F> QString errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace
} // namespace store_test
