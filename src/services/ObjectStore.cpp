#include "services/ObjectStore.h"

#include "entities/CollectionSchema.h"
#include "platform/core/PrivateFiles.h"
#include "services/CloudLinks.h"
#include "services/DatabaseError.h"
#include "services/FindingsStore.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "services/StoreFailure.h"
#include "services/TreeStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPromise>
#include <QScopeGuard>
#include <QStringList>
#include <QtEndian>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcObjectStore, "verdalis.store")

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

// A checksum of each record's data beside it. Records written before stay without one (NULL)
// until they are next written.
void migrateTo2(SqliteConnection& db) {
    for (const char* table : {"User", "History", "Settings"}) {
        db.exec(QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN checksum INTEGER").arg(QLatin1String(table)));
    }
    // In Image the checksum goes before data, so that reading it never walks the image bytes. A
    // table that already holds images gets it at the end instead: rebuilding would copy them all.
    if (db.queryInt64(QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"Image\")")) != 0) {
        db.exec(QStringLiteral("ALTER TABLE \"Image\" ADD COLUMN checksum INTEGER"));
        return;
    }
    // Ids once given stay given, also across the rebuild.
    const qint64 lastId = db.queryInt64(
        QStringLiteral("SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'Image'"));
    db.exec(QStringLiteral(
        "DROP TABLE \"Image\";"
        "CREATE TABLE \"Image\" (id INTEGER PRIMARY KEY AUTOINCREMENT, historyId INTEGER NOT NULL,"
        " conditionsCount INTEGER NOT NULL, imageDate TEXT NOT NULL, isAbiotic INTEGER NOT NULL,"
        " isDiseased INTEGER NOT NULL, isPest INTEGER NOT NULL, isSynced INTEGER NOT NULL,"
        " latCoordinates REAL, longCoordinates REAL, timestamp INTEGER NOT NULL, url TEXT,"
        " checksum INTEGER, data BLOB NOT NULL);"
        "CREATE INDEX Image_historyId ON \"Image\" (historyId);"));
    if (lastId > 0) {
        db.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('Image', %1)").arg(lastId));
    }
}

// A checksum of each detection row beside it, given to the rows already there.
void migrateTo3(SqliteConnection& db) {
    FindingsStore::addChecksums(db);
}

const QList<void (*)(SqliteConnection&)>& migrations() {
    static const QList<void (*)(SqliteConnection&)> steps = {&migrateTo1, &migrateTo2, &migrateTo3};
    return steps;
}

// Undoes what is left of a failed transaction. The engine may have ended it already (a full disk
// does that), and then the first failure is the one to tell, not the rollback's. After a failed
// write of the file the engine leaves the journal for the next read to play back: that read is made
// now, so that the file is whole again at once and not only when a later program opens it.
void rollBackAfterFailure(SqliteConnection& db) {
    if (!sqlite3_get_autocommit(db.handle())) {
        sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db.handle(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

void inTransaction(SqliteConnection& db, const std::function<void()>& work) {
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        work();
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        rollBackAfterFailure(db);
        throw;
    }
}

// Gives every property a slot: known properties keep the offset the file recorded, new ones are
// appended behind the largest slot so far. Older records, whose fixed part ends earlier, then
// read the new properties as no value.
// With `record` false nothing is written: new properties get their slots in memory only.
QHash<QString, SlotLayout> assignSlots(SqliteConnection& db, const QList<CollectionSchema>& schemas,
                                       bool record = true) {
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
            if (record) {
                insert.bind(1, schema.name);
                insert.bind(2, property.name);
                insert.bind(3, type);
                insert.bindInt64(4, end);
                insert.step();
                insert.reset();
            }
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

// A store of this program: numbered by its migrations and holding the slot table.
bool isStoreOfThisProgram(const QString& path) {
    if (headerSchemaVersion(path) < 1) {
        return false;
    }
    try {
        SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
        sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return connection.queryInt64(QStringLiteral(
                   "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '_schema'")) == 1;
    } catch (const AppError& error) {
        qCWarning(lcObjectStore).noquote()
            << "The earlier store" << path << "cannot be read:" << error.message();
        return false;
    }
}

// Earlier builds kept the store as default.sqlite, a name other programs use too. Ours is moved
// once, its journal (and log) first, so that an interrupted move leaves them with the file.
void moveLegacyStore(const QString& directory, const QString& target) {
    const QString legacy = QDir(directory).filePath(ObjectStore::legacyFileName());
    if (QFileInfo::exists(target) || !QFileInfo::exists(legacy) || !isStoreOfThisProgram(legacy)) {
        return;
    }
    for (const QString& suffix :
         {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(legacy + suffix) && !QFileInfo::exists(target + suffix)) {
            QFile::rename(legacy + suffix, target + suffix);
        }
    }
    if (QFile::rename(legacy, target)) {
        qCInfo(lcObjectStore).noquote() << "Moved the store" << legacy << "to" << target;
    }
}

void refuseNewerSchema(const QString& path, qint64 version) {
    if (version > ObjectStore::schemaVersion) {
        throw DatabaseError(0,
                            QStringLiteral("The database %1 was written by a newer version of this program "
                                           "(schema version %2; this version knows up to %3). It was not "
                                           "opened and has not been changed.")
                                .arg(path)
                                .arg(version)
                                .arg(ObjectStore::schemaVersion));
    }
}

// A file that holds tables but no slot table belongs to another program.
void refuseForeignFile(const QString& path, SqliteConnection& connection) {
    const qint64 tables =
        connection.queryInt64(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"));
    const qint64 slotTables = connection.queryInt64(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '_schema'"));
    if (tables > 0 && slotTables == 0) {
        throw DatabaseError(0,
                            QStringLiteral("The file %1 holds tables but is not a store of this program (it "
                                           "has no _schema table). It was not opened and has not been "
                                           "changed; move it away or choose another data folder.")
                                .arg(path));
    }
}

} // namespace

struct ObjectStore::Worker {
    std::unique_ptr<SqliteConnection> connection;
    std::unique_ptr<StoreSession> session;
};

ObjectStore::ObjectStore(const QString& directory, const QList<QJsonObject>& schemas)
    : m_filePath(QDir(directory).filePath(fileName())), m_notices(std::make_unique<StoreNotices>()),
      m_worker(std::make_unique<Worker>()) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        m_notices->moveToThread(application->thread());
    }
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

void ObjectStore::openConnection(const QList<CollectionSchema>& schemas) {
    const QString directory = QFileInfo(m_filePath).path();
    PrivateFiles::makeDirectory(directory);
    moveLegacyStore(directory, m_filePath);
    // A newer file is refused before anything is written. Its header is read first, without
    // the engine, so that not even the log files appear beside it; a version that only a
    // pending log holds is caught after opening, and closing then leaves that log alone.
    refuseNewerSchema(m_filePath, headerSchemaVersion(m_filePath));
    // The engine gives its journal the file's own mode.
    PrivateFiles::createFile(m_filePath);
    auto connection = std::make_unique<SqliteConnection>(m_filePath);
    sqlite3_db_config(connection->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const qint64 version = connection->queryInt64(QStringLiteral("PRAGMA user_version"));
    refuseNewerSchema(m_filePath, version);
    refuseForeignFile(m_filePath, *connection);
    sqlite3_db_config(connection->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // Earlier builds created the file readable by others.
    for (const QString& path : {m_filePath, QString(m_filePath + QStringLiteral("-journal"))}) {
        if (PrivateFiles::restrictToOwner(path)) {
            qCInfo(lcObjectStore).noquote() << "Made" << path << "private to its owner";
        }
    }
    if (connection->queryInt64(QStringLiteral("SELECT count(*) FROM sqlite_master")) == 0) {
        connection->exec(QStringLiteral("PRAGMA page_size = %1").arg(pageSize));
    }
    // A rollback journal: image records are mostly new pages, which it writes once, where a
    // write-ahead log writes every byte twice (log, then checkpoint). A file another process
    // still holds in WAL mode stays so until it is closed there.
    const QString journal = connection->queryText(QStringLiteral("PRAGMA journal_mode = TRUNCATE"));
    if (journal.compare(QStringLiteral("truncate"), Qt::CaseInsensitive) != 0 &&
        journal.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
        throw DatabaseError(
            0,
            QStringLiteral("The database %1 cannot keep a rollback journal (%2)").arg(m_filePath, journal));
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
    inTransaction(*connection, [&] {
        layouts = assignSlots(*connection, schemas);
        // Beside the collections, not numbered with them: an earlier build still opens the file.
        FindingsStore::prepare(*connection);
        TreeStore::prepare(*connection);
        CloudLinks::prepare(*connection);
    });
    m_worker->session = std::make_unique<StoreSession>(*connection, std::move(layouts));
    m_worker->connection = std::move(connection);
}

void ObjectStore::workerLoop(QList<QJsonObject> schemaJson) {
    try {
        QList<CollectionSchema> schemas;
        for (const QJsonObject& json : schemaJson) {
            schemas.append(CollectionSchema::fromJson(json));
        }
        openConnection(schemas);
    } catch (const DatabaseError& error) {
        // The engine's "database or disk is full" leaves out which it is, and how full.
        m_openError = StoreFailure::isDiskFull(error)
                          ? std::make_exception_ptr(DatabaseError(
                                error.code(), StoreFailure::describe(error, QFileInfo(m_filePath).path())))
                          : std::current_exception();
        m_openFailed = true;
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
    StoreSession& session = *m_worker->session;
    db.exec(writeTransaction ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    try {
        job(session);
        if (!writeTransaction) {
            // A read changed nothing, so how it ends does not matter; after the engine met a
            // damaged page (which the read reported or left out) COMMIT would fail with that.
            sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            return;
        }
        db.exec(QStringLiteral("COMMIT"));
        // Posted before the job's caller hears of the commit, so the notice arrives first.
        HistoryChanges changes = session.takeHistoryChanges();
        if (!changes.isEmpty()) {
            StoreNotices* notices = m_notices.get();
            QMetaObject::invokeMethod(
                notices, [notices, changes] { Q_EMIT notices->historyChanged(changes); },
                Qt::QueuedConnection);
        }
    } catch (...) {
        session.takeHistoryChanges();
        rollBackAfterFailure(db);
        throw;
    }
}

ObjectStore::CheckReport ObjectStore::check(const QString& filePath, const QList<QJsonObject>& schemaJson) {
    if (!QFileInfo(filePath).isFile()) {
        throw DatabaseError(0, QStringLiteral("There is no store at %1").arg(filePath));
    }
    refuseNewerSchema(filePath, headerSchemaVersion(filePath));
    SqliteConnection connection(filePath, SqliteConnection::Mode::ReadOnly);
    qint64 version = 0;
    try {
        version = connection.queryInt64(QStringLiteral("PRAGMA user_version"));
    } catch (const DatabaseError& error) {
        if (error.code() != SQLITE_READONLY_ROLLBACK) {
            throw;
        }
        // Undoing it is a write, which a check never makes.
        throw DatabaseError(error.code(),
                            QStringLiteral("The store holds a transaction that a stopped program left "
                                           "unfinished; open it once with the program (for example with "
                                           "\"verdalis list\"), which undoes it, then check again"));
    }
    refuseNewerSchema(filePath, version);
    refuseForeignFile(filePath, connection);

    CheckReport report;
    connection.exec(QStringLiteral("BEGIN"));
    // One read transaction for all of it; it wrote nothing, so its end cannot fail in a way that matters.
    const auto end = qScopeGuard(
        [&connection] { sqlite3_exec(connection.handle(), "COMMIT", nullptr, nullptr, nullptr); });
    {
        SqliteStatement integrity(connection.handle(), QStringLiteral("PRAGMA integrity_check"));
        try {
            while (integrity.step()) {
                const QString line = integrity.columnText(0);
                if (line != QStringLiteral("ok")) {
                    report.integrityProblems.append(line);
                }
            }
        } catch (const DatabaseError& error) {
            // A page so damaged that the check itself stops there.
            report.integrityProblems.append(QStringLiteral("the check stopped: %1").arg(error.message()));
        }
    }
    if (version < 1) {
        return report; // nothing stored yet
    }
    QList<CollectionSchema> schemas;
    for (const QJsonObject& json : schemaJson) {
        schemas.append(CollectionSchema::fromJson(json));
    }
    StoreSession session(connection, assignSlots(connection, schemas, false), version >= 2);
    const auto checkCollection = [&](const QString& collection, auto checkAll) {
        try {
            report.readableRecords += checkAll();
        } catch (const AppError& error) {
            report.damaged.append(
                {collection, 0, QStringLiteral("the table cannot be read: %1").arg(error.message())});
        }
    };
    checkCollection(QStringLiteral("User"), [&] { return session.checkAll<User>(report.damaged); });
    checkCollection(QStringLiteral("History"), [&] { return session.checkAll<History>(report.damaged); });
    checkCollection(QStringLiteral("Image"), [&] { return session.checkAll<Image>(report.damaged); });
    checkCollection(QStringLiteral("Settings"), [&] { return session.checkAll<Settings>(report.damaged); });
    if (version >= 3 &&
        connection.queryInt64(QStringLiteral(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'ImageDetection'")) > 0) {
        checkCollection(QStringLiteral("ImageDetection"),
                        [&] { return FindingsStore::checkDetections(connection, report.damaged); });
    }
    if (connection.queryInt64(QStringLiteral(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'ScanTree'")) > 0) {
        checkCollection(QStringLiteral("ScanTree"),
                        [&] { return TreeStore::check(connection, report.damaged); });
    }
    return report;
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
