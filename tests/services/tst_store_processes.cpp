/*
 * Shares one database directory between the test process and a child, and checks the records each
 * sees and what remains after the child is killed. main chooses the role from a single argument:
 * reader, writer or, without one, the tests, which start the children through startSelf. A child
 * learns its directory from the environment and answers in lines on standard output. The first
 * test keeps its store open while the child works; the second opens one only after the child is
 * dead and compares it with the lines received.
 */
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "support/Await.h"
#include "support/RecordBuilders.h"
#include "support/StoreFiles.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <cstdio>

using support::await;

// The same database file used by more than one process, and a process killed while writing.
// The test binary re-runs itself as the other process: `--reader` and `--writer` below.

namespace {

// The bytes follow from the sequence number alone, so the test can rebuild them without a copy
// from the writer. For sequence 2 the byte at index 1 is (13 + 202) >> 3 = 26.
QByteArray imageBytesFor(qint64 sequence) {
    QByteArray bytes(256 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 13 + sequence * 101) >> 3);
    }
    return bytes;
}

// The flush matters: output to a pipe is buffered in blocks, so without it the parent would wait
// for lines, and a killed writer would take reported commits with it.
void say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Lists the scans it finds, then adds one of its own.
int runReader() {
    LocalDbServices db;
    QStringList names;
    for (const History& history : await(db.getAllHistory())) {
        names.append(history.scanName);
    }
    // The parent expects exactly two lines, the names found before the save and then the new id.
    say("names " + names.join(QLatin1Char(',')).toUtf8());
    const History saved = await(db.saveScan(History(QStringLiteral("from the second process"), 2, 1, 1, 0)));
    say("saved " + QByteArray::number(*saved.id));
    return 0;
}

// Writes images without end, a burst of requests at a time, and reports each one once its
// transaction has committed.
int runWriter() {
    LocalDbServices db;
    const History scan = await(db.saveScan(History(QStringLiteral("burst"), 0, 0, 0, 0)));
    // No end condition: the writer runs until the test kills it.
    for (qint64 sequence = 0;;) {
        // Each call starts its task at once, so fifty requests are under way together before the
        // first is awaited.
        std::vector<QCoro::Task<void>> burst;
        for (int i = 0; i < 50; ++i, ++sequence) {
            // The sequence number is stored as the image's conditions count, from which the test
            // later works out the bytes to expect.
            burst.push_back(db.saveScanImages(
                support::scanImageItem(*scan.id, imageBytesFor(sequence),
                                       {.conditions = sequence, .latitude = 1.0, .longitude = 2.0})));
        }
        // The loop above has already moved on by fifty: after the second burst sequence is 100 and
        // the reports begin at 50.
        qint64 committed = sequence - 50;
        for (QCoro::Task<void>& task : burst) {
            // Awaited in the order of the requests, so the number reported belongs to this task.
            // Reporting after the await means a kill can leave a stored image unreported, but not
            // the reverse.
            await(std::move(task));
            say("committed " + QByteArray::number(committed++));
        }
    }
}

// The caller owns the process returned and has to wait for it; a start that fails shows up there.
QProcess* startSelf(const QString& mode, const QString& dataDir) {
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VERDALIS_DATA_DIR"), dataDir);
    process->setProcessEnvironment(env);
    // Errors of the child go straight to the test's own output and stay out of the lines the test
    // parses.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(), {mode});
    return process;
}

std::unique_ptr<ObjectStore> openStore(const QString& dir) {
    return std::make_unique<ObjectStore>(dir, LocalDbServices::collectionSchemas());
}

class TestStoreProcesses : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondProcessOpensTheSameDatabase() {
        const auto dir = support::freshDirectory();
        // Stays open while the child reads and writes, which is the case under test.
        auto store = openStore(dir->path());
        for (const char* name : {"first", "second"}) {
            await(store->write([name](StoreSession& session) {
                session.put(History(QString::fromLatin1(name), 1, 1, 0, 0));
            }));
        }
        std::unique_ptr<QProcess> reader(startSelf(QStringLiteral("--reader"), dir->path()));
        QVERIFY(reader->waitForFinished(60000));
        QCOMPARE(reader->exitStatus(), QProcess::NormalExit);
        QCOMPARE(reader->exitCode(), 0);
        // Without the trim, the newline at the end would give a third, empty line.
        const QList<QByteArray> lines = reader->readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QByteArray("names first,second"));
        QVERIFY(lines[1].startsWith("saved "));
        const qint64 childId = lines[1].mid(6).toLongLong();

        // The record the other process committed is visible here, and ids go on from it.
        const QList<History> all =
            await(store->read([](StoreSession& session) { return session.findAll<History>(); }));
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[2].id, std::optional<qint64>(childId));
        QCOMPARE(all[2].scanName, QStringLiteral("from the second process"));
        // The next id must take the child's record into account; one counted on from this
        // process's own two writes would collide with it.
        const qint64 nextId = await(store->write(
            [](StoreSession& session) { return session.put(History(QStringLiteral("after"), 0, 0, 0, 0)); }));
        QVERIFY(nextId > childId);
    }

    void killedWriterLeavesEveryCommittedWrite() {
        const auto dir = support::freshDirectory();
        std::unique_ptr<QProcess> writer(startSelf(QStringLiteral("--writer"), dir->path()));
        QSet<qint64> reported;
        QByteArray pending;
        // Output arrives in pieces of any length. From "committed 5\ncommit" it takes 5 and keeps
        // "commit" in pending until the rest comes.
        const auto collect = [&] {
            pending += writer->readAllStandardOutput();
            qsizetype newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(newline);
                pending.remove(0, newline + 1);
                if (line.startsWith("committed ")) {
                    reported.insert(line.mid(10).toLongLong());
                }
            }
        };
        // Kill it in the middle of its second burst at the latest.
        while (reported.size() < 60) {
            QVERIFY2(writer->waitForReadyRead(60000), "the writer stopped reporting");
            collect();
        }
        writer->kill(); // SIGKILL
        QVERIFY(writer->waitForFinished(30000));
        // Shows that the kill ended the writer and that it had not stopped by itself before.
        QCOMPARE(writer->exitStatus(), QProcess::CrashExit);
        // Lines still in the pipe count too, as their writes were committed. A line cut short by
        // the kill stays in pending and is not counted.
        collect();

        auto store = openStore(dir->path());
        // Both results come from one read. SQLite answers the check with the single word "ok" when
        // it finds no damage.
        const auto [integrity, images] = await(store->read([](StoreSession& session) {
            return std::pair{session.connection().queryText(QStringLiteral("PRAGMA integrity_check")),
                             session.findAll<Image>()};
        }));
        QCOMPARE(integrity, QStringLiteral("ok"));
        QSet<qint64> stored;
        for (const Image& image : images) {
            stored.insert(image.conditionsCount);
            // Holds for unreported images as well: whatever is stored must be complete.
            QVERIFY2(image.scanImage == imageBytesFor(image.conditionsCount),
                     qPrintable(QStringLiteral("image %1 is not whole").arg(image.conditionsCount)));
        }
        // Checked in this direction alone, since more images may be stored than were reported.
        for (qint64 sequence : std::as_const(reported)) {
            QVERIFY2(stored.contains(sequence),
                     qPrintable(QStringLiteral("committed write %1 is lost").arg(sequence)));
        }
        qInfo("reported %lld, stored %lld", qint64(reported.size()), qint64(stored.size()));
        // Still writable after the crash.
        await(store->write(
            [](StoreSession& session) { session.put(History(QStringLiteral("after"), 0, 0, 0, 0)); }));
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // An exact count of two leaves other arguments to Qt Test.
    if (argc == 2 && qstrcmp(argv[1], "--reader") == 0) {
        return runReader();
    }
    if (argc == 2 && qstrcmp(argv[1], "--writer") == 0) {
        return runWriter();
    }
    TestStoreProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_processes.moc"
