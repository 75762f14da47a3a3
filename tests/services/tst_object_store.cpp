/*
 * Opens real SQLite files through ObjectStore and checks how a file is set up, migrated, refused
 * or renamed, and what survives failed writes and changed bytes. Work goes in as lambdas given to
 * read or write, which run against a StoreSession, and await blocks the test until the returned
 * task has its result or throws. A store is closed, by leaving its scope or by reset, before a raw
 * SqliteConnection prepares the same file or its bytes are compared. Each test has its own
 * directory; one of them also points VERDALIS_DATA_DIR at it and puts the old value back.
 */
#include "entities/HistoryCodec.h"
#include "entities/ImageCodec.h"
#include "entities/RecordWriter.h"
#include "services/DatabaseError.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QScopeGuard>
#include <QTest>
#include <sqlite3.h>
#include <thread>

using support::await;
using support::errorOf;
using support::fingerprint;

namespace {

// The constructor does not report a bad file: the error comes out of opened(), read() or write().
// A test that goes straight to read or write need not await opened() first.
std::unique_ptr<ObjectStore> openStore(const QString& dir, const QList<QJsonObject>& schemas) {
    return std::make_unique<ObjectStore>(dir, schemas);
}

// The same path the store forms from the directory, so a test can plant or alter the file before a
// store opens it.
QString databasePath(const QString& dir) {
    return QDir(dir).filePath(ObjectStore::fileName());
}

// History as it was before isSynced and totalPest existed.
CollectionSchema oldHistorySchema() {
    CollectionSchema schema = HistoryCodec::schema();
    // The later index has to go first, because removeAt moves everything behind it one place down.
    // With isSynced at 0 and totalPest at 6, removing isSynced first would leave totalPest at 5
    // and make index 6 point past the end.
    schema.properties.removeAt(HistoryCodec::TotalPest);
    schema.properties.removeAt(HistoryCodec::IsSynced);
    return schema;
}

// Images differ only in historyId, which the tests use to tell which of them survived. No id is
// given, so putting two samples adds two records.
Image sampleImage(qint64 historyId) {
    return Image(1, historyId, QStringLiteral("NA"), true, true, false, 1.0, 2.0, QByteArray(5000, 'x'));
}

// QTest calls the private slots in the order they are declared, and runs a slot once per row of
// the function that has its name with _data added.
class TestObjectStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The settings are read inside the store's own session because synchronous belongs to a
    // connection, not to the file: a second connection would report its own value. The results
    // travel back as one tuple.
    void fileIsSetUpForLargeRecords() {
        const auto dir = support::freshDirectory();
        auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
        await(store->opened());
        // Taken before the read, since the lambda runs on another thread and compares its own id
        // with this one there.
        const auto mainThread = std::this_thread::get_id();
        const auto [pageSize, journal, synchronous, version, offThread] =
            await(store->read([mainThread](StoreSession& session) {
                SqliteConnection& db = session.connection();
                return std::tuple{db.queryInt64(QStringLiteral("PRAGMA page_size")),
                                  db.queryText(QStringLiteral("PRAGMA journal_mode")),
                                  db.queryInt64(QStringLiteral("PRAGMA synchronous")),
                                  db.queryInt64(QStringLiteral("PRAGMA user_version")),
                                  std::this_thread::get_id() != mainThread};
            }));
        QCOMPARE(pageSize, 65536);
        QCOMPARE(journal, QStringLiteral("truncate"));
        QCOMPARE(synchronous, 2); // FULL: a commit is on disk when its caller hears of it
        QCOMPARE(version, ObjectStore::schemaVersion);
        QVERIFY(offThread);
    }

    // Earlier builds kept a write-ahead log: such a file opens with everything in it, the log
    // included, and keeps a rollback journal from then on.
    void fileLeftInWalModeOpensWithItsRecords() {
        const auto dir = support::freshDirectory();
        const QString path = databasePath(dir->path());
        {
            // This store must be closed before the raw connection below changes the journal mode,
            // which needs the file to itself.
            auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
            await(store->write([](StoreSession& session) {
                session.put(sampleImage(1));
                session.put(sampleImage(2));
            }));
        }
        {
            SqliteConnection earlier(path);
            // Without automatic checkpoints the DELETE stays in the log, while the main file still
            // holds both images.
            earlier.exec(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"));
            earlier.exec(QStringLiteral("DELETE FROM \"Image\" WHERE historyId = 1"));
            // Closing the last connection would normally copy the log into the database and delete
            // it. This switch prevents that, so the next open finds a log with work in it.
            sqlite3_db_config(earlier.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        // Confirms the starting point: with an empty log the rest of the test would prove nothing
        // about it.
        QVERIFY(QFileInfo(path + QStringLiteral("-wal")).size() > 0);

        auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
        const auto [journal, historyIds] = await(store->read([](StoreSession& session) {
            QList<qint64> ids;
            for (const Image& image : session.findAll<Image>()) {
                ids.append(image.historyId);
            }
            return std::pair{session.connection().queryText(QStringLiteral("PRAGMA journal_mode")), ids};
        }));
        QCOMPARE(journal, QStringLiteral("truncate"));
        // Image 1 was deleted in the log alone, so reading the main file without it would give 1
        // and 2.
        QCOMPARE(historyIds, QList<qint64>{2});
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
    }

    // Offsets are assigned once and kept: a property added later gets a slot behind the old fixed
    // part, so records written before it read it as no value and everything else stays in place.
    void slotOffsetsSurviveAddedProperties() {
        const auto dir = support::freshDirectory();
        QList<QJsonObject> oldSchemas = LocalDbServices::collectionSchemas();
        // History has to be the second schema in the list. If that order changes, this line
        // replaces another collection and leaves History in the list twice.
        oldSchemas[1] = oldHistorySchema().toJson();
        qint64 oldId = 0;
        {
            auto store = openStore(dir->path(), oldSchemas);
            oldId = await(store->write([](StoreSession& session) {
                const SlotLayout& layout = session.layout(QStringLiteral("History"));
                RecordWriter writer(layout);
                // Property indexes count within the old schema. It lacks isSynced, which otherwise
                // comes first, so scanName is 0 here but 1 in the current schema.
                writer.writeString(0, QStringLiteral("written long ago"));
                writer.writeDateTime(1, QDateTime::fromMSecsSinceEpoch(1700000000000));
                writer.writeLong(2, 1);
                writer.writeLong(3, 4);
                writer.writeLong(4, 3);
                // With no id given the store assigns one and returns it, which lets the old record
                // be recognised after the migration.
                return session.putRaw(QStringLiteral("History"), std::nullopt, writer.finish());
            }));
        }
        // Listed in the property order of the current schema. The five old slots of 8 bytes start
        // at 2, 10, 18, 26 and 34 and end at 42. The added isSynced takes the one byte at 42 and
        // totalPest the 8 bytes from 43, which makes the fixed part 51 bytes long.
        const QList<quint32> expectedOffsets{42, 2, 10, 18, 26, 34, 43};
        // The first pass adds the properties to the old file; the second shows that the offsets
        // are read back and not assigned anew.
        for (int reopen = 0; reopen < 2; ++reopen) {
            auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
            const SlotLayout layout = await(
                store->read([](StoreSession& session) { return session.layout(QStringLiteral("History")); }));
            QCOMPARE(layout.offsets, expectedOffsets);
            QCOMPARE(layout.fixedSize, 51u);
            // Written in the first pass only, so both passes expect two records, the old one
            // first.
            if (reopen == 0) {
                History fresh(QStringLiteral("new"), 9, 1, 1, 7);
                fresh.isSynced = true;
                await(store->write([fresh](StoreSession& session) { session.put(fresh); }));
            }
            const QList<History> all =
                await(store->read([](StoreSession& session) { return session.findAll<History>(); }));
            QCOMPARE(all.size(), 2);
            QCOMPARE(all[0].id, std::optional<qint64>(oldId));
            QCOMPARE(all[0].scanName, QStringLiteral("written long ago"));
            QCOMPARE(all[0].timestamp, QDateTime::fromMSecsSinceEpoch(1700000000000));
            QCOMPARE(all[0].totalConditionsCount, 4);
            QCOMPARE(all[0].totalDiseased, 3);
            // The old record ends its fixed part before these two slots, and a missing value reads
            // as false or 0.
            QCOMPARE(all[0].isSynced, false);
            QCOMPARE(all[0].totalPest, 0);
            QCOMPARE(all[1].isSynced, true);
            QCOMPARE(all[1].totalPest, 7);
        }
    }

    void refusedFilesStayUnchanged_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expectedError");
        // The text is searched for within the error, so a row gives only the part that tells its
        // case from the others. The 3 is a literal and has to follow ObjectStore::schemaVersion
        // when that is raised.
        QTest::newRow("newer schema") << QStringLiteral("newer")
                                      << QStringLiteral("was written by a newer version of this program "
                                                        "(schema version 99; this version knows up to 3)");
        QTest::newRow("newer schema with its log not yet copied")
            << QStringLiteral("newer-with-log")
            << QStringLiteral("was written by a newer version of this program");
        QTest::newRow("not a database")
            << QStringLiteral("garbage") << QStringLiteral("file is not a database");
        QTest::newRow("another program's database")
            << QStringLiteral("foreign")
            << QStringLiteral("holds tables but is not a store of this program (it has no _schema table). "
                              "It was not opened and has not been changed");
    }
    // Builds one unacceptable file, records its fingerprint and the directory listing, lets a
    // store try to open it and compares both afterwards. The listing catches a journal or log file
    // left beside a database that is itself unchanged.
    void refusedFilesStayUnchanged() {
        QFETCH(QString, kind);
        QFETCH(QString, expectedError);
        const auto dir = support::freshDirectory();
        const QString path = databasePath(dir->path());
        if (kind == QStringLiteral("newer")) {
            {
                // The file starts as a valid store with a record in it, so the version number is
                // the only ground for refusing it.
                auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
                await(store->write(
                    [](StoreSession& session) { session.put(History(QStringLiteral("kept"), 1, 1, 0, 0)); }));
            }
            SqliteConnection(path).exec(QStringLiteral("PRAGMA user_version = 99"));
        } else if (kind == QStringLiteral("newer-with-log")) {
            {
                auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
                await(store->opened());
            }
            // The newer program stopped with committed pages still only in the log.
            SqliteConnection newer(path);
            // In WAL mode the version 99 and the new row are in the log alone. Looking at the main
            // file by itself would still show the version this program knows.
            newer.exec(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                                      "PRAGMA user_version = 99;"
                                      "INSERT INTO \"History\" (data) VALUES (x'0200')"));
            sqlite3_db_config(newer.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        } else if (kind == QStringLiteral("foreign")) {
            // The temporary connection closes at the end of the statement, before the fingerprint
            // is taken.
            SqliteConnection(path).exec(
                QStringLiteral("CREATE TABLE notes (x); INSERT INTO notes VALUES (1)"));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // These bytes do not begin with SQLite's header, and there are more of them than one
            // page of 65536.
            file.write(QByteArray(70000, '\x5a'));
        }
        const QByteArray before = fingerprint(path);
        const QStringList filesBefore = QDir(dir->path()).entryList(QDir::Files);

        auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
        const QString openError = errorOf([&] { await(store->opened()); });
        QVERIFY2(openError.contains(expectedError), qPrintable(openError));
        QVERIFY(store->openFailed());
        // Every later operation fails with the same error and writes nothing.
        const QString writeError = errorOf([&] {
            await(store->write(
                [](StoreSession& session) { session.put(History(QStringLiteral("no"), 0, 0, 0, 0)); }));
        });
        QCOMPARE(writeError, openError);
        // The store is closed before the comparison, so that whatever closing does to the
        // directory is covered too.
        store.reset();
        QCOMPARE(fingerprint(path), before);
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), filesBefore);
    }

    // Earlier builds named the file default.sqlite, as other programs do: only a store of this
    // program is moved to the new name, with its journal; another program's file stays as it is.
    void storeUnderTheOldNameIsMovedOnce_data() {
        QTest::addColumn<bool>("ours");
        QTest::newRow("a store of this program") << true;
        QTest::newRow("another program's database") << false;
    }
    // Opens the directory twice. The first open finds only the old name; the second finds the
    // current one and must neither move nor lose anything. A foreign file gives 0 images both
    // times, because a new store is made beside it.
    void storeUnderTheOldNameIsMovedOnce() {
        QFETCH(bool, ours);
        const auto dir = support::freshDirectory();
        const QString legacy = QDir(dir->path()).filePath(ObjectStore::legacyFileName());
        const QString current = databasePath(dir->path());
        if (ours) {
            {
                auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
                await(store->write([](StoreSession& session) { session.put(sampleImage(3)); }));
            }
            QVERIFY(QFile::rename(current, legacy));
            // The truncate journal mode leaves an empty journal file behind after a commit. SQLite
            // finds a journal by the name of its database, so the two have to be renamed together.
            QVERIFY(QFile::rename(current + QStringLiteral("-journal"), legacy + QStringLiteral("-journal")));
        } else {
            SqliteConnection(legacy).exec(QStringLiteral("CREATE TABLE notes (x)"));
        }
        const QByteArray legacyBefore = fingerprint(legacy);

        for (int open = 0; open < 2; ++open) {
            auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
            const qsizetype images =
                await(store->read([](StoreSession& session) { return session.findAll<Image>().size(); }));
            QCOMPARE(images, ours ? 1 : 0);
        }
        QVERIFY(QFileInfo::exists(current));
        QCOMPARE(QFileInfo::exists(legacy), !ours);
        QCOMPARE(QFileInfo::exists(legacy + QStringLiteral("-journal")), false);
        if (!ours) {
            QCOMPARE(fingerprint(legacy), legacyBefore);
        }
    }

    // The checksum is written with the data and read with it; a record from before checksums
    // reads as it is and gets one when next written.
    void checksumsAreKeptAndChecked() {
        const auto dir = support::freshDirectory();
        auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
        const qint64 id = await(store->write([](StoreSession& session) {
            const qint64 stored = session.put(History(QStringLiteral("old"), 1, 1, 0, 0));
            session.put(History(QStringLiteral("other"), 2, 0, 2, 0));
            // Setting the checksum to NULL turns a normal record into one from before checksums.
            session.connection().exec(
                QStringLiteral("UPDATE \"History\" SET checksum = NULL WHERE id = %1").arg(stored));
            return stored;
        }));
        // quote() turns NULL into the text NULL and an integer into its digits, so one text query
        // serves both states.
        const auto checksum = [&] {
            return await(store->read([id](StoreSession& session) {
                return session.connection().queryText(
                    QStringLiteral("SELECT quote(checksum) FROM \"History\" WHERE id = %1").arg(id));
            }));
        };
        QCOMPARE(checksum(), QStringLiteral("NULL"));
        History old =
            await(store->read([](StoreSession& session) { return session.findAll<History>(); })).first();
        QCOMPARE(old.scanName, QStringLiteral("old"));
        old.scanName = QStringLiteral("renamed");
        // The record read back carries its id, so this put replaces the stored row and does not
        // add a third.
        await(store->write([old](StoreSession& session) { session.put(old); }));
        const QByteArray data = await(store->read(
            [id](StoreSession& session) { return session.rawRecord(QStringLiteral("History"), id); }));
        // Calculated again from the stored bytes, which ties the column to exactly what was
        // written.
        QCOMPARE(checksum(), QString::number(StoreSession::checksumOf(data)));

        // One changed byte: the record is left out and named, the others are read.
        await(store->write([id](StoreSession& session) {
            QByteArray changed = session.rawRecord(QStringLiteral("History"), id);
            // Both words have seven letters, so lengths and offsets inside the record stay valid
            // and the checksum alone can reveal the change.
            changed.replace("renamed", "renamer");
            SqliteStatement update(session.connection().handle(),
                                   QStringLiteral("UPDATE \"History\" SET data = ?1 WHERE id = ?2"));
            // The array is declared before the statement and therefore outlives it, as a bind
            // without a copy requires.
            update.bindBlobNoCopy(1, changed);
            update.bindInt64(2, id);
            update.step();
        }));
        const auto [names, damaged] = await(store->read([](StoreSession& session) {
            QList<DamagedRecord> found;
            QStringList read;
            // The list passed last receives the damaged records, and the returned list holds the
            // rest.
            for (const History& history : session.findAll<History>(std::nullopt, -1, &found)) {
                read.append(history.scanName);
            }
            return std::pair{read, found};
        }));
        QCOMPARE(names, QStringList{QStringLiteral("other")});
        QCOMPARE(damaged.size(), 1);
        QCOMPARE(damaged[0].describe(),
                 QStringLiteral("History record %1: its data does not match the checksum written with it")
                     .arg(id));
    }

    // The only use of the process's default database in this executable.
    void failedOpenStaysWithItsServicesAndALaterOneOpensAnew() {
        const auto dir = support::freshDirectory();
        const QByteArray baseDir = qgetenv("VERDALIS_DATA_DIR");
        // The guard is created before the variable is changed, so the old value returns even when
        // a check ends the test early.
        const auto restore = qScopeGuard([baseDir] { qputenv("VERDALIS_DATA_DIR", baseDir); });
        qputenv("VERDALIS_DATA_DIR", dir->path().toUtf8());
        const QString path = databasePath(dir->path());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(70000, '\x33'));
        }
        LocalDbServices failed;
        const QString openError = errorOf([&] { await(failed.openDB()); });
        QVERIFY2(openError.contains(QStringLiteral("file is not a database")), qPrintable(openError));
        // The error of the failed open is kept by this object and given again to a later call.
        QCOMPARE(errorOf([&] { await(failed.getAllHistory()); }), openError);

        QVERIFY(QFile::remove(path));
        // A second object in the same process opens the file afresh, now that the bad one is gone.
        // The earlier object keeps its error even so.
        LocalDbServices later;
        await(later.saveScan(History(QStringLiteral("fine"), 0, 0, 0, 0)));
        QCOMPARE(await(later.getAllHistory()).size(), 1);
        QCOMPARE(errorOf([&] { await(failed.getAllHistory()); }), openError);
    }

    void failedUnitOfWorkLeavesTheStoreAsItWas() {
        const auto dir = support::freshDirectory();
        auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
        await(store->write([](StoreSession& session) { session.put(sampleImage(1)); }));

        const QString thrown = errorOf([&] {
            await(store->write([](StoreSession& session) {
                // If this unit of work were committed in part, the store would hold no image or
                // image 2. After the rollback it holds image 1 alone.
                session.put(sampleImage(2));
                session.deleteAll<Image>();
                throw AppError(AppError::Kind::State, QStringLiteral("stopped halfway"));
            }));
        });
        QCOMPARE(thrown, QStringLiteral("stopped halfway"));
        const QList<Image> after =
            await(store->read([](StoreSession& session) { return session.findAll<Image>(); }));
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0].historyId, 1);
    }

    // The engine's own error reaches the caller unchanged, and the whole transaction is undone.
    void engineErrorPassesThroughUnchanged() {
        const auto dir = support::freshDirectory();
        auto store = openStore(dir->path(), LocalDbServices::collectionSchemas());
        await(store->write([](StoreSession& session) {
            // The trigger refuses one historyId, so the same transaction can have an insert that
            // succeeds and one that fails.
            session.connection().exec(
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"Image\" WHEN "
                               "NEW.historyId = 666 BEGIN SELECT RAISE(ABORT, 'refused by "
                               "test trigger'); END"));
        }));
        int code = 0;
        QString message;
        try {
            await(store->write([](StoreSession& session) {
                // RAISE(ABORT) undoes just the statement that failed. That this first image
                // disappears as well is due to the store rolling back the transaction.
                session.put(sampleImage(1));
                session.put(sampleImage(666));
            }));
        } catch (const DatabaseError& error) {
            code = error.code();
            message = error.message();
        }
        QCOMPARE(message, QStringLiteral("refused by test trigger"));
        // This is the extended code, 19 + (7 << 8) = 1811; the primary code would be the plain 19,
        // SQLITE_CONSTRAINT.
        QCOMPARE(code, SQLITE_CONSTRAINT_TRIGGER);
        QVERIFY(await(store->read([](StoreSession& session) { return session.findAll<Image>(); })).isEmpty());
        // The store goes on working.
        await(store->write([](StoreSession& session) { session.put(sampleImage(2)); }));
    }
};

} // namespace

// Creates a QCoreApplication without a GUI, so the tests run on a machine with no display.
QTEST_GUILESS_MAIN(TestObjectStore)
#include "tst_object_store.moc"
