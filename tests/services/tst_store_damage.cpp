#include "entities/QueryFilters.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using support::await;
using support::fingerprint;

namespace {

constexpr int kImages = 26;
constexpr qint64 kPage = ObjectStore::pageSize;

// Bytes like a compressed picture: no run a search could mistake for another image's.
QByteArray pictureBytes(int seed) {
    QRandomGenerator generator(quint32(seed) * 7919u + 1u);
    QByteArray bytes(150000 + seed * 4096, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void overwrite(const QString& path, qint64 offset, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(offset));
    QCOMPARE(file.write(bytes), bytes.size());
}

struct CheckRun {
    int exitCode = -1;
    QStringList lines;
    QString err;
};

// The store read by the program's own records reads: what is left out, and what comes back.
struct ProgramRead {
    QList<qint64> leftOut;
    QHash<qint64, QByteArray> bytes;
};

// Two kinds of damage done to a closed store file: found by "verdalis check" and by the reads the
// program makes, neither of which changes the file.
class TestStoreDamage : public QObject {
    Q_OBJECT

    CheckRun verdalisCheck(const QString& dataDir) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), dataDir);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"), {QStringLiteral("check")});
        CheckRun run;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.err = QString::fromUtf8(process.readAllStandardError());
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty()) {
                run.lines.append(QString::fromUtf8(line));
            }
        }
        return run;
    }

    static ProgramRead programRead(const QString& dataDir, qint64 historyId, const QList<qint64>& ids) {
        ObjectStore store(dataDir, LocalDbServices::collectionSchemas());
        return await(store.read([historyId, ids](StoreSession& session) {
            ProgramRead read;
            QList<DamagedRecord> damaged;
            for (const Image& image : session.findAll<Image>(historyIdEqualTo(historyId), -1, &damaged)) {
                read.bytes.insert(*image.id, image.scanImage);
            }
            for (const DamagedRecord& record : damaged) {
                read.leftOut.append(record.id);
            }
            // The single reads of the cards and the enlarged picture refuse the same records.
            for (const qint64 id : ids) {
                try {
                    const QByteArray bytes = session.imageBytes(id);
                    if (read.bytes.value(id) != bytes) {
                        read.leftOut.append(-id); // a read that disagrees with the list read
                    }
                } catch (const DamagedRecordError& error) {
                    if (!read.leftOut.contains(error.record().id)) {
                        read.leftOut.append(-id);
                    }
                }
            }
            std::sort(read.leftOut.begin(), read.leftOut.end());
            return read;
        }));
    }

private Q_SLOTS:
    void damageIsFoundAndNothingChanges_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("4 KiB in the middle of the file") << QStringLiteral("middle");
        QTest::newRow("512 bytes in ten image blobs") << QStringLiteral("blobs");
    }
    void damageIsFoundAndNothingChanges() {
        QFETCH(QString, damage);
        QVERIFY(QFile::exists(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis")));
        const auto dir = support::freshDirectory();
        const QString path = QDir(dir->path()).filePath(ObjectStore::fileName());
        QList<QByteArray> pictures;
        qint64 historyId = 0;
        QList<qint64> ids;
        {
            ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
            for (int i = 0; i < kImages; ++i) {
                pictures.append(pictureBytes(i));
            }
            std::tie(historyId, ids) = await(store.write([pictures](StoreSession& session) {
                const qint64 scan = session.put(History(QStringLiteral("damaged"), kImages, kImages, 0, 0));
                QList<qint64> stored;
                for (const QByteArray& picture : pictures) {
                    stored.append(session.put(
                        Image(1, scan, QStringLiteral("NA"), true, false, false, 5.6, -0.2, picture)));
                }
                return std::pair{scan, stored};
            }));
        }
        QCOMPARE(verdalisCheck(dir->path()).exitCode, 0);

        const QByteArray file = readAll(path);
        QList<qint64> damagedIds;
        if (damage == QStringLiteral("middle")) {
            // At a page's start, where an overflow page keeps the number of the next one.
            overwrite(path, (file.size() / 2) / kPage * kPage, QByteArray(4096, '\x5a'));
        } else {
            for (int i = 0; i < 20; i += 2) {
                // Somewhere inside the picture, away from the page's link to the next one.
                for (qsizetype at = 20000;; at += 1000) {
                    const qsizetype offset = file.indexOf(pictures[i].mid(at, 32));
                    QVERIFY(offset > 0);
                    if (offset % kPage >= 8 && offset % kPage + 512 <= kPage) {
                        overwrite(path, offset, QByteArray(512, '\x5a'));
                        break;
                    }
                }
                damagedIds.append(ids[i]);
            }
        }
        const QByteArray damaged = fingerprint(path);

        const CheckRun check = verdalisCheck(dir->path());
        QCOMPARE(check.exitCode, 1);
        QList<qint64> named;
        bool integrityFailed = false;
        for (const QString& line : check.lines) {
            if (line.startsWith(QStringLiteral("integrity: "))) {
                integrityFailed = true;
                continue;
            }
            const QStringList parts = line.split(QLatin1Char(' '));
            QVERIFY2(parts.size() > 2 && parts[0] == QStringLiteral("Image"), qPrintable(line));
            named.append(parts[1].chopped(1).toLongLong());
        }
        std::sort(named.begin(), named.end());
        if (damage == QStringLiteral("blobs")) {
            // The pages are sound; only the checksums tell.
            QVERIFY(!integrityFailed);
            QCOMPARE(named, damagedIds);
            QVERIFY(check.lines.first().contains(QStringLiteral("does not match the checksum")));
        } else {
            QVERIFY2(!named.isEmpty(), qPrintable(check.lines.join(QLatin1Char('\n')) + check.err));
        }
        QCOMPARE(fingerprint(path), damaged);

        ProgramRead read;
        const QString readError = support::errorOf([&] { read = programRead(dir->path(), historyId, ids); });
        QVERIFY2(readError.isEmpty(), qPrintable(readError));
        QCOMPARE(read.leftOut, named);
        QCOMPARE(read.bytes.size(), kImages - named.size());
        for (int i = 0; i < kImages; ++i) {
            if (!named.contains(ids[i])) {
                QVERIFY(read.bytes.value(ids[i]) == pictures[i]);
            }
        }
        QCOMPARE(fingerprint(path), damaged);
    }

    // A store a killed program left mid-transaction is named as such; undoing the transaction is a
    // write, which the check leaves to the program.
    void unfinishedTransactionIsNamedAndLeftAlone() {
        const auto dir = support::freshDirectory();
        const QString path = QDir(dir->path()).filePath(ObjectStore::fileName());
        const QString journal = path + QStringLiteral("-journal");
        {
            ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
            await(store.opened());
        }
        {
            // The files as a kill in the middle of a large write leaves them.
            SqliteConnection writer(path);
            writer.exec(QStringLiteral("PRAGMA cache_size = 1; BEGIN IMMEDIATE;"
                                       "INSERT INTO \"History\" (data) VALUES (zeroblob(400000));"
                                       "DELETE FROM _schema"));
            QVERIFY(QFile::copy(path, path + QStringLiteral(".killed")));
            QVERIFY(QFile::copy(journal, journal + QStringLiteral(".killed")));
            writer.exec(QStringLiteral("ROLLBACK"));
        }
        QVERIFY(QFile::remove(path));
        QFile::remove(journal);
        QVERIFY(QFile::rename(path + QStringLiteral(".killed"), path));
        QVERIFY(QFile::rename(journal + QStringLiteral(".killed"), journal));
        const QByteArray before = fingerprint(path) + fingerprint(journal);

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), dir->path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"), {QStringLiteral("check")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(err.contains("holds a transaction that a stopped program left unfinished"), err.constData());
        QCOMPARE(fingerprint(path) + fingerprint(journal), before);

        // The program undoes it on opening, and the check then passes.
        ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
        QCOMPARE(await(store.read([](StoreSession& session) { return session.findAll<History>().size(); })),
                 0);
    }
};

} // namespace

QTEST_GUILESS_MAIN(TestStoreDamage)
#include "tst_store_damage.moc"
