/*
 * Stores scans with their images, detections and checked classes, and checks that the findings
 * read back as they were sent and go when their scan or image goes. The tests on the current
 * layout share one LocalDbServices, which is made anew once the data directory is set and whose
 * scans and images are cleared before each test. The two tests on older files open an ObjectStore
 * on a directory of their own, close it, alter the file through a bare SqliteConnection to
 * resemble an earlier layout, and open it again. One sample answer of three detections serves both
 * as input and as expected result.
 */
#include "Utils/condition_elements.h"
#include "services/FindingsStore.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/StoreNotices.h"
#include "services/StoreSession.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using support::await;

namespace {

// The count of 3 and the flags for abiotic and disease agree with the three elements of
// detectionsOfAnswer(), which are saved along with this image.
ScanImageItem item(qint64 historyId) {
    ScanImageItem item;
    item.historyId = historyId;
    item.imageBytes = QByteArray("annotated bytes");
    item.latCoordinates = 5.5;
    item.longCoordinates = -0.25;
    item.conditionsCount = 3;
    item.isAbiotic = true;
    item.isDiseased = true;
    item.isPest = false;
    item.imageDate = QStringLiteral("NA");
    return item;
}

// The elements of one answer, in every shape the store must keep.
QList<Detection> detectionsOfAnswer() {
    // The first element gives confidence and a box with named sides, the second a score and a box
    // as four numbers, the third neither of them but a label and a polygon. The order matters:
    // tests address the elements by position, counted from 0.
    return detectionsFromConditions(QJsonDocument::fromJson(R"([
        {"name": "abiotic", "confidence": 0.88, "box": {"x": 429, "y": 83, "width": 80, "height": 77}},
        {"name": "disease", "score": 0.31, "bbox": [10.5, 20, 30, 40]},
        {"name": "disease", "label": "anthracnose", "polygon": [[1, 2], [3, 4]]}
    ])")
                                        .array());
}

} // namespace

// The detections and checked classes kept beside the records, against a real SQLite store.
class TestFindingsStore : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dataDir;
    // Constructed with the test object, before initTestCase() has set the data directory, and
    // therefore assigned again there. Standing after m_dataDir, it is destroyed first, while the
    // directory still exists.
    LocalDbServices m_db;

    // Counts the table's rows directly, so that findings whose scan or image is gone are counted
    // too; reads by scan id would not show them. SQL cannot bind a table name as a parameter,
    // hence the name is put into the text, and callers pass fixed names.
    qint64 rowsIn(const QString& table) {
        std::shared_ptr<ObjectStore> store = await(m_db.openDB());
        return await(store->read([table](StoreSession& session) {
            return session.connection().queryInt64(QStringLiteral("SELECT count(*) FROM %1").arg(table));
        }));
    }

    // A scan with two images, each with the answer's detections, and classes recorded when given.
    std::pair<History, QList<qint64>> storeScan(std::optional<CheckedClasses> classes = std::nullopt) {
        // The record returned by saveScan() carries the id under which images and classes are then
        // saved; the one passed in has none yet.
        const History scan = await(m_db.saveScan(History(QStringLiteral("scan"), 6, 2, 4, 0)));
        // A braced list is evaluated from left to right, so the ids stand in the order in which
        // the images were saved.
        QList<qint64> images{await(m_db.saveScanImages(item(*scan.id), detectionsOfAnswer())),
                             await(m_db.saveScanImages(item(*scan.id), detectionsOfAnswer()))};
        // Without classes nothing is written for the scan, which is a case of its own: reading
        // them then gives CheckedClasses::all().
        if (classes) {
            await(m_db.saveCheckedClasses(*scan.id, *classes));
        }
        return {scan, images};
    }

private Q_SLOTS:
    void initTestCase() {
        m_dataDir = support::freshDirectory();
        // Has to come before the new LocalDbServices below, which is to work in this directory.
        qputenv("VERDALIS_DATA_DIR", m_dataDir->path().toUtf8());
        m_db = LocalDbServices();
    }

    // Qt Test runs this before each test function and each data row. Only scans and images are
    // deleted here; the row counts in deletionsTakeTheFindingsAlong() come out right only if the
    // findings of earlier rows went with them.
    void init() {
        std::shared_ptr<ObjectStore> store = await(m_db.openDB());
        await(store->write([](StoreSession& session) {
            session.deleteAll<History>();
            session.deleteAll<Image>();
        }));
    }

    void detectionsReadBackAsSent() {
        const auto [scan, images] = storeScan();
        const QList<Detection> sent = detectionsOfAnswer();
        QCOMPARE(await(m_db.getDetectionsForImage(images.at(0))), sent);
        const QMap<qint64, QList<Detection>> byImage = await(m_db.getDetectionsForHistory(*scan.id));
        // QMap returns its keys in ascending order, so the comparison also needs the image saved
        // second to have the higher id.
        QCOMPARE(byImage.keys(), images);
        QCOMPARE(byImage.value(images.at(1)), sent);
        // The element with neither member is kept whole.
        QVERIFY(!sent.at(2).confidence && !sent.at(2).box);
        // The label is looked up in the JSON text kept with the detection, which shows that
        // members other than name, confidence and box survive storage as well.
        QCOMPARE(QJsonDocument::fromJson(byImage.value(images.at(1)).at(2).element.toUtf8())
                     .object()
                     .value(QLatin1String("label"))
                     .toString(),
                 QStringLiteral("anthracnose"));
        // Another scan's images are not its.
        const History other = await(m_db.saveScan(History(QStringLiteral("other"), 0, 0, 0, 0)));
        QVERIFY(await(m_db.getDetectionsForHistory(*other.id)).isEmpty());
    }

    // Each row names one way of deleting. The first two are methods of LocalDbServices; signOut
    // stands for two calls in a row, deleteAllScan() and then deleteImages().
    void deletionsTakeTheFindingsAlong_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("scan with images") << QStringLiteral("deleteScanWithImages");
        QTest::newRow("images of the scan") << QStringLiteral("deleteImagesForHistory");
        QTest::newRow("all images and scans") << QStringLiteral("signOut");
    }

    // Two scans are stored and, except for signOut, one is deleted, so that a deletion reaching
    // too far shows up in the other. The scans have different classes to tell their records apart.
    void deletionsTakeTheFindingsAlong() {
        QFETCH(QString, how);
        const auto [kept, keptImages] = storeScan(CheckedClasses::fromNames({QStringLiteral("abiotic")}));
        const auto [scan, images] = storeScan(CheckedClasses::fromNames({QStringLiteral("disease")}));
        if (how == QLatin1String("deleteScanWithImages")) {
            await(m_db.deleteScanWithImages(scan));
        } else if (how == QLatin1String("deleteImagesForHistory")) {
            // Takes the images but leaves the scan record, so its checked classes are expected to
            // stay.
            await(m_db.deleteImagesForHistory(*scan.id));
        } else {
            await(m_db.deleteAllScan());
            await(m_db.deleteImages());
        }
        QVERIFY(await(m_db.getDetectionsForHistory(*scan.id)).isEmpty());
        if (how == QLatin1String("signOut")) {
            // An empty read by scan id could also come from rows that have merely lost their
            // owner; the counts show that the tables themselves are empty.
            QCOMPARE(rowsIn(QStringLiteral("ImageDetection")), 0);
            QCOMPARE(rowsIn(QStringLiteral("ScanCheckedClasses")), 0);
            return;
        }
        QCOMPARE(await(m_db.getDetectionsForHistory(*kept.id)).keys(), keptImages);
        // Of the twelve detections stored, the six of the kept scan remain: two images with three
        // each.
        QCOMPARE(rowsIn(QStringLiteral("ImageDetection")), 2 * 3);
        QCOMPARE(await(m_db.getCheckedClasses(*kept.id)),
                 CheckedClasses::fromNames({QStringLiteral("abiotic")}));
        // Checked classes belong to the scan, not to its images. Two rows were written; deleting
        // the scan leaves 1, deleting just its images leaves 2.
        const bool scanGone = how == QLatin1String("deleteScanWithImages");
        QCOMPARE(rowsIn(QStringLiteral("ScanCheckedClasses")), scanGone ? 1 : 2);
    }

    // A write that fails after deleting the image leaves image and detections both in place.
    void failedDeletionKeepsBoth() {
        const auto [scan, images] = storeScan();
        std::shared_ptr<ObjectStore> store = await(m_db.openDB());
        // The id gets a variable of its own because lambdas could not capture a structured binding
        // before C++20; the inner lambda then takes it by value.
        const QString error = support::errorOf([&, id = *scan.id] {
            await(store->write([id](StoreSession& session) {
                // The deletion has already run when the exception leaves the write, so the images
                // can still be there afterwards only if the write is undone as a whole.
                session.deleteAll<Image>(historyIdEqualTo(id));
                throw AppError(AppError::Kind::State, QStringLiteral("stopped half-way"));
            }));
        });
        QVERIFY(error.contains(QLatin1String("stopped half-way")));
        QCOMPARE(await(m_db.getImageSummariesForHistory(*scan.id)).size(), 2);
        // The map has one entry for each image with detections: 2 stands for both images, not for
        // two detections.
        QCOMPARE(await(m_db.getDetectionsForHistory(*scan.id)).size(), 2);
    }

    // Covers a scan without recorded classes next to one with them: in the direct read, in the
    // change notice and in the history overview.
    void checkedClassesAndTheirNotice() {
        const History plain = storeScan().first;
        QCOMPARE(await(m_db.getCheckedClasses(*plain.id)), CheckedClasses::all());

        QObject listening;
        QList<HistoryChanges> notices;
        // With listening as its context object the connection ends when the test returns, so
        // notices caused by later tests do not reach the local list.
        connect(m_db.notices(), &StoreNotices::historyChanged, &listening,
                [&notices](const HistoryChanges& changes) { notices.append(changes); });
        const CheckedClasses baseline =
            CheckedClasses::fromNames({QStringLiteral("abiotic"), QStringLiteral("disease")});
        const History byBaseline = storeScan(baseline).first;
        QCOMPARE(await(m_db.getCheckedClasses(*byBaseline.id)), baseline);
        // Runs the event loop until a notice has come or the macro's time is up. The last notice
        // is the one examined because storeScan() writes the classes after the scan and its
        // images.
        QTRY_VERIFY(!notices.isEmpty());
        const HistoryChanges last = notices.last();
        QCOMPARE(last.checkedClasses.value(*byBaseline.id), baseline);

        const HistoryOverview overview = await(m_db.getHistoryOverview());
        QCOMPARE(overview.history.records.size(), 2);
        // The overview lists both scans but has classes for one: a scan with nothing recorded gets
        // no entry here, whereas getCheckedClasses() answers all() for it.
        QCOMPARE(overview.checkedClasses.size(), 1);
        QCOMPARE(overview.checkedClasses.value(*byBaseline.id), baseline);
    }

    // Detections from before their checksums: the opening gives each one, in the step that numbers the
    // file anew, and they read back as they were; a change made behind the program's back then leaves
    // the changed one out of the reads, and the check names it.
    void detectionsFromBeforeTheirChecksums() {
        const std::unique_ptr<QTemporaryDir> dir = support::freshDirectory();
        const QString file = QDir(dir->path()).filePath(ObjectStore::fileName());
        qint64 imageId = 0;
        {
            // The block closes the store before a second connection alters the file.
            ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
            imageId = await(store.write([](StoreSession& session) {
                const qint64 scan = session.put(History(QStringLiteral("old scan"), 3, 1, 2, 0));
                const qint64 id = session.put(
                    Image(3, scan, QStringLiteral("NA"), true, true, false, 1.0, 2.0, QByteArray("bytes")));
                FindingsStore::putDetections(session, id, detectionsOfAnswer());
                return id;
            }));
        }
        {
            // Takes the file back to version 2 by dropping the column and lowering user_version
            // together; the version is what makes the next opening do its step again.
            SqliteConnection earlier(file);
            earlier.exec(
                QStringLiteral("ALTER TABLE ImageDetection DROP COLUMN checksum; PRAGMA user_version = 2"));
        }
        const auto checksums = [&file] {
            SqliteConnection reader(file, SqliteConnection::Mode::ReadOnly);
            // count(checksum) skips NULL values, so a result of 3 means that each of the three
            // detections has a checksum.
            return std::pair{reader.queryInt64(QStringLiteral("PRAGMA user_version")),
                             reader.queryInt64(QStringLiteral("SELECT count(checksum) FROM ImageDetection"))};
        };
        {
            // Opened and closed within the block, so the file is in its new state when checksums()
            // reads it: version 3, three checksums.
            ObjectStore reopened(dir->path(), LocalDbServices::collectionSchemas());
            QCOMPARE(await(reopened.read([imageId](StoreSession& session) {
                         return FindingsStore::detectionsOfImage(session, imageId);
                     })),
                     detectionsOfAnswer());
        }
        QCOMPARE(checksums(), (std::pair<qint64, qint64>{3, 3}));
        QVERIFY(ObjectStore::check(file, LocalDbServices::collectionSchemas()).isSound());

        // Ordinals start at 0, so this renames the second detection and leaves its checksum as it
        // was. The temporary connection closes at the end of the statement, before the store opens
        // the file.
        SqliteConnection(file).exec(
            QStringLiteral("UPDATE ImageDetection SET name = 'insect' WHERE imageId = %1 AND ordinal = 1")
                .arg(imageId));
        // Must be announced before the read that causes it; Qt Test fails the test if the warning
        // does not come. The space after the id keeps image 1 from matching image 12.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^Left out detection 1 of image %1 ").arg(imageId)));
        ObjectStore changed(dir->path(), LocalDbServices::collectionSchemas());
        QList<Detection> expected = detectionsOfAnswer();
        expected.removeAt(1);
        QCOMPARE(await(changed.read([imageId](StoreSession& session) {
                     return FindingsStore::detectionsOfImage(session, imageId);
                 })),
                 expected);
        const ObjectStore::CheckReport report =
            ObjectStore::check(file, LocalDbServices::collectionSchemas());
        QCOMPARE(report.damaged.size(), 1);
        QCOMPARE(report.damaged.first().describe(),
                 QStringLiteral(
                     "ImageDetection record %1: its detection 1 does not match the checksum written with it")
                     .arg(imageId));
    }

    // A file from before the tables existed: its scans read as before, with no detections and all
    // classes checked; rows an earlier build left behind for deleted images go at the next open.
    void storeFromBeforeTheTables() {
        // Findings are stored under an image id that has no record, then the file is altered and
        // reopened; the old scan and image must come through unchanged.
        const std::unique_ptr<QTemporaryDir> dir = support::freshDirectory();
        const QString file = QDir(dir->path()).filePath(ObjectStore::fileName());
        qint64 scanId = 0;
        qint64 imageId = 0;
        {
            ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
            await(store.opened());
            std::tie(scanId, imageId) = await(store.write([](StoreSession& session) {
                const qint64 scan = session.put(History(QStringLiteral("old scan"), 1, 0, 1, 0));
                Image image(1, scan, QStringLiteral("NA"), false, true, false, 1.0, 2.0, QByteArray("bytes"));
                const qint64 id = session.put(image);
                // With id + 100 no image record matches these three detections, which makes them
                // the leftovers that the next opening has to remove.
                FindingsStore::putDetections(session, id + 100, detectionsOfAnswer()); // a deleted image's
                return std::pair{scan, id};
            }));
        }
        {
            SqliteConnection earlier(file);
            // The classes table is gone after this, while the three leftover detections stay in
            // the file.
            earlier.exec(QStringLiteral("DROP TABLE ScanCheckedClasses"));
            earlier.exec(QStringLiteral("DELETE FROM ImageDetection WHERE imageId = %1").arg(imageId));
        }
        ObjectStore reopened(dir->path(), LocalDbServices::collectionSchemas());
        await(reopened.opened());
        // All five values come from a single read, and the names on the left follow the order of
        // the tuple below.
        const auto [scans, images, detections, classes, rows] =
            await(reopened.read([scanId](StoreSession& session) {
                return std::tuple{
                    session.findAll<History>(), session.findAll<Image>(),
                    FindingsStore::detectionsOfHistory(session, scanId),
                    FindingsStore::checkedClassesOf(session, scanId),
                    session.connection().queryInt64(QStringLiteral("SELECT count(*) FROM ImageDetection"))};
            }));
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans.first().scanName, QStringLiteral("old scan"));
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.first().scanImage, QByteArray("bytes"));
        QVERIFY(detections.isEmpty());
        QCOMPARE(classes, CheckedClasses::all());
        // The read by scan above would be empty even with leftovers in the table; this count shows
        // that the opening removed them.
        QCOMPARE(rows, 0);
    }
};

// Runs on a QCoreApplication, without a display. The .moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFindingsStore)
#include "tst_findings_store.moc"
