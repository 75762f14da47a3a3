/*
 * Damages closed store files and compares what the "verdalis check" process reports with what is
 * known to be broken. Each test builds a store in a fresh directory, lets it go out of scope, and
 * only then touches the file, so the damage never goes through the store's own writing code. The
 * damaged file's fingerprint is taken after the change and compared again after the check, which
 * shows that reporting repairs nothing. Two of the tests also open the damaged store in this
 * process and hold its reads to the same list of lost records. Ids are read back from the
 * checker's lines, so the wording of those lines is part of what is tested.
 */
#include "entities/QueryFilters.h"
#include "services/FindingsStore.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

using support::await;
using support::fingerprint;

namespace {

// The blob case damages the even indexes 0 to 18, ten images, so this must stay above 18; with 26
// there are 16 untouched images left to prove that sound records still come back.
constexpr int kImages = 26;
// File offsets are worked out from this, so it has to be the page size the store file is really
// written with.
constexpr qint64 kPage = ObjectStore::pageSize;

// Bytes like a compressed picture: no run a search could mistake for another image's.
QByteArray pictureBytes(int seed) {
    // The seed depends only on the index, so a failing run can be repeated with the same bytes.
    // Index 0 gives seed 1, index 1 gives 7920.
    QRandomGenerator generator(quint32(seed) * 7919u + 1u);
    // The length differs per image, from 150000 bytes for seed 0 to 252400 for seed 25. It has to
    // stay a multiple of four: the buffer starts uninitialised and is filled in whole 32-bit
    // words, so odd bytes at the end would keep whatever was in memory.
    QByteArray bytes(150000 + seed * 4096, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

// A file that cannot be opened gives the same empty result as an empty file; callers notice only
// when a later search or size test fails.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opened for reading and writing because write-only would truncate the file, and the damage must
// leave every other byte and the length as they were. A failed QVERIFY here returns from this
// helper only; the test is marked failed but the caller goes on.
void overwrite(const QString& path, qint64 offset, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(offset));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The exit code stays -1 when the process did not start or ran out of time, and is -2 when it
// crashed, so neither can be taken for the 0 of a sound store or the 1 of a damaged one.
struct CheckRun {
    int exitCode = -1;
    QStringList lines;
    QString err;
};

// The store read by the program's own records reads: what is left out, and what comes back.
struct ProgramRead {
    // A positive id was left out by the list read. A negative one marks an image whose single read
    // did not agree with the list read, so comparing this list with the checker's ids tests both
    // reads at once.
    QList<qint64> leftOut;
    QHash<qint64, QByteArray> bytes;
};

// Two kinds of damage done to a closed store file: found by "verdalis check" and by the reads the
// program makes, neither of which changes the file.
class TestStoreDamage : public QObject {
    Q_OBJECT

    CheckRun verdalisCheck(const QString& dataDir) {
        // Runs the built program as a separate process, as a user would, pointing it at the test's
        // directory through the environment. The store must be closed in this process first.
        QProcess process;
        // The variable is added to a copy of the current environment, since an environment holding
        // nothing else could keep the program from finding its libraries.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), dataDir);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VERDALIS_BINARY_DIR "/verdalis"), {QStringLiteral("check")});
        CheckRun run;
        // False also when the process never started. After the kill a second wait reaps the
        // process, so the QProcess is not destroyed while it still runs.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.err = QString::fromUtf8(process.readAllStandardError());
        // Output ending in a newline splits into one empty piece too many: "a\n" gives "a" and "".
        // Dropping empty pieces makes lines.size() the number of reports.
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty()) {
                run.lines.append(QString::fromUtf8(line));
            }
        }
        return run;
    }

    // Reads the images twice over, once as a list that collects damaged records and once one by
    // one, and folds both outcomes into leftOut. An error other than DamagedRecordError is not
    // caught in here.
    static ProgramRead programRead(const QString& dataDir, qint64 historyId, const QList<qint64>& ids) {
        ObjectStore store(dataDir, LocalDbServices::collectionSchemas());
        return await(store.read([historyId, ids](StoreSession& session) {
            ProgramRead read;
            QList<DamagedRecord> damaged;
            // Passing the damaged list asks the read to hand back the sound records and note the
            // others there; -1 is given in the place of a limit.
            for (const Image& image : session.findAll<Image>(historyIdEqualTo(historyId), -1, &damaged)) {
                read.bytes.insert(*image.id, image.scanImage);
            }
            for (const DamagedRecord& record : damaged) {
                read.leftOut.append(record.id);
            }
            // The single reads of the cards and the enlarged picture refuse the same records.
            for (const qint64 id : ids) {
                // Say the list read left out 7. If imageBytes(7) throws for record 7, nothing is
                // added, as both agree. If it returns bytes instead, they differ from the empty
                // default for a missing key and -7 is added. An id the list did return but the
                // single read refuses is added as a negative too.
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
            // Callers compare with a sorted list of the checker's ids; any negative id sorts to
            // the front and makes the comparison fail.
            std::sort(read.leftOut.begin(), read.leftOut.end());
            return read;
        }));
    }

    // The store's plain columns and detections as another program might change them, on a closed file.
    static void changeClosedStore(const QString& path, const QString& sql) {
        // A bare connection goes round ObjectStore, so the column changes while the record and its
        // checksum keep the old value. It ends with the function, before the file is
        // fingerprinted.
        SqliteConnection other(path);
        other.exec(sql);
    }

    // The ids of the records on one leaf page of the table, in the middle of it by key order, and that
    // page's offset in the file; the records' texts carry their marker and id ("scan-42;").
    static std::pair<QList<qint64>, qint64> middleLeafOf(const QString& path, const QString& table,
                                                         const QByteArray& marker) {
        // Asks SQLite which pages belong to the table, then looks in the raw bytes of the chosen
        // page for the markers. An empty list with offset 0 means the table was too small.
        qint64 page = 0;
        {
            SqliteConnection reader(path, SqliteConnection::Mode::ReadOnly);
            // Only leaf pages hold the rows of a table, so interior and overflow pages are
            // filtered out. Sorting by path walks the tree from left to right, which page numbers
            // need not do.
            SqliteStatement leaves(
                reader.handle(),
                QStringLiteral("SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf'"
                               " ORDER BY path"));
            leaves.bind(1, table);
            QList<qint64> pages;
            while (leaves.step()) {
                pages.append(leaves.columnInt64(0));
            }
            // With fewer than three leaves no page has a neighbour on both sides. The caller must
            // test the list before using the offset, because offset 0 is the header of the whole
            // database file.
            if (pages.size() < 3) {
                return {};
            }
            // Three pages give index 1 and four give index 2, so there is at least one leaf before
            // and one after.
            page = pages.at(pages.size() / 2);
        }
        // SQLite numbers pages from 1, so page 5 starts after four whole pages.
        const qint64 offset = (page - 1) * kPage;
        const QByteArray bytes = readAll(path).mid(offset, kPage);
        QList<qint64> ids;
        // For "rec-42;" found at position p, the marker takes four bytes and the semicolon is at p
        // + 6, which leaves the two bytes "42" to parse. The semicolon is what separates the
        // number from the bytes stored after it.
        for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
            const qsizetype end = bytes.indexOf(';', at);
            ids.append(bytes.mid(at + marker.size(), end - at - marker.size()).toLongLong());
        }
        // The cells of a page need not lie in key order, and SQLite fills a page from its end
        // backwards, so the order of the bytes says nothing about the order of the ids.
        std::sort(ids.begin(), ids.end());
        return {ids, offset};
    }

private Q_SLOTS:
    // Each plain column mirrors a value of the checksummed record; a detection has a checksum of its
    // own. A change made behind the program's back is named, and the check changes nothing.
    void checkNamesEveryChangedColumn_data() {
        // The rows are made before any record exists, so they carry the placeholders {image},
        // {other} and {setting}, which the test replaces once it knows the ids.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // The value is pasted in as SQL, so texts bring their own quotes and an expression such as
        // "timestamp + 1000" works too.
        const auto image = [](const char* column, const char* value) {
            return QStringLiteral("UPDATE \"Image\" SET %1 = %2 WHERE id = %3")
                .arg(QLatin1String(column), QLatin1String(value), QStringLiteral("{image}"));
        };
        // Ends after "is " on purpose: the test matches only the start of the line, so how the
        // changed value is printed stays open.
        const auto imageLine = [](const char* column) {
            return QStringLiteral("Image {image}: its columns do not match its record: %1 is ")
                .arg(QLatin1String(column));
        };
        const QString detectionLine =
            QStringLiteral("ImageDetection {image}: its detection 0 does not match the checksum");
        const auto detection = [](const char* change) {
            return QStringLiteral("UPDATE ImageDetection SET %1 WHERE imageId = %2 AND ordinal = 0")
                .arg(QLatin1String(change), QStringLiteral("{image}"));
        };
        QTest::newRow("image moved to another scan") << image("historyId", "2") << imageLine("historyId");
        QTest::newRow("image conditionsCount")
            << image("conditionsCount", "9") << imageLine("conditionsCount");
        QTest::newRow("image imageDate")
            << image("imageDate", "'2001:01:01 00:00:00'") << imageLine("imageDate");
        QTest::newRow("image isAbiotic") << image("isAbiotic", "0") << imageLine("isAbiotic");
        QTest::newRow("image isDiseased") << image("isDiseased", "1") << imageLine("isDiseased");
        QTest::newRow("image isPest") << image("isPest", "1") << imageLine("isPest");
        QTest::newRow("image isSynced") << image("isSynced", "1") << imageLine("isSynced");
        QTest::newRow("image latCoordinates")
            << image("latCoordinates", "51.5") << imageLine("latCoordinates");
        QTest::newRow("image longCoordinates")
            << image("longCoordinates", "NULL") << imageLine("longCoordinates");
        // The test does not set the timestamp itself, so the column is shifted rather than given a
        // fixed value that might happen to match.
        QTest::newRow("image timestamp") << image("timestamp", "timestamp + 1000") << imageLine("timestamp");
        QTest::newRow("image url") << image("url", "'https://elsewhere.example/x.jpg'") << imageLine("url");
        // SQLite reads this text as the number 5.6, exactly the latitude that was stored, so only
        // a comparison that minds the column's type can tell them apart.
        QTest::newRow("image latitude as text")
            << image("latCoordinates", "'5.6 N'") << imageLine("latCoordinates");
        // Differs from the stored "setUpComplete" in the case of one letter, so a comparison that
        // ignores case would miss it.
        QTest::newRow("settings key")
            << QStringLiteral("UPDATE \"Settings\" SET key = 'setUpcomplete' WHERE id = {setting}")
            << QStringLiteral(
                   "Settings {setting}: its columns do not match its record: key is 'setUpcomplete'");
        QTest::newRow("detection name") << detection("name = 'insect'") << detectionLine;
        QTest::newRow("detection confidence") << detection("confidence = 0.99") << detectionLine;
        QTest::newRow("detection box") << detection("x = x + 1") << detectionLine;
        QTest::newRow("detection element") << detection("element = '{}'") << detectionLine;
        // The other image has no detections, so ordinal 0 is free there. The report must name the
        // image the row now points to, which requires the checksum to cover the image id as well.
        QTest::newRow("detection moved to another image")
            << QStringLiteral(
                   "UPDATE ImageDetection SET imageId = {other} WHERE imageId = {image} AND ordinal = 0")
            << QStringLiteral("ImageDetection {other}: its detection 0 does not match the checksum");
        // A missing checksum must be reported like a wrong one; otherwise clearing it would hide
        // any change to the row.
        QTest::newRow("detection without its checksum") << detection("checksum = NULL") << detectionLine;
    }
    void checkNamesEveryChangedColumn() {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        const auto dir = support::freshDirectory();
        const QString path = QDir(dir->path()).filePath(ObjectStore::fileName());
        qint64 imageId = 0;
        qint64 settingId = 0;
        qint64 otherImageId = 0;
        {
            // The block closes the store before the checker and the bare connection open the file.
            ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
            std::tie(imageId, settingId, otherImageId) = await(store.write([](StoreSession& session) {
                const qint64 scan = session.put(History(QStringLiteral("watched"), 2, 1, 1, 0));
                // The values are chosen to differ from those the data rows write: isAbiotic is
                // true and becomes 0, the latitude 5.6 becomes 51.5. A row that wrote the stored
                // value would change nothing and the check would rightly stay silent.
                const qint64 image = session.put(Image(2, scan, QStringLiteral("2024:03:01 10:00:00"), true,
                                                       false, false, 5.6, -0.2, "bytes"));
                // Goes first in the list because the SQL rows change ordinal 0: it has a box, so
                // "x = x + 1" turns 429 into 430. The plain one has neither confidence nor box,
                // which puts empty values through the first, sound check.
                Detection boxed{QStringLiteral("abiotic"), 0.88, QRectF(429, 83, 80, 77), QString()};
                Detection plain{QStringLiteral("disease"), std::nullopt, std::nullopt,
                                QStringLiteral("{\"a\":3}")};
                FindingsStore::putDetections(session, image, {boxed, plain});
                const qint64 other = session.put(
                    Image(1, scan, QStringLiteral("NA"), false, true, false, 5.7, -0.3, "other bytes"));
                const qint64 setting = session.put(
                    Settings{std::nullopt, QStringLiteral("setUpComplete"), QStringLiteral("true")});
                return std::tuple{image, setting, other};
            }));
        }
        // Without this run a line printed for an untouched store could pass for the discovery of
        // the change.
        const CheckRun sound = verdalisCheck(dir->path());
        QVERIFY2(sound.exitCode == 0 && sound.lines.isEmpty(),
                 qPrintable(sound.lines.join(QLatin1Char('\n'))));

        const auto withIds = [&](QString text) {
            return text.replace(QStringLiteral("{image}"), QString::number(imageId))
                .replace(QStringLiteral("{setting}"), QString::number(settingId))
                .replace(QStringLiteral("{other}"), QString::number(otherImageId));
        };
        changeClosedStore(path, withIds(sql));
        const QByteArray changed = fingerprint(path);
        const CheckRun check = verdalisCheck(dir->path());
        QCOMPARE(check.exitCode, 1);
        // One changed value must give one line, with no further complaints about the same record
        // or its neighbours.
        QCOMPARE(check.lines.size(), 1);
        const QString line = withIds(expected);
        QVERIFY2(check.lines.first().startsWith(line), qPrintable(check.lines.first()));
        QVERIFY2(check.err.contains(QStringLiteral("1 damaged record(s)")), qPrintable(check.err));
        QCOMPARE(fingerprint(path), changed);
    }

    // A leaf page of a table without an index: the check goes on past it and names each record that was
    // on it, by the ids other tables hold, or else by the stretch of ids it lost; the program's own
    // list leaves out the same and reads the rest.
    void checkGoesPastADamagedPage_data() {
        QTest::addColumn<QString>("table");
        QTest::newRow("scans, named by their images") << QStringLiteral("History");
        QTest::newRow("users, named by the stretch of ids") << QStringLiteral("User");
        QTest::newRow("detections, named by the stretch of their images' ids")
            << QStringLiteral("ImageDetection");
    }
    void checkGoesPastADamagedPage() {
        QFETCH(QString, table);
        // Enough rows for each of the three tables to spread over several leaf pages, which
        // middleLeafOf needs.
        constexpr int kRecords = 4000;
        const auto dir = support::freshDirectory();
        const QString path = QDir(dir->path()).filePath(ObjectStore::fileName());
        {
            ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
            await(store.write([](StoreSession& session) {
                for (int i = 1; i <= kRecords; ++i) {
                    // The number in the marker stands in for the record's id. That holds because
                    // the store is new and gets one scan, one image and one user per turn, so the
                    // ids count up with the loop.
                    const QString marker = QStringLiteral("rec-%1;").arg(i);
                    const qint64 scan = session.put(History(marker, 1, 1, 0, 0));
                    const qint64 image =
                        session.put(Image(1, scan, QStringLiteral("NA"), true, false, false, 5.6, -0.2, "b"));
                    const Detection detection{marker, 0.5, QRectF(1, 2, 3, 4), QString()};
                    // Two rows per image, so the rows of one image can fall on both sides of a
                    // page boundary; the range test below allows for that.
                    FindingsStore::putDetections(session, image, {detection, detection});
                    session.put(User{std::nullopt, marker, QStringLiteral("a@b.c"), QStringLiteral("p"),
                                     QStringLiteral("t")});
                }
            }));
        }
        auto [onPage, offset] = middleLeafOf(path, table, "rec-");
        // Also stops the test when no page was found, before the overwrite could hit offset 0.
        QVERIFY2(onPage.size() > 10, qPrintable(QString::number(onPage.size())));
        // The ids are given in order: the page holds one stretch of them (an image's two detections
        // name it twice).
        onPage.erase(std::unique(onPage.begin(), onPage.end()), onPage.end());
        // Ids 101 to 150 give 150 - 101 + 1 = 50, the size of the list, only if none is missing.
        // The expected "from ... to ..." texts rely on this.
        QCOMPARE(onPage.last() - onPage.first() + 1, onPage.size());
        // The page's header: the engine can no longer read any cell on it.
        overwrite(path, offset, QByteArray(12, '\x5a'));

        const CheckRun check = verdalisCheck(dir->path());
        QCOMPARE(check.exitCode, 1);
        QList<qint64> named;
        QStringList stretches;
        for (const QString& line : check.lines) {
            // Lines about the page structure itself name no record and are left out of the
            // comparison.
            if (line.startsWith(QStringLiteral("integrity: "))) {
                continue;
            }
            QVERIFY2(line.startsWith(table + QLatin1Char(' ')), qPrintable(line));
            if (table == QStringLiteral("ImageDetection")) {
                continue;
            }
            if (line.contains(QStringLiteral("no other table names them"))) {
                stretches.append(line);
            } else {
                // In "History 42: ..." the second word is "42:", and cutting its last character
                // leaves the id.
                named.append(line.section(QLatin1Char(' '), 1, 1).chopped(1).toLongLong());
            }
        }
        if (table == QStringLiteral("ImageDetection")) {
            // The images whose detections it held, and at most the one each side whose rows it may
            // have shared with its neighbours.
            QCOMPARE(check.lines.filter(QRegularExpression(QStringLiteral("^ImageDetection"))).size(), 1);
            const QRegularExpressionMatch range =
                QRegularExpression(
                    QStringLiteral("^ImageDetection (\\d+): the detections of the images with ids "
                                   "from (\\d+) to (\\d+) cannot be read"))
                    .match(check.lines.filter(QRegularExpression(QStringLiteral("^ImageDetection"))).first());
            QVERIFY2(range.hasMatch(), qPrintable(check.lines.join(QLatin1Char('\n'))));
            const qint64 from = range.captured(2).toLongLong();
            const qint64 to = range.captured(3).toLongLong();
            // If the page holds images 101 to 150, the range may start at 100 or 101 and end at
            // 150 or 151. Anything narrower would hide a loss, anything wider would blame images
            // with sound detections.
            QVERIFY2(from <= onPage.first() && from >= onPage.first() - 1 && to >= onPage.last() &&
                         to <= onPage.last() + 1,
                     qPrintable(range.captured(0)));
            return;
        }
        // Each scan has an image that holds its id, so every lost scan can be named singly and no
        // stretch may appear. Nothing refers to the users, so for them a single stretch is
        // expected instead.
        if (table == QStringLiteral("History")) {
            QVERIFY2(stretches.isEmpty(), qPrintable(stretches.join(QLatin1Char('\n'))));
            std::sort(named.begin(), named.end());
            QCOMPARE(named, onPage);
        } else {
            QVERIFY2(named.isEmpty(), qPrintable(check.lines.join(QLatin1Char('\n'))));
            QCOMPARE(stretches.size(), 1);
            // The first arg call fills both places marked %1, the second fills %2.
            const QString stretch =
                QStringLiteral("User %1: the records with ids from %1 to %2 cannot be read")
                    .arg(onPage.first())
                    .arg(onPage.last());
            QVERIFY2(stretches.first().startsWith(stretch), qPrintable(stretches.first()));
        }

        ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
        // The list read must step over the broken page and carry on with the pages after it, not
        // stop there; with 50 records on the page, 3950 must come back.
        const qsizetype readable = await(store.read([table](StoreSession& session) {
            QList<DamagedRecord> damaged;
            return table == QStringLiteral("History")
                       ? session.findAll<History>(std::nullopt, -1, &damaged).size()
                       : session.findAll<User>(std::nullopt, -1, &damaged).size();
        }));
        QCOMPARE(readable, kRecords - onPage.size());
    }

    void damageIsFoundAndNothingChanges_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("4 KiB in the middle of the file") << QStringLiteral("middle");
        QTest::newRow("512 bytes in ten image blobs") << QStringLiteral("blobs");
    }
    void damageIsFoundAndNothingChanges() {
        QFETCH(QString, damage);
        // Fails here with a clear cause if the program was not built, rather than later with an
        // exit code of -1.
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

        // A copy from before the damage. Overwriting never moves anything, so offsets found in it
        // stay right while one picture after another is damaged.
        const QByteArray file = readAll(path);
        QList<qint64> damagedIds;
        if (damage == QStringLiteral("middle")) {
            // At a page's start, where an overflow page keeps the number of the next one.
            overwrite(path, (file.size() / 2) / kPage * kPage, QByteArray(4096, '\x5a'));
        } else {
            // Every second image, so each damaged one has a sound neighbour in key order.
            for (int i = 0; i < 20; i += 2) {
                // Somewhere inside the picture, away from the page's link to the next one.
                for (qsizetype at = 20000;; at += 1000) {
                    // Looks up 32 random bytes of this picture, which no other picture shares, to
                    // learn where that part lies in the file.
                    const qsizetype offset = file.indexOf(pictures[i].mid(at, 32));
                    QVERIFY(offset > 0);
                    // The 512 bytes must lie within one page and clear of its first eight bytes,
                    // since an overflow page begins with a four-byte link. With pages of 4096
                    // bytes, position 3600 would be refused because 3600 + 512 is 4112; the search
                    // then moves 1000 bytes on in the picture.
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
        // Here the damaged images are known, so the names must match exactly. In the other case
        // the test does not work out which image owns the page and asks only that some image is
        // named; the reads below must then agree with that list.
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
        // Equality also shows that no negative id was added, so the single reads refused the same
        // images as the list read.
        QCOMPARE(read.leftOut, named);
        QCOMPARE(read.bytes.size(), kImages - named.size());
        for (int i = 0; i < kImages; ++i) {
            if (!named.contains(ids[i])) {
                QVERIFY(read.bytes.value(ids[i]) == pictures[i]);
            }
        }
        // The store has now been opened by the program's own code as well, and that must not have
        // written to the file either.
        QCOMPARE(fingerprint(path), damaged);
    }

    // A store a killed program left mid-transaction is named as such; undoing the transaction is a
    // write, which the check leaves to the program.
    void unfinishedTransactionIsNamedAndLeftAlone() {
        // Copies the database and its journal while a transaction is open, lets the writer roll
        // back, then puts the copies in place of the originals.
        const auto dir = support::freshDirectory();
        const QString path = QDir(dir->path()).filePath(ObjectStore::fileName());
        const QString journal = path + QStringLiteral("-journal");
        {
            // Waits only until the store is open, so that the file and its tables exist for the
            // bare connection.
            ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
            await(store.opened());
        }
        {
            // The files as a kill in the middle of a large write leaves them.
            SqliteConnection writer(path);
            // A cache of one page cannot hold the 400000-byte row, so SQLite writes changed pages
            // to the database file before any commit. The journal then holds what is needed to
            // undo them; without the spill the file would still be unchanged and there would be
            // nothing to recover.
            writer.exec(QStringLiteral("PRAGMA cache_size = 1; BEGIN IMMEDIATE;"
                                       "INSERT INTO \"History\" (data) VALUES (zeroblob(400000));"
                                       "DELETE FROM _schema"));
            // Both copies must be taken before the ROLLBACK, which restores the database and ends
            // the journal's use.
            QVERIFY(QFile::copy(path, path + QStringLiteral(".killed")));
            QVERIFY(QFile::copy(journal, journal + QStringLiteral(".killed")));
            writer.exec(QStringLiteral("ROLLBACK"));
        }
        QVERIFY(QFile::remove(path));
        // The result is not tested because the rollback may already have removed the journal.
        QFile::remove(journal);
        QVERIFY(QFile::rename(path + QStringLiteral(".killed"), path));
        QVERIFY(QFile::rename(journal + QStringLiteral(".killed"), journal));
        // Covers both files: playing back the journal would change the database and using it up
        // would change the journal, and either would show.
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
        // The inserted scan was never committed, so none may be left once opening the store has
        // undone the transaction.
        QCOMPARE(await(store.read([](StoreSession& session) { return session.findAll<History>().size(); })),
                 0);
    }
};

} // namespace

// Needs no display: the macro sets up a QCoreApplication, which is enough for QProcess. The moc
// file is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestStoreDamage)
#include "tst_store_damage.moc"
