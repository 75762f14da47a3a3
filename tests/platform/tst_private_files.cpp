/*
 * Checks the permission bits of the store's folder, database file and journal, and of the key's
 * folder and file, both when they are newly created and when they already exist with wider access.
 * Each test runs under umask 0, so a mode stays narrow only if the code asks for it. The tests act
 * through ObjectStore and DataProtection, then read the modes back with stat.
 */
#include "platform/core/DataProtection.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QRegularExpression>
#include <QTest>
#include <sys/stat.h>

using support::await;

namespace {

mode_t modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // A path that cannot be read gives a mode none of the tests expect, so a missing file
        // fails its comparison instead of passing unnoticed.
        return 07777;
    }
    // The mask drops the file type and keeps the permission and special bits: 0100600 for a
    // regular file becomes 0600.
    return status.st_mode & 07777;
}

// The store and the key hold the user's images, token and password: under the loosest umask they
// are still the user's alone, and files an earlier build left open are closed.
class TestPrivateFiles : public QObject {
    Q_OBJECT
    mode_t m_umask = 0;

private Q_SLOTS:
    // umask returns the previous value, which cleanup puts back after each test, failed or not.
    // With 0 in force, a file created with the usual 0666 would keep it and be caught.
    void init() { m_umask = ::umask(0); }
    void cleanup() { ::umask(m_umask); }

    void storeFolderFileAndJournalArePrivate() {
        const auto base = support::freshDirectory();
        // Neither new nor data exists yet, so the store has to create two levels, and both are
        // checked.
        const QString created = QDir(base->path()).filePath(QStringLiteral("new/data"));
        {
            // The block ends the store before its files are examined; the journal is expected to
            // remain on disk afterwards.
            ObjectStore store(created, LocalDbServices::collectionSchemas());
            await(store.write(
                [](StoreSession& session) { session.put(History(QStringLiteral("s"), 0, 0, 0, 0)); }));
        }
        const QString file = QDir(created).filePath(ObjectStore::fileName());
        QCOMPARE(modeOf(QDir(base->path()).filePath(QStringLiteral("new"))), mode_t(0700));
        QCOMPARE(modeOf(created), mode_t(0700));
        QCOMPARE(modeOf(file), mode_t(0600));
        QVERIFY(QFileInfo::exists(file + QStringLiteral("-journal")));
        QCOMPARE(modeOf(file + QStringLiteral("-journal")), mode_t(0600));
    }

    void storeFileOpenToOthersIsClosed() {
        const auto dir = support::freshDirectory();
        const QString file = QDir(dir->path()).filePath(ObjectStore::fileName());
        {
            ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
            await(store.write(
                [](StoreSession& session) { session.put(History(QStringLiteral("s"), 0, 0, 0, 0)); }));
        }
        // The first store is gone by now, so the second one meets existing files with loosened
        // modes.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(file + QStringLiteral("-journal")).constData(), 0666) == 0);
        ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
        // Awaiting a read makes sure the store has opened its files before the modes are checked,
        // and the count of 1 shows that the scan was kept.
        QCOMPARE(await(store.read([](StoreSession& session) { return session.findAll<History>().size(); })),
                 1);
        QCOMPARE(modeOf(file), mode_t(0600));
        QCOMPARE(modeOf(file + QStringLiteral("-journal")), mode_t(0600));
    }

    void keyFolderAndFileArePrivate() {
        const auto base = support::freshDirectory();
        const QString keyDir = QDir(base->path()).filePath(QStringLiteral("config/verdalis"));
        qputenv("VERDALIS_KEY_DIR", keyDir.toUtf8());
        const QByteArray sealed = DataProtection::protect("secret");
        QCOMPARE(modeOf(keyDir), mode_t(0700));
        QCOMPARE(modeOf(QDir(base->path()).filePath(QStringLiteral("config"))), mode_t(0700));
        QCOMPARE(modeOf(DataProtection::keyFilePath()), mode_t(0600));

        // A key file left readable by others is kept (the password stays readable) but closed.
        const QString otherDir = QDir(base->path()).filePath(QStringLiteral("other"));
        QDir().mkpath(otherDir);
        qputenv("VERDALIS_KEY_DIR", otherDir.toUtf8());
        QFile key(DataProtection::keyFilePath());
        QVERIFY(key.open(QIODevice::WriteOnly));
        // Writing the key by hand makes protect meet an existing file. It is closed before the
        // chmod so that its bytes are on disk when the key is read.
        key.write(QByteArray(32, '\x07'));
        key.close();
        QVERIFY(::chmod(QFile::encodeName(key.fileName()).constData(), 0644) == 0);
        // This has to come before protect, which triggers the warning. Qt Test also fails the test
        // if the announced message never appears.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("The key file .*store.key was open to other "
                                                            "users; it is now readable by its owner only")));
        const QByteArray other = DataProtection::protect("secret");
        QCOMPARE(DataProtection::unprotect(other), QByteArray("secret"));
        QCOMPARE(modeOf(key.fileName()), mode_t(0600));
    }
};

} // namespace

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_private_files.moc"
