/*
 * Fills a small mounted disk under the local store and checks what a scan then reports, what the
 * journal holds and whether a later scan succeeds. initTestCase builds one disk, store, controller
 * and online AI double, which the two scan tests share; each of them counts the stored scans,
 * fills the disk, runs into the failure, frees the disk and runs again. One test scans inside this
 * process through ScanRun, the other starts the built program on the same store. The last two
 * tests use a directory or disk of their own, for a leftover journal and for a store that cannot
 * be created.
 */
#include "Controllers/MainController.h"
#include "Utils/tst_helpers_fixtures.h"
#include "services/AIServiceHost.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/ScanRun.h"
#include "services/SqliteConnection.h"
#include "services/StoreSession.h"
#include "support/AiServiceDouble.h"
#include "support/Await.h"
#include "support/SmallDisk.h"
#include "support/StoreFiles.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using support::await;

namespace {

constexpr qint64 kDiskSize = 24 << 20;
// Room for the run's check that the store takes a write, not for the images.
constexpr qint64 kLeftFree = 600 << 10;
// 1,536,000 bytes a picture against the 614,400 left free: the first image cannot fit, while both
// fit easily in the 24 MiB once the filler is gone.
constexpr qint64 kPadding = 1500 << 10;

// The general first line of the message; the line after it, matched by the pattern below, is the
// one that names the disk.
const QString kRunFailed =
    QStringLiteral("Scan failed due to inability to reach AI service. Restart the application and try again");
// Anchored at both ends, so extra text on the line fails the match; the number is left open
// because the free space varies.
const QRegularExpression
    kDiskFullLine(QStringLiteral("^The disk holding the local store is full \\(\\d+ MB free\\)$"));

// What one run of the program gave. An exit code of -1 means it did not start or finish in time
// and -2 that it crashed, so neither can pass for the 0 or 1 a test expects.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// The local store on a disk that fills up: the run says so, the files hold no transaction that is
// left to undo, and once there is room again the same scan is stored.
class TestStoreFullDisk : public ai_double::DoubleTest {
    Q_OBJECT

    std::unique_ptr<support::SmallDisk> m_disk;
    // Members are destroyed in reverse order: the host goes before the controller it was built on,
    // and the disk, declared first, outlives the store whose files lie on it.
    std::unique_ptr<QTemporaryDir> m_sources;
    std::unique_ptr<LocalDbServices> m_store;
    std::unique_ptr<MainController> m_controller;
    std::unique_ptr<AIServiceHost> m_host;
    qint64 m_pid = 0;

    // A source image with a position, a megabyte and a half in size as a drone's are larger still.
    QString source(const QString& name) {
        const QString path = m_sources->filePath(name);
        fixtures::writeJpegWithTags(path, fixtures::accraTags());
        QFile file(path);
        // The padding goes after the finished JPEG, so the tags written before it stay readable.
        if (file.open(QIODevice::Append)) {
            file.write(QByteArray(kPadding, '\x11'));
        }
        return path;
    }

    // SQLite keeps its rollback journal beside the database under this suffix. QFileInfo gives
    // size 0 for a missing file too, which lets the check below accept both an empty and an absent
    // journal.
    QString journalPath() const {
        return QDir(m_disk->path()).filePath(ObjectStore::fileName() + QStringLiteral("-journal"));
    }

    // A journal that still holds a transaction starts with its header; an ended one is empty
    // (the store truncates it) or gone.
    bool journalHoldsNothing() const { return QFileInfo(journalPath()).size() == 0; }

    Run verdalisScan(const QString& dataDir, const QStringList& images) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child inherits the rest of the environment; this entry decides which store it opens,
        // whatever the test process has set.
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), dataDir);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"),
                      QStringList{QStringLiteral("scan"), QStringLiteral("--name"),
                                  QStringLiteral("command line"), QStringLiteral("--service-dir"),
                                  m_double->folder()} +
                          images);
        Run run;
        // Also false when the program could not be started. The killed process is waited for, and
        // the untouched Run keeps its -1.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    // Counts through this process's own store, so a scan committed by the program counts as well.
    qsizetype storedScans() { return await(m_store->getAllHistory()).size(); }

private Q_SLOTS:
    void initTestCase() {
        if (!prepareOrSkip()) {
            return;
        }
        m_disk = std::make_unique<support::SmallDisk>(kDiskSize);
        if (!m_disk->isMounted()) {
            QSKIP(qPrintable(
                QStringLiteral("A tmpfs cannot be mounted here, neither as root nor in a namespace "
                               "of unshare -Urm: %1")
                    .arg(m_disk->error())));
        }
        // Has to come before the store and the controller are constructed, so that both find the
        // small disk.
        qputenv("VERDALIS_DATA_DIR", m_disk->path().toUtf8());
        m_store = std::make_unique<LocalDbServices>();
        m_sources = std::make_unique<QTemporaryDir>();
        QVERIFY(renewDouble(*m_store));
        m_double->setScript(
            QJsonObject{{QStringLiteral("default"), ai_double::image({QStringLiteral("disease")})}});
        m_controller = std::make_unique<MainController>();
        m_host = std::make_unique<AIServiceHost>(*m_controller);
        m_pid = ai_double::startOnline(*m_host, m_controller->appState());
        // With the service online, a scan that fails later fails for want of disk space and not
        // for want of the service.
        QVERIFY(m_pid > 0 && m_controller->appState().isAIServiceOnline());
    }

    void cleanupTestCase() {
        // Null when initTestCase ended early, as it does without a double or a mountable disk.
        if (m_host) {
            m_host->stopStartedService();
        }
        m_store.reset();
    }

    // Runs after each test, so one that stops halfway with the disk full does not make the next
    // one fail. It has to succeed on a disk already freed as well.
    void cleanup() {
        if (m_disk) {
            QVERIFY(m_disk->freeUp());
        }
    }

    // What the Diagnose page shows: the run's message.
    void runOnAFullDiskSaysSoAndTheNextOneStores() {
        const QStringList images{source(QStringLiteral("a.jpg")), source(QStringLiteral("b.jpg"))};
        ScanRun run(*m_controller);
        run.setServiceFolderOverride(m_double->folder());
        QSignalSpy messages(&run, &ScanRun::messageRequested);
        m_controller->appState().newScanName = QStringLiteral("full");
        m_controller->updateSelectedFilesList(std::make_shared<QStringList>(images));
        // The store is shared between tests, so the checks compare with this count and not with a
        // fixed number.
        const qsizetype before = storedScans();
        QVERIFY(m_disk->fill(kLeftFree));
        // Set before the run: the warning is expected, and the test fails if it does not come.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^scan failed: database or disk is full")));

        QVERIFY(!await(run.doScan()));

        // One failure gives one message, not one for each image that could not be stored.
        QCOMPARE(messages.size(), 1);
        const QStringList lines = messages.at(0).at(0).toString().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), kRunFailed);
        QVERIFY2(kDiskFullLine.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1)));
        QCOMPARE(messages.at(0).at(1).value<MessageTone>(), MessageTone::Failure);
        QVERIFY2(journalHoldsNothing(), qPrintable(QString::number(QFileInfo(journalPath()).size())));
        // The failed scan leaves no record behind, not even one without images.
        QCOMPARE(storedScans(), before);

        QVERIFY(m_disk->freeUp());
        messages.clear();
        // The same run object with the same name and images; the space is the one thing that has
        // changed.
        const std::optional<History> stored = await(run.doScan());
        QVERIFY2(stored && stored->id,
                 qPrintable(messages.isEmpty() ? QString() : messages.at(0).at(0).toString()));
        QCOMPARE(await(m_store->getImagesForHistory(*stored->id)).size(), 2);
        QCOMPARE(storedScans(), before + 1);
    }

    void commandLineScanOnAFullDiskSaysSoAndTheNextOneStores() {
        const QStringList images{source(QStringLiteral("c.jpg")), source(QStringLiteral("d.jpg"))};
        const qsizetype before = storedScans();
        QVERIFY(m_disk->fill(kLeftFree));

        const Run full = verdalisScan(m_disk->path(), images);
        QCOMPARE(full.exitCode, 1);
        // Failures go to standard error alone, so a caller reading the output gets nothing it
        // could take for a result.
        QVERIFY(full.out.isEmpty());
        const QStringList err = QString::fromUtf8(full.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Searched for and not taken by position, as other lines may come before it. The bound in
        // the next check keeps the read of the following line inside the list.
        const qsizetype at = err.indexOf(kRunFailed);
        QVERIFY2(at >= 0 && at + 1 < err.size(), full.err.constData());
        QVERIFY2(kDiskFullLine.match(err.at(at + 1)).hasMatch(), full.err.constData());
        // The program has ended: nothing is left for the next one to undo.
        QVERIFY2(journalHoldsNothing(), qPrintable(QString::number(QFileInfo(journalPath()).size())));
        QCOMPARE(storedScans(), before);

        QVERIFY(m_disk->freeUp());
        const Run freed = verdalisScan(m_disk->path(), images);
        QVERIFY2(freed.exitCode == 0, freed.err.constData());
        QCOMPARE(storedScans(), before + 1);
    }

    // The files as a program that ended in the middle of a write transaction leaves them: the
    // opening plays the journal back before anything else, and the next write finds nothing to undo.
    void leftoverJournalIsRolledBackAtOpen() {
        // Off the small disk: this one needs room.
        const QTemporaryDir dir(QDir(m_dataDir->path()).filePath(QStringLiteral("journal-XXXXXX")));
        const QString path = QDir(dir.path()).filePath(ObjectStore::fileName());
        const QString journal = path + QStringLiteral("-journal");
        {
            // The block closes this store before the raw connection opens the file; the record it
            // leaves has id 1.
            ObjectStore store(dir.path(), LocalDbServices::collectionSchemas());
            await(store.write(
                [](StoreSession& session) { session.put(History(QStringLiteral("kept"), 1, 1, 0, 0)); }));
        }
        {
            SqliteConnection writer(path);
            // A cache of one page makes SQLite spill changed pages into the database file before
            // any commit, and for that it must first write the old pages to the journal. Without a
            // rollback, the blob row would be there and "kept" would be gone.
            writer.exec(QStringLiteral("PRAGMA cache_size = 1; BEGIN IMMEDIATE;"
                                       "INSERT INTO \"History\" (data) VALUES (zeroblob(400000));"
                                       "DELETE FROM \"History\" WHERE id = 1"));
            // Both copies are taken while the transaction is open, so together they show the files
            // as a sudden end would leave them.
            QVERIFY(QFile::copy(path, path + QStringLiteral(".ended")));
            QVERIFY(QFile::copy(journal, journal + QStringLiteral(".ended")));
            writer.exec(QStringLiteral("ROLLBACK"));
        }
        QVERIFY(QFile::remove(path));
        // Unchecked, since the rollback may have removed the journal already.
        QFile::remove(journal);
        QVERIFY(QFile::rename(path + QStringLiteral(".ended"), path));
        // SQLite finds a journal by its name, so the copy must get the database's name plus the
        // suffix back.
        QVERIFY(QFile::rename(journal + QStringLiteral(".ended"), journal));
        QVERIFY(QFileInfo(journal).size() > 0);

        ObjectStore store(dir.path(), LocalDbServices::collectionSchemas());
        // Nothing is read or written before the size check, so an emptied journal is the work of
        // the opening.
        await(store.opened());
        QCOMPARE(QFileInfo(journal).size(), 0);
        const QList<History> scans =
            await(store.read([](StoreSession& session) { return session.findAll<History>(); }));
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans.first().scanName, QStringLiteral("kept"));
    }

    // A store made on a disk with no room left: the disk is named, not the rollback after it.
    void newStoreOnAFullDiskSaysSo_data() {
        QTest::addColumn<qint64>("left");
        // The store's first write fails at once, or only when its commit writes the pages.
        for (const qint64 left : {0, 64 << 10, 192 << 10, 448 << 10, 704 << 10}) {
            QTest::addRow("%lld KiB left", left >> 10) << left;
        }
    }
    void newStoreOnAFullDiskSaysSo() {
        QFETCH(qint64, left);
        // A disk of its own for each row, 1 MiB in size, because the class's disk already holds a
        // finished store.
        support::SmallDisk disk(1 << 20);
        QVERIFY(disk.isMounted());
        QVERIFY(disk.fill(left));
        ObjectStore store(disk.path(), LocalDbServices::collectionSchemas());
        const QString error = support::errorOf([&] { await(store.opened()); });
        QVERIFY2(kDiskFullLine.match(error).hasMatch(), qPrintable(error));

        // The program meets the same disk, with whatever the failed opening left there. Each row
        // leaves less than 1 MiB, hence the 0 MB in the message.
        const Run run = verdalisScan(disk.path(), {source(QStringLiteral("e.jpg"))});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("The disk holding the local store is full (0 MB free)"),
                 run.err.constData());
        // SQLite may roll back by itself when the disk is full; a further ROLLBACK then fails, and
        // its error must not hide the first.
        QVERIFY(!run.err.contains("cannot rollback"));
    }
};

int main(int argc, char** argv) {
    // Comes before the application and the disk exist, because a mount belongs to the namespace
    // the process is in when it is made.
    support::enterMountNamespaceWhereNeeded(argv);
    QCoreApplication application(argc, argv);
    TestStoreFullDisk test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_full_disk.moc"
