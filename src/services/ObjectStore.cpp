#include "services/ObjectStore.h"

#include "entities/CollectionSchema.h"
#include "services/DatabaseError.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QScopeGuard>
#include <QStringList>
#include <QtEndian>
#include <sqlite3.h>

namespace {

// Each step brings the file from version n - 1 to n and runs in its own transaction.
void migrateTo1(SqliteConnection& db) {
    db.exec(QStringLiteral(
        "CREATE TABLE _schema (collection TEXT NOT NULL, property TEXT NOT NULL, type TEXT NOT NULL,"
        " slotOffset INTEGER NOT NULL, PRIMARY KEY (collection, property));"
        "CREATE TABLE \"User\" (id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL);"
        "CREATE TABLE \"History\" (id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL);"
        // The plain columns precede data so that reading them never touches the image bytes.
        "CREATE TABLE \"Image\" (id INTEGER PRIMARY KEY AUTOINCREMENT, historyId INTEGER NOT NULL,"
        " conditionsCount INTEGER NOT NULL, imageDate TEXT NOT NULL, isAbiotic INTEGER NOT NULL,"
        " isDiseased INTEGER NOT NULL, isPest INTEGER NOT NULL, isSynced INTEGER NOT NULL,"
        " latCoordinates REAL, longCoordinates REAL, timestamp INTEGER NOT NULL, url TEXT,"
        " data BLOB NOT NULL);"
        "CREATE INDEX Image_historyId ON \"Image\" (historyId);"
        "CREATE TABLE \"Settings\" (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL,"
        " data BLOB NOT NULL);"
        "CREATE INDEX Settings_key ON \"Settings\" (key);"));
}

const QList<void (*)(SqliteConnection&)>& migrations() {
    static const QList<void (*)(SqliteConnection&)> steps = {&migrateTo1};
    return steps;
}

void inTransaction(SqliteConnection& db, const std::function<void()>& work) {
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        work();
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        db.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Gives every property a slot: known properties keep the offset the file recorded, new ones are
// appended behind the largest slot so far. Older records, whose fixed part ends earlier, then
// read the new properties as no value.
QHash<QString, SlotLayout> assignSlots(SqliteConnection& db, const QList<CollectionSchema>& schemas) {
    QHash<QString, SlotLayout> layouts;
    for (const CollectionSchema& schema : schemas) {
        QHash<QString, std::pair<QString, quint32>> known;
        quint32 end = 2;
        {
            SqliteStatement select(
                db.handle(),
                QStringLiteral("SELECT property, type, slotOffset FROM _schema WHERE collection = ?1"));
            select.bind(1, schema.name);
            while (select.step()) {
                const QString type = select.columnText(1);
                const auto offset = quint32(select.columnInt64(2));
                known.insert(select.columnText(0), {type, offset});
                // Every stored type but Bool takes eight bytes.
                end = std::max(end, offset + quint32(type == QStringLiteral("Bool") ? 1 : 8));
            }
        }
        SlotLayout layout;
        layout.schema = schema;
        SqliteStatement insert(db.handle(),
                               QStringLiteral("INSERT INTO _schema (collection, property, type, slotOffset)"
                                              " VALUES (?1, ?2, ?3, ?4)"));
        for (const PropertySchema& property : schema.properties) {
            const QString type = CollectionSchema::typeName(property.type);
            const auto found = known.constFind(property.name);
            if (found != known.constEnd()) {
                if (found->first != type) {
                    throw DatabaseError(0, QStringLiteral("%1.%2 is stored as %3 and cannot be read as %4")
                                               .arg(schema.name, property.name, found->first, type));
                }
                layout.offsets.append(found->second);
                continue;
            }
            layout.offsets.append(end);
            insert.bind(1, schema.name);
            insert.bind(2, property.name);
            insert.bind(3, type);
            insert.bindInt64(4, end);
            insert.step();
            insert.reset();
            end += quint32(CollectionSchema::slotSize(property.type));
        }
        if (end > 0xffff) {
            throw DatabaseError(0, QStringLiteral("Collection %1 has too many properties").arg(schema.name));
        }
        layout.fixedSize = end;
        layouts.insert(schema.name, layout);
    }
    return layouts;
}

// The user_version field of an SQLite file header (big-endian at offset 60); 0 when the file is
// missing or is no SQLite file, which the engine then reports itself.
qint64 headerSchemaVersion(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
        return 0;
    }
    return qint64(qFromBigEndian<quint32>(header.constData() + 60));
}

} // namespace

void ObjectStore::refuseNewerSchema(qint64 version) const {
    if (version > schemaVersion) {
        throw DatabaseError(0,
                            QStringLiteral("The database %1 was written by a newer version of this program "
                                           "(schema version %2; this version knows up to %3). It was not "
                                           "opened and has not been changed.")
                                .arg(m_filePath)
                                .arg(version)
                                .arg(schemaVersion));
    }
}

struct ObjectStore::Worker {
    std::unique_ptr<SqliteConnection> connection;
    std::unique_ptr<StoreSession> session;
};

ObjectStore::ObjectStore(const QString& directory, const QList<QJsonObject>& schemas, const QString& name)
    : m_filePath(QDir(directory).filePath(name + QStringLiteral(".sqlite"))),
      m_worker(std::make_unique<Worker>()) {
    QDir().mkpath(directory);
    m_thread = std::thread([this, schemas] { workerLoop(schemas); });
}

ObjectStore::~ObjectStore() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

QCoro::Task<void> ObjectStore::opened() {
    co_await read([](StoreSession&) {});
}

QFuture<std::exception_ptr> ObjectStore::post(Job job, bool writeTransaction) {
    auto promise = std::make_shared<QPromise<std::exception_ptr>>();
    promise->start();
    QFuture<std::exception_ptr> future = promise->future();
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(job), writeTransaction, [promise](std::exception_ptr error) {
                               promise->addResult(error);
                               promise->finish();
                           }});
    }
    m_wake.notify_one();
    return future;
}

void ObjectStore::workerLoop(QList<QJsonObject> schemaJson) {
    try {
        QList<CollectionSchema> schemas;
        for (const QJsonObject& json : schemaJson) {
            schemas.append(CollectionSchema::fromJson(json));
        }
        // A newer file is refused before anything is written. Its header is read first, without
        // the engine, so that not even the log files appear beside it; a version that only a
        // pending log holds is caught after opening, and closing then leaves that log alone.
        refuseNewerSchema(headerSchemaVersion(m_filePath));
        auto connection = std::make_unique<SqliteConnection>(m_filePath);
        sqlite3_db_config(connection->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        const qint64 version = connection->queryInt64(QStringLiteral("PRAGMA user_version"));
        refuseNewerSchema(version);
        sqlite3_db_config(connection->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
        if (connection->queryInt64(QStringLiteral("SELECT count(*) FROM sqlite_master")) == 0) {
            connection->exec(QStringLiteral("PRAGMA page_size = %1").arg(pageSize));
        }
        // A rollback journal: image records are mostly new pages, which it writes once, where a
        // write-ahead log writes every byte twice (log, then checkpoint). A file another process
        // still holds in WAL mode stays so until it is closed there.
        const QString journal = connection->queryText(QStringLiteral("PRAGMA journal_mode = TRUNCATE"));
        if (journal.compare(QStringLiteral("truncate"), Qt::CaseInsensitive) != 0 &&
            journal.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
            throw DatabaseError(0, QStringLiteral("The database %1 cannot keep a rollback journal (%2)")
                                       .arg(m_filePath, journal));
        }
        // Every commit reaches the disk before its caller hears of it.
        connection->exec(QStringLiteral("PRAGMA synchronous = FULL"));
        for (qint64 step = version; step < schemaVersion; ++step) {
            SqliteConnection& db = *connection;
            inTransaction(db, [&] {
                // Another process may have migrated the file meanwhile.
                if (db.queryInt64(QStringLiteral("PRAGMA user_version")) == step) {
                    migrations()[step](db);
                    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1));
                }
            });
        }
        QHash<QString, SlotLayout> layouts;
        inTransaction(*connection, [&] { layouts = assignSlots(*connection, schemas); });
        m_worker->session = std::make_unique<StoreSession>(*connection, std::move(layouts));
        m_worker->connection = std::move(connection);
    } catch (...) {
        m_openError = std::current_exception();
        m_openFailed = true;
    }

    for (;;) {
        Queued queued;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                break;
            }
            queued = std::move(m_queue.front());
            m_queue.pop_front();
        }
        std::exception_ptr error = m_openError;
        if (!error) {
            try {
                runJob(queued.job, queued.writeTransaction);
            } catch (...) {
                error = std::current_exception();
            }
        }
        queued.finish(error);
    }
    m_worker->session.reset();
    m_worker->connection.reset();
}

void ObjectStore::runJob(const Job& job, bool writeTransaction) {
    SqliteConnection& db = *m_worker->connection;
    db.exec(writeTransaction ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    try {
        job(*m_worker->session);
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // A failed COMMIT may already have ended the transaction.
        try {
            db.exec(QStringLiteral("ROLLBACK"));
        } catch (const AppError&) {
        }
        throw;
    }
}

std::shared_ptr<ObjectStore> ObjectStore::defaultInstance(const QString& directory,
                                                          const QList<QJsonObject>& schemas) {
    static std::mutex mutex;
    static std::shared_ptr<ObjectStore> instance;
    std::lock_guard lock(mutex);
    if (!instance || instance->openFailed()) {
        instance = std::make_shared<ObjectStore>(directory, schemas);
    }
    return instance;
}
