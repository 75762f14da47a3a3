#pragma once

#include "services/StoreNotices.h"
#include "services/StoreSession.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <thread>
#include <type_traits>

// The embedded object database: one SQLite file with a rollback journal and one table per collection.
// It owns one connection on its own worker thread; every unit of work is queued there and runs
// alone, inside a transaction, so write transactions run one at a time and never on the caller's
// thread. A unit of work that throws rolls its transaction back and its caller gets the error.
struct CollectionSchema;
class SqliteConnection;

class ObjectStore {
public:
    // The schema version this program writes; a newer file is refused and left untouched.
    static constexpr int schemaVersion = 3;
    // Chosen before the first table: large pages keep multi-megabyte image blobs cheap to write.
    static constexpr int pageSize = 65536;

    // The store's file name, and the one earlier builds used; a store of this program found
    // under the old name is moved to the new one, with its journal, once.
    static QString fileName() { return QStringLiteral("verdalis_kernvista.sqlite"); }
    static QString legacyFileName() { return QStringLiteral("default.sqlite"); }

    // Starts opening fileName() in `directory` (created private to the user if missing) with the
    // collection schemas in their JSON form; opened() tells how that went. The file and its
    // journal are kept private (0600). A file that holds tables but is not a store of this
    // program, or one of a newer version, is refused and left untouched.
    ObjectStore(const QString& directory, const QList<QJsonObject>& schemas);
    ~ObjectStore();
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    QString filePath() const { return m_filePath; }
    // Completes once the file is open, or fails with the reason it could not be opened.
    QCoro::Task<void> opened();
    bool openFailed() const { return m_openFailed.load(); }
    // The notices of committed changes, sent on the thread of the application object (or, without
    // one, the thread that created the store).
    StoreNotices* notices() const { return m_notices.get(); }

    // Runs work(StoreSession&) on the worker thread; write() in a write transaction that commits
    // before the task completes, read() in a read transaction.
    template <class Work> auto write(Work work) -> QCoro::Task<std::invoke_result_t<Work&, StoreSession&>> {
        return run<std::invoke_result_t<Work&, StoreSession&>>(std::move(work), true);
    }
    template <class Work> auto read(Work work) -> QCoro::Task<std::invoke_result_t<Work&, StoreSession&>> {
        return run<std::invoke_result_t<Work&, StoreSession&>>(std::move(work), false);
    }

    // What a check of a store file found: the engine's own integrity problems and the records
    // whose data does not match their checksum, whose plain columns do not match their data, or
    // that cannot be read (each named, also past a damaged page), and the detections that do not
    // match their checksum.
    struct CheckReport {
        QStringList integrityProblems;
        QList<DamagedRecord> damaged;
        qint64 readableRecords = 0;
        bool isSound() const { return integrityProblems.isEmpty() && damaged.isEmpty(); }
    };
    // Checks the store file at `filePath` on the calling thread, through a read-only connection:
    // nothing in the file or beside it changes. Fails for a missing, foreign or newer file.
    static CheckReport check(const QString& filePath, const QList<QJsonObject>& schemas);

    // The process's one database, opened on first use in `directory`; a later call reuses it
    // unless its opening failed, in which case it is opened anew.
    static std::shared_ptr<ObjectStore> defaultInstance(const QString& directory,
                                                        const QList<QJsonObject>& schemas);

private:
    using Job = std::function<void(StoreSession&)>;

    template <class Result, class Work> QCoro::Task<Result> run(Work work, bool writeTransaction) {
        auto result =
            std::make_shared<std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>>>();
        QFuture<std::exception_ptr> done = post(
            [result, work = std::move(work)](StoreSession& session) mutable {
                if constexpr (std::is_void_v<Result>) {
                    work(session);
                } else {
                    result->emplace(work(session));
                }
            },
            writeTransaction);
        const std::exception_ptr error = co_await done;
        if (error) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<Result>) {
            co_return std::move(**result);
        }
    }

    QFuture<std::exception_ptr> post(Job job, bool writeTransaction);
    void workerLoop(QList<QJsonObject> schemas);
    void runJob(const Job& job, bool writeTransaction);
    void openConnection(const QList<CollectionSchema>& schemas);

    struct Queued {
        Job job;
        bool writeTransaction;
        std::function<void(std::exception_ptr)> finish;
    };

    QString m_filePath;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Queued> m_queue;
    bool m_stopping = false;
    std::atomic<bool> m_openFailed{false};
    std::exception_ptr m_openError;
    std::unique_ptr<StoreNotices> m_notices;
    struct Worker;
    std::unique_ptr<Worker> m_worker;
    std::thread m_thread;
};
