/*
 * Exercises the local database services against a real SQLite file in a temporary directory. The
 * test object opens the store once, after pointing environment variables at its own data and key
 * directories, and init() empties the four collections and restores the key directory before each
 * case. Cases mostly go through LocalDbServices, and drop to the shared ObjectStore when they need
 * raw records, counts or deliberate damage. Service calls are coroutines, so await() turns each
 * into a plain result and errorOf() turns a failure into its text. A message handler and a
 * mutex-guarded list let one case see which thread touched the key file.
 */
#include "entities/HistoryCodec.h"
#include "entities/SettingsKeys.h"
#include "entities/UserCodec.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "support/Await.h"
#include "support/RecordBuilders.h"
#include "support/StoreFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <cmath>

using support::await;
using support::errorOf;

namespace {

// Builds an image to save with fixed position and date. The pest flag follows the parity of the
// count, so a test can predict it: a count of 3 gives pest = true, a count of 2 gives false.
ScanImageItem item(qint64 historyId, qint64 conditionsCount, const QByteArray& bytes) {
    return support::scanImageItem(historyId, bytes,
                                  {.conditions = conditionsCount,
                                   .abiotic = true,
                                   .pest = conditionsCount % 2 == 1,
                                   .latitude = 11.25,
                                   .longitude = 79.5,
                                   .date = QStringLiteral("2024:03:01 10:00:00")});
}

// The key file messages of the protection, and the thread each came from.
struct KeyFileUse {
    QString message;
    QThread* thread;
};
// Guards g_keyFileUses, because the handler runs on whichever thread logs the message while the
// test reads the list from its own.
QMutex g_keyFileUsesMutex;
QList<KeyFileUse> g_keyFileUses;
// Set when a KeyFileRecording installs the handler, which passes on to it what it does not record.
QtMessageHandler g_previousHandler = nullptr;

// Qt calls the handler synchronously on the logging thread, so currentThread() here is the thread
// that did the key file work. Messages of the protection category are kept and not printed.
void recordKeyFileUse(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (qstrcmp(context.category, "verdalis.protection") == 0) {
        QMutexLocker lock(&g_keyFileUsesMutex);
        g_keyFileUses.append({message, QThread::currentThread()});
        return;
    }
    // Other categories still reach the handler that was active before, so warnings expected
    // through QTest::ignoreMessage keep working during a recording.
    g_previousHandler(type, context, message);
}

// Records the protection's key file messages while it exists.
struct KeyFileRecording {
    KeyFileRecording() {
        // The list is emptied at the start and not at the end, so a test can inspect the messages
        // after the recording object is gone.
        g_keyFileUses.clear();
        // The rule switches on the debug output of this category, which the recording depends on
        // if the messages are logged at debug level.
        QLoggingCategory::setFilterRules(QStringLiteral("verdalis.protection.debug=true"));
        g_previousHandler = qInstallMessageHandler(recordKeyFileUse);
    }
    ~KeyFileRecording() {
        // Puts back the earlier handler first, then drops the debug rule by setting empty filter
        // rules.
        qInstallMessageHandler(g_previousHandler);
        QLoggingCategory::setFilterRules(QString());
    }
    // A copy would have its own destructor and undo the installation a second time, so copying is
    // ruled out.
    KeyFileRecording(const KeyFileRecording&) = delete;
    KeyFileRecording& operator=(const KeyFileRecording&) = delete;
};

// Gives repeatable bytes that depend on the seed, so expected content can be rebuilt instead of
// stored. Byte i is the low eight bits of i * 31 + seed * 7: seed 1 starts 7, 38, 69. Seeds 0 to
// 99 all differ in their first byte.
QByteArray patternBytes(int seed, int size) {
    // Skipping initialization is fine because the loop writes every byte before the array is
    // returned.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * 31 + seed * 7) & 0xff);
    }
    return bytes;
}

// Every case runs against the process's one database file, emptied before each case.
class TestLocalDbServices : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dataDir;
    // QTemporaryDir deletes its directory when destroyed, so both directories are held as long as
    // the test object. Members are destroyed in reverse order, so m_store lets go of the database
    // before the directories are removed.
    std::unique_ptr<QTemporaryDir> m_keyDir;
    std::shared_ptr<ObjectStore> m_store;

    // Counts records through the store itself, past the filtering of the services. This shows, for
    // example, that a user getUsers() leaves out is still stored.
    template <class Record> int storedCount() {
        return await(
            m_store->read([](StoreSession& session) { return int(session.findAll<Record>().size()); }));
    }

private Q_SLOTS:
    // Both variables must be set before the first openDB(), which puts the database file below the
    // data directory. The path comparison confirms that the cases run on the temporary file.
    void initTestCase() {
        m_dataDir = support::freshDirectory();
        m_keyDir = support::freshDirectory();
        qputenv("VERDALIS_DATA_DIR", m_dataDir->path().toUtf8());
        qputenv("VERDALIS_KEY_DIR", m_keyDir->path().toUtf8());
        m_store = await(LocalDbServices().openDB());
        QCOMPARE(m_store->filePath(),
                 QDir(m_dataDir->path()).filePath(QStringLiteral("verdalis_kernvista.sqlite")));
    }

    // Qt Test calls this before every test function and before each data row. The key directory is
    // set again because some cases point the variable at a directory that is deleted when they
    // end. Ids are not reset, so cases compare with ids they got back and do not count on starting
    // at 1.
    void init() {
        qputenv("VERDALIS_KEY_DIR", m_keyDir->path().toUtf8());
        await(m_store->write([](StoreSession& session) {
            session.deleteAll<History>();
            session.deleteAll<Image>();
            session.deleteAll<Settings>();
            session.deleteAll<User>();
        }));
    }

    void everyInstanceSharesOneDatabase() {
        LocalDbServices first;
        LocalDbServices second;
        // Compares the two store pointers, so separate service objects must hand out the very same
        // ObjectStore and not just two connections to one file.
        QCOMPARE(await(first.openDB()), await(second.openDB()));
        const History saved = await(first.saveScan(History(QStringLiteral("shared"), 1, 1, 0, 0)));
        QCOMPARE(await(second.getAllHistory()), QList<History>{saved});
    }

    void saveScanAssignsAndKeepsIds() {
        LocalDbServices db;
        QVERIFY(await(db.getAllHistory()).isEmpty());
        History first(QStringLiteral("North block"), 5, 2, 2, 1);
        QCOMPARE(first.id, std::nullopt);
        // The id comes with the returned record, so the result has to be kept for later updates or
        // deletes.
        first = await(db.saveScan(first));
        QVERIFY(first.id.has_value());

        // Saving a record that already has an id replaces it. The final list of two entries,
        // holding the new name, shows that no second copy was added.
        first.scanName = QStringLiteral("North block, renamed");
        const History again = await(db.saveScan(first));
        QCOMPARE(again.id, first.id);

        const History second = await(db.saveScan(History(QStringLiteral("South"), 0, 0, 0, 0)));
        QVERIFY(*second.id > *first.id);
        QCOMPARE(await(db.getAllHistory()), (QList<History>{first, second})); // oldest first, one per id
    }

    void recordsWithIdsKeepThemAndNewIdsNeverCollide() {
        LocalDbServices db;
        History fromCloud(QStringLiteral("downloaded"), 3, 1, 1, 1);
        // An id chosen by the caller is kept and also moves the counter: after 500 is stored, the
        // next assigned id has to be at least 501.
        fromCloud.id = 500;
        fromCloud.isSynced = true;
        QCOMPARE(await(db.saveScan(fromCloud)).id, std::optional<qint64>(500));
        const History fresh = await(db.saveScan(History(QStringLiteral("new"), 0, 0, 0, 0)));
        QVERIFY(*fresh.id > 500);

        // Ids of deleted records are not handed out again.
        await(db.deleteAllScan());
        // The collection is empty at this point, so taking the largest stored id plus one would
        // start low again and fail this check.
        const History afterDelete = await(db.saveScan(History(QStringLiteral("after"), 0, 0, 0, 0)));
        QVERIFY(*afterDelete.id > *fresh.id);
    }

    void imagesOfOneScanInIdOrder() {
        LocalDbServices db;
        // The large value is bigger than the largest SQLite page (65536 bytes), so it has to be
        // stored across several pages; the second one is tiny.
        const QByteArray bytesA = patternBytes(1, 300000);
        const QByteArray bytesB = patternBytes(2, 10);
        await(db.saveScanImages(item(7, 1, bytesA)));
        // An image of another scan is saved between the two of scan 7, so the read has to filter
        // by scan id. No History record 7 or 8 exists, so images can be stored without their scan.
        await(db.saveScanImages(item(8, 2, patternBytes(3, 5))));
        await(db.saveScanImages(item(7, 3, bytesB)));

        const QList<Image> images = await(db.getImagesForHistory(7));
        QCOMPARE(images.size(), 2);
        QVERIFY(*images[0].id < *images[1].id);
        QCOMPARE(images[0].scanImage, bytesA);
        QCOMPARE(images[1].scanImage, bytesB);
        QCOMPARE(images[0].conditionsCount, 1);
        // This image was saved with a count of 3, which is odd, so item() marked it as pest.
        QCOMPARE(images[1].isPest, true);
        QCOMPARE(images[0].isSynced, false);
        QCOMPARE(images[0].url, std::nullopt);
        QCOMPARE(images[0].imageDate, QStringLiteral("2024:03:01 10:00:00"));
        QVERIFY(images[0].timestamp.isValid());
        // An unknown scan id gives an empty list and not an error.
        QVERIFY(await(db.getImagesForHistory(9999)).isEmpty());

        // The bytes-free read gives the same records with empty bytes; the bytes come on their own.
        const QList<Image> summaries = await(db.getImageSummariesForHistory(7));
        QCOMPARE(summaries.size(), 2);
        for (int i = 0; i < 2; ++i) {
            Image withoutBytes = images[i];
            withoutBytes.scanImage.clear();
            QCOMPARE(summaries[i], withoutBytes);
            QCOMPARE(await(db.getImageBytes(*images[i].id)), images[i].scanImage);
        }

        // A missing position stays missing in both reads.
        Image unplaced(0, 70, QStringLiteral("NA"), false, false, false, std::nan(""), std::nan(""), "x");
        await(db.updateImageSynced(unplaced));
        // Checked with isnan because NaN is not equal to itself under ==.
        QVERIFY(std::isnan(await(db.getImagesForHistory(70)).first().latCoordinates));
        QVERIFY(std::isnan(await(db.getImageSummariesForHistory(70)).first().longCoordinates));
    }

    void updateHistoryUnsyncsAndSyncedFlagSets() {
        LocalDbServices db;
        History scan(QStringLiteral("synced"), 1, 1, 0, 0);
        scan.isSynced = true;
        scan = await(db.saveScan(scan));
        // The scan was saved with isSynced set, yet the stored flag is false after this call: an
        // edit marks the scan as not synced. Only updateHistorySynced sets the flag again here.
        await(db.updateHistory(scan));
        QCOMPARE(await(db.getAllHistory()).first().isSynced, false);
        await(db.updateHistorySynced(scan, true));
        QCOMPARE(await(db.getAllHistory()).first().isSynced, true);
        // Both updates replaced the record under its id and added none.
        QCOMPARE(storedCount<History>(), 1);
    }

    void updateImageSyncedStoresCloudImagesUnderTheirIds() {
        LocalDbServices db;
        Image fromCloud(2, 40, QStringLiteral("NA"), false, true, false, 1.5, 2.5, QByteArray("jpeg"));
        // The id is set by the caller, so the image must be stored under 900 and not under a newly
        // assigned id. That is also what lets the repeated call replace it.
        fromCloud.id = 900;
        fromCloud.url = QStringLiteral("https://example.invalid/users/t/900.jpg");
        await(db.updateImageSynced(fromCloud));
        await(db.updateImageSynced(fromCloud)); // a second time replaces
        const QList<Image> images = await(db.getImagesForHistory(40));
        QCOMPARE(images.size(), 1);
        QCOMPARE(images[0].id, std::optional<qint64>(900));
        QCOMPARE(images[0].isSynced, true);
        QCOMPARE(images[0].url, fromCloud.url);
    }

    void deletes() {
        LocalDbServices db;
        const History scan = await(db.saveScan(History(QStringLiteral("to delete"), 1, 1, 0, 0)));
        const History other = await(db.saveScan(History(QStringLiteral("other"), 1, 1, 0, 0)));
        await(db.saveScanImages(item(*scan.id, 1, "a")));
        await(db.saveScanImages(item(*other.id, 1, "b")));

        // A History without an id names no stored record. The call fails instead of doing nothing,
        // and both scans are still there afterwards.
        QVERIFY(errorOf([&] {
                    await(db.deleteScan(History(QStringLiteral("unsaved"), 0, 0, 0, 0)));
                }).contains(QStringLiteral("never saved")));
        QCOMPARE(storedCount<History>(), 2);

        await(db.deleteScan(scan));
        QCOMPARE(await(db.getAllHistory()), QList<History>{other});
        QCOMPARE(await(db.getImagesForHistory(*scan.id)).size(), 1); // the images stay

        // deleteScan() removes the scan alone, so its images need this separate call. The other
        // scan's image shows that the deletion is limited to one scan id.
        await(db.deleteImagesForHistory(*scan.id));
        QVERIFY(await(db.getImagesForHistory(*scan.id)).isEmpty());
        QCOMPARE(await(db.getImagesForHistory(*other.id)).size(), 1);

        await(db.deleteImages());
        await(db.deleteAllScan());
        QCOMPARE(storedCount<Image>(), 0);
        QCOMPARE(storedCount<History>(), 0);
    }

    void lowestIdSettingWins() {
        LocalDbServices db;
        QCOMPARE(await(db.getSettingByKey(SettingsKeys::pythonCommand)), std::nullopt);
        await(db.addSetting({std::nullopt, SettingsKeys::pythonCommand, QStringLiteral("python")}));
        // Adding with no id appends a record even when the key exists, so there are now two
        // records for one key.
        await(db.addSetting(
            {std::nullopt, SettingsKeys::pythonCommand, QStringLiteral("C:\\Python310\\python.exe")}));
        QCOMPARE(storedCount<Settings>(), 2);
        const std::optional<Settings> found = await(db.getSettingByKey(SettingsKeys::pythonCommand));
        QVERIFY(found.has_value());
        // The lookup returns the record with the lowest id, the first one added, so a later
        // duplicate does not change the effective value.
        QCOMPARE(found->value, QStringLiteral("python"));
    }

    void settingKeysAreCaseSensitive_data() {
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<bool>("found");
        QTest::newRow("exact") << QStringLiteral("setUpComplete") << true;
        QTest::newRow("lower case") << QStringLiteral("setupcomplete") << false;
        QTest::newRow("upper case") << QStringLiteral("SETUPCOMPLETE") << false;
        // Keys are compared exactly, without trimming, so one extra blank is enough to miss.
        QTest::newRow("trailing blank") << QStringLiteral("setUpComplete ") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void settingKeysAreCaseSensitive() {
        QFETCH(QString, lookup);
        QFETCH(bool, found);
        LocalDbServices db;
        await(db.addSetting({std::nullopt, SettingsKeys::setUpComplete, QStringLiteral("false")}));
        QCOMPARE(await(db.getSettingByKey(lookup)).has_value(), found);
    }

    void updateSettingCompletesSetup() {
        LocalDbServices db;
        await(db.addSetting({std::nullopt, SettingsKeys::pythonCommand, QStringLiteral("python")}));
        // With no setUpComplete record there is nothing to switch to true, so the call fails with
        // the key in its message.
        QVERIFY(errorOf([&] { await(db.updateSetting()); }).contains(QStringLiteral("setUpComplete")));
        QCOMPARE(storedCount<Settings>(), 1); // nothing written

        // Two records with the same key show which one changes. Of the three settings in id order,
        // only the second, the lowest id for this key, becomes true; the third keeps false.
        await(db.addSetting({std::nullopt, SettingsKeys::setUpComplete, QStringLiteral("false")}));
        await(db.addSetting({std::nullopt, SettingsKeys::setUpComplete, QStringLiteral("false")}));
        await(db.updateSetting());
        const QList<Settings> all =
            await(m_store->read([](StoreSession& session) { return session.findAll<Settings>(); }));
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[1].value, QStringLiteral("true"));
        QCOMPARE(all[2].value, QStringLiteral("false"));
        QCOMPARE(all[0].value, QStringLiteral("python"));
    }

    void passwordIsStoredOnlyProtected() {
        LocalDbServices db;
        const User user{std::nullopt, QStringLiteral("Ana"), QStringLiteral("ana@example.com"),
                        QStringLiteral("p\u00e4ss w0rd!"), QStringLiteral("doc-17")};
        await(db.saveUser(user));
        const QList<User> users = await(db.getUsers());
        QCOMPARE(users.size(), 1);
        User expected = user;
        expected.id = users[0].id;
        QCOMPARE(users[0], expected);

        // Reads the stored bytes without decoding, because getUsers() already returns the password
        // in readable form. The id is captured by value, so the lambda does not depend on the
        // local list.
        const QByteArray raw = await(m_store->read([id = *users[0].id](StoreSession& session) {
            return session.rawRecord(QStringLiteral("User"), id);
        }));
        // This alone would also pass for a password that was merely encoded as Base64, so the
        // checks below decode the stored text and look at its length.
        QVERIFY(!raw.contains(user.password.toUtf8()));
        const QString storedPassword =
            UserCodec::readProperty(raw, SlotLayout::packed(UserCodec::schema()), UserCodec::Password)
                .toString();
        // Aborting on errors makes a character outside the Base64 alphabet a failure; by default
        // such characters are skipped.
        const auto decoded = QByteArray::fromBase64Encoding(storedPassword.toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        // The password has 10 characters but 11 bytes in UTF-8, so the decoded form must be longer
        // than 11 bytes. Plain Base64 of the text would decode to exactly 11 and fail.
        QVERIFY(decoded.decoded.size() > user.password.toUtf8().size()); // the protected form, not the text
        // Only the password is protected; the e-mail address is stored as readable text.
        QCOMPARE(UserCodec::readProperty(raw, SlotLayout::packed(UserCodec::schema()), UserCodec::Email)
                     .toString(),
                 user.email);
    }

    void keyFileIsCreatedAndReadOffTheCallingThread_data() {
        QTest::addColumn<bool>("firstUseReads");
        QTest::newRow("first save creates it") << false;
        QTest::newRow("first read reads it") << true;
    }
    void keyFileIsCreatedAndReadOffTheCallingThread() {
        QFETCH(bool, firstUseReads);
        LocalDbServices db;
        const User user{std::nullopt, QStringLiteral("Cy"), QStringLiteral("cy@example.com"),
                        QStringLiteral("k3y"), QStringLiteral("doc-3")};
        // A key directory this process has not used yet, so the first use goes to the file.
        const auto keyDir = support::freshDirectory();
        const QString keyFile = QDir(keyDir->path()).filePath(QStringLiteral("store.key"));
        if (firstUseReads) {
            // Saving first ensures that the usual key directory has a key file to copy. With the
            // same key in the new directory, the password stays readable, but the key must be
            // loaded from the new path.
            await(db.saveUser(user));
            QVERIFY(QFile::copy(QDir(m_keyDir->path()).filePath(QStringLiteral("store.key")), keyFile));
        }
        qputenv("VERDALIS_KEY_DIR", keyDir->path().toUtf8());
        // Declared outside the block so that the result outlives the recording.
        QList<User> users;
        {
            // The recording ends before the mutex is locked for the checks. With the handler still
            // installed, a protection message logged on this thread would wait for the mutex this
            // thread already holds.
            const KeyFileRecording recording;
            if (firstUseReads) {
                users = await(db.getUsers());
            } else {
                await(db.saveUser(user));
            }
        }
        QMutexLocker lock(&g_keyFileUsesMutex);
        // Exactly one message is expected, so one service call goes to the key file once, either
        // creating it or reading it.
        QCOMPARE(g_keyFileUses.size(), 1);
        QVERIFY2(g_keyFileUses[0].message.contains(firstUseReads ? QStringLiteral("reading the key file")
                                                                 : QStringLiteral("creating the key file")),
                 qPrintable(g_keyFileUses[0].message));
        QVERIFY(g_keyFileUses[0].message.contains(keyFile));
        // The thread pointer is only compared, never followed, so it does not matter whether that
        // thread still runs.
        QVERIFY(g_keyFileUses[0].thread != QThread::currentThread());
        if (firstUseReads) {
            QCOMPARE(users.size(), 1);
            QCOMPARE(users[0].password, user.password);
        } else {
            // Masks out read and write for the owner and the current user; nothing may remain.
            // Mode 0600 passes, while 0640 leaves the group read bit and fails.
            QCOMPARE(QFile::permissions(keyFile) &
                         ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                     QFileDevice::Permissions());
            QCOMPARE(QFileInfo(keyFile).size(), 32);
        }
    }

    void unreadablePasswordCountsAsNoUser_data() {
        QTest::addColumn<bool>("otherKey");
        QTest::newRow("protected under another user's key") << true;
        QTest::newRow("not protected at all") << false;
    }
    void unreadablePasswordCountsAsNoUser() {
        QFETCH(bool, otherKey);
        LocalDbServices db;
        const User user{std::nullopt, QStringLiteral("Bo"), QStringLiteral("bo@example.com"),
                        QStringLiteral("secret"), QStringLiteral("doc-2")};
        if (otherKey) {
            const auto otherKeyDir = support::freshDirectory();
            // The user is saved while another key directory is active, then the usual one is
            // restored, so the later read uses a key that does not fit the stored password.
            qputenv("VERDALIS_KEY_DIR", otherKeyDir->path().toUtf8());
            await(db.saveUser(user));
            qputenv("VERDALIS_KEY_DIR", m_keyDir->path().toUtf8());
        } else {
            // Writing through the session bypasses the protection step in saveUser(), so the
            // password is stored as it is.
            await(m_store->write([user](StoreSession& session) { session.put(user); }));
        }
        // Has to be registered before the read that logs the warning. Qt Test also fails the case
        // if the expected message never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "Stored user bo@example.com is ignored: its password "
                                               "cannot be unprotected here")));
        QVERIFY(await(db.getUsers()).isEmpty());
        QCOMPARE(storedCount<User>(), 1); // nothing deleted
        await(db.deleteUsers());
        QCOMPARE(storedCount<User>(), 0);
    }

    // A record whose data does not match its checksum, or (written before checksums) does not
    // decode: list reads leave it out and name it on the console, single reads fail naming it,
    // and the file stays as it was.
    void damagedRecordsAreLeftOutNamedAndKept_data() {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<bool>("hasChecksum");
        // Each collection gets two rows, eight in all, so both kinds of damage are tried on every
        // record type.
        for (const char* collection : {"History", "Image", "Settings", "User"}) {
            QTest::addRow("%s, checksum differs", collection) << QString::fromLatin1(collection) << true;
            QTest::addRow("%s, no checksum, undecodable", collection)
                << QString::fromLatin1(collection) << false;
        }
    }
    void damagedRecordsAreLeftOutNamedAndKept() {
        QFETCH(QString, collection);
        QFETCH(bool, hasChecksum);
        LocalDbServices db;
        // The lowest id is damaged later, so for History this scan is the one that breaks and the
        // second must still be listed.
        const History scan = await(db.saveScan(History(QStringLiteral("scan"), 1, 1, 0, 0)));
        const History kept = await(db.saveScan(History(QStringLiteral("kept"), 1, 1, 0, 0)));
        await(db.saveScanImages(item(*scan.id, 1, "bytes")));
        await(db.addSetting({std::nullopt, SettingsKeys::setUpComplete, QStringLiteral("false")}));
        await(db.saveUser({std::nullopt, QStringLiteral("n"), QStringLiteral("e"), QStringLiteral("p"),
                           QStringLiteral("t")}));
        // A fixed part that claims more bytes than the record has, in the first record.
        const qint64 id = await(m_store->write([collection, hasChecksum](StoreSession& session) {
            const qint64 first =
                session.connection().queryInt64(QStringLiteral("SELECT min(id) FROM \"%1\"").arg(collection));
            // Changing only the data leaves the old checksum in place, so the two no longer match.
            // In the other rows the checksum is cleared too, so reading goes on to decoding. For
            // an image with id 4 that gives: UPDATE "Image" SET data = x'ff7f0102', checksum =
            // NULL WHERE id = 4.
            session.connection().exec(
                QStringLiteral("UPDATE \"%1\" SET data = x'ff7f0102'%2 WHERE id = %3")
                    .arg(collection, hasChecksum ? QString() : QStringLiteral(", checksum = NULL"))
                    .arg(first));
            return first;
        }));
        const QString problem = hasChecksum ? QStringLiteral("does not match the checksum")
                                            : QStringLiteral("The stored record is damaged");
        // Taken after the damage is written, so the comparison at the end covers just the service
        // calls in between.
        const QByteArray before = support::fingerprint(m_store->filePath());
        // Expects, for example, "Left out a damaged Image record 4: " followed by the problem. The
        // problem text is escaped so that its characters are matched literally.
        const QRegularExpression leftOut(QStringLiteral("^Left out a damaged %1 record %2: .*%3")
                                             .arg(collection)
                                             .arg(id)
                                             .arg(QRegularExpression::escape(problem)));
        // Checks that an operation fails with the collection, the id and the problem in its text.
        // A failed check returns only from the lambda, but Qt Test still records the case as
        // failed.
        const auto failsNamingIt = [&](const std::function<void()>& operation) {
            const QString error = errorOf(operation);
            QVERIFY2(error.startsWith(QStringLiteral("%1 record %2: ").arg(collection).arg(id)) &&
                         error.contains(problem),
                     qPrintable(error));
        };

        if (collection == QStringLiteral("History")) {
            QTest::ignoreMessage(QtWarningMsg, leftOut);
            QCOMPARE(await(db.getAllHistory()), QList<History>{kept});
            // One registration covers one message, so each read that logs the warning needs its
            // own.
            QTest::ignoreMessage(QtWarningMsg, leftOut);
            // Unlike getAllHistory(), this read also returns the damaged entries, so a caller can
            // tell which ids were left out.
            const ReadableRecords<History> read = await(db.getReadableHistory());
            QCOMPARE(read.records, QList<History>{kept});
            QCOMPARE(read.damaged.size(), 1);
            QCOMPARE(read.damaged[0].id, id);
        } else if (collection == QStringLiteral("Image")) {
            QTest::ignoreMessage(QtWarningMsg, leftOut);
            QVERIFY(await(db.getImagesForHistory(*scan.id)).isEmpty());
            // Asking for the bytes of one image both logs a warning and fails, so the message is
            // registered in addition to the error check.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot show a damaged")));
            failsNamingIt([&] { await(db.getImageBytes(id)); });
            // What lists and maps need does not decode the record.
            QCOMPARE(await(db.getImageSummariesForHistory(*scan.id)).size(), 1);
        } else if (collection == QStringLiteral("Settings")) {
            // The damaged record is the only setting stored. The lookup must fail and not report
            // the key as missing, which would look like a setup that was never started.
            failsNamingIt([&] { await(db.getSettingByKey(SettingsKeys::setUpComplete)); });
            failsNamingIt([&] { await(db.updateSetting()); });
        } else {
            QTest::ignoreMessage(QtWarningMsg, leftOut);
            QVERIFY(await(db.getUsers()).isEmpty());
        }
        // Neither the reads nor the failed updateSetting() may have repaired, removed or rewritten
        // anything in the file.
        QCOMPARE(support::fingerprint(m_store->filePath()), before);
    }

    // The scan and its images go in one transaction: a refused image deletion keeps the scan too.
    void scanIsDeletedWithItsImagesOrNotAtAll() {
        LocalDbServices db;
        const History scan = await(db.saveScan(History(QStringLiteral("whole"), 2, 2, 0, 0)));
        const History other = await(db.saveScan(History(QStringLiteral("other"), 1, 1, 0, 0)));
        await(db.saveScanImages(item(*scan.id, 1, "a")));
        await(db.saveScanImages(item(*scan.id, 1, "b")));
        await(db.saveScanImages(item(*other.id, 1, "c")));
        // The trigger makes SQLite refuse every deletion from Image, which forces a failure in the
        // middle of deleting a scan with its images.
        await(m_store->write([](StoreSession& session) {
            session.connection().exec(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON \"Image\" BEGIN "
                                                     "SELECT RAISE(ABORT, 'disk said no'); END"));
        }));
        // The text raised by the trigger reaches the caller unchanged.
        QCOMPARE(errorOf([&] { await(db.deleteScanWithImages(scan)); }), QStringLiteral("disk said no"));
        QCOMPARE(await(db.getAllHistory()), (QList<History>{scan, other}));
        QCOMPARE(await(db.getImagesForHistory(*scan.id)).size(), 2);

        // The trigger has to go before images can be deleted again, by the call below or by init()
        // for the next case.
        await(m_store->write(
            [](StoreSession& session) { session.connection().exec(QStringLiteral("DROP TRIGGER refuse")); }));
        QVERIFY(errorOf([&] {
                    await(db.deleteScanWithImages(History(QStringLiteral("unsaved"), 0, 0, 0, 0)));
                }).contains(QStringLiteral("never saved")));
        await(db.deleteScanWithImages(scan));
        QCOMPARE(await(db.getAllHistory()), QList<History>{other});
        QVERIFY(await(db.getImagesForHistory(*scan.id)).isEmpty());
        QCOMPARE(await(db.getImagesForHistory(*other.id)).size(), 1);
    }

    void hundredWritesRequestedAtOnceAllCommit() {
        LocalDbServices db;
        // A QCoro task can be moved but not copied, so the tasks are kept in a std::vector. They
        // start when called, so all 100 requests are made before the first is awaited.
        std::vector<QCoro::Task<void>> pending;
        for (int i = 0; i < 100; ++i) {
            // The size grows with i, from 2000 to 2099 bytes, and the content depends on i too, so
            // bytes stored with the wrong image would be noticed.
            pending.push_back(db.saveScanImages(item(55, i, patternBytes(i, 2000 + i))));
        }
        for (QCoro::Task<void>& task : pending) {
            await(std::move(task));
        }
        const QList<Image> images = await(db.getImagesForHistory(55));
        QCOMPARE(images.size(), 100);
        QSet<qint64> ids;
        for (int i = 0; i < 100; ++i) {
            ids.insert(*images[i].id);
            QCOMPARE(images[i].conditionsCount, i); // committed in the order requested
            QCOMPARE(images[i].scanImage, patternBytes(i, 2000 + i));
        }
        // A set drops duplicates, so 100 entries mean that no two writes were given the same id.
        QCOMPARE(ids.size(), 100);
    }
};

} // namespace

// Runs the cases under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLocalDbServices)
#include "tst_local_db_services.moc"
