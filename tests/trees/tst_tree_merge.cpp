/*
 * Checks how detections placed on the ground are merged into trees, how the merge settings are
 * read from text, and how the trees are stored, verified and deleted with their scan. The merge
 * tests build detections at metre offsets from one origin and compare tree ids and totals. The
 * storage tests run the same merge, write its result through TreeStore, then alter a row with
 * plain SQL to see the damage reported. Tests on the shared store use the directory set up in
 * initTestCase; the file check works in a directory of its own.
 */
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/StoreSession.h"
#include "services/TreeSettings.h"
#include "services/TreeStore.h"
#include "support/Await.h"
#include "support/StoreFiles.h"
#include "trees/tree_merge.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <cmath>

using support::await;

namespace {

// Origin of the offsets. Conversions in both directions must use these same values, or the
// distances in the tests no longer hold.
constexpr double kLat = 7.95;
constexpr double kLon = -1.05;

// A detection `east` and `north` metres from the origin.
PlacedDetection at(qint64 imageId, const char* name, double east, double north,
                   std::optional<double> confidence = 0.8) {
    PlacedDetection placed;
    placed.imageId = imageId;
    placed.name = QString::fromLatin1(name);
    placed.confidence = confidence;
    // A degree of latitude is taken as 110,600 m, so 2 m north adds about 0.000018 degrees.
    placed.ground.latitude = kLat + north / 110'600.0;
    // A degree of longitude shrinks with the cosine of the latitude: at 7.95 degrees it is about
    // 110,250 m instead of 111,320 m. Without the factor, offsets to the east would come out about
    // one percent short.
    placed.ground.longitude = kLon + east / (111'320.0 * std::cos(kLat * M_PI / 180.0));
    placed.ground.errorM = 0.3;
    return placed;
}

// An image record that belongs to the given scan, with just enough filled in to be saved. The
// tests need it for its id, to which the placed detections refer.
ScanImageItem item(qint64 historyId) {
    ScanImageItem item;
    item.historyId = historyId;
    item.imageBytes = QByteArray("annotated bytes");
    item.latCoordinates = kLat;
    item.longCoordinates = kLon;
    item.conditionsCount = 1;
    item.isAbiotic = false;
    item.isDiseased = true;
    item.isPest = false;
    item.imageDate = QStringLiteral("NA");
    return item;
}

} // namespace

// Placed detections of overlapping images merged into trees, and the trees kept with their scan.
class TestTreeMerge : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dataDir;
    // Constructed together with the test object, before the data directory is set in the
    // environment; initTestCase therefore assigns a new one afterwards.
    LocalDbServices m_db;

    // Reads through the store on each call, so a test sees what was written and not its own copy.
    // Empty when the scan has no trees record.
    std::optional<ScanTrees> storedTrees(qint64 historyId) {
        std::shared_ptr<ObjectStore> store = await(m_db.openDB());
        return await(store->read(
            [historyId](StoreSession& session) { return TreeStore::treesOf(session, historyId); }));
    }

private Q_SLOTS:
    void initTestCase() {
        m_dataDir = support::freshDirectory();
        qputenv("VERDALIS_DATA_DIR", m_dataDir->path().toUtf8());
        m_db = LocalDbServices();
    }

    // Distances are chosen around the radius. In the row on neighbouring cells, (2.4, 2.4) and
    // (2.6, 2.6) lie 0.28 m apart in diagonal cells and join, while (-0.1, -0.1) is 3.5 m from the
    // first and stays alone, although it is in an adjacent cell too.
    void merges_data() {
        QTest::addColumn<QList<PlacedDetection>>("detections");
        QTest::addColumn<double>("radius");
        // The tree of each detection, in their order.
        QTest::addColumn<QList<qint64>>("treeIds");

        QTest::newRow("none") << QList<PlacedDetection>{} << 2.5 << QList<qint64>{};
        QTest::newRow("2 m apart: one tree")
            << QList{at(1, "disease", 0, 0), at(2, "disease", 2, 0)} << 2.5 << QList<qint64>{1, 1};
        QTest::newRow("3 m apart: two trees")
            << QList{at(1, "disease", 0, 0), at(2, "disease", 3, 0)} << 2.5 << QList<qint64>{1, 2};
        QTest::newRow("3 m apart at a 4 m radius")
            << QList{at(1, "disease", 0, 0), at(2, "disease", 0, 3)} << 4.0 << QList<qint64>{1, 1};
        // Across a cell's edge (cells are the radius wide): still found.
        QTest::newRow("neighbours in next cells")
            << QList{at(1, "disease", 2.4, 2.4), at(2, "disease", 2.6, 2.6), at(3, "disease", -0.1, -0.1)}
            << 2.5 << QList<qint64>{1, 1, 2};
        QTest::newRow("stress classes are one group")
            << QList{at(1, "disease", 0, 0), at(2, "abiotic", 1, 0)} << 2.5 << QList<qint64>{1, 1};
        // The disease detection is only 1 m from the first tree detection, well inside the radius,
        // yet they stay apart because of their classes. The two tree detections join each other.
        QTest::newRow("another class is its own group")
            << QList{at(1, "disease", 0, 0), at(2, "tree", 1, 0), at(3, "tree", 1.5, 0)} << 2.5
            << QList<qint64>{1, 2, 2};
        // Ids follow the first detection of each tree.
        QTest::newRow("ids in order of first detections")
            << QList{at(1, "insect", 10, 0), at(1, "insect", 0, 0), at(2, "insect", 0.5, 0),
                     at(2, "insect", 10.5, 0)}
            << 2.5 << QList<qint64>{1, 2, 2, 1};
        // The ends are 4 m apart and start as separate trees. The middle one comes last, 2 m from
        // both, so the merge has to unite two trees it already has and keep the lower id.
        QTest::newRow("a chain joins through its middle")
            << QList{at(1, "disease", 0, 0), at(2, "disease", 4, 0), at(3, "disease", 2, 0)} << 2.5
            << QList<qint64>{1, 1, 1};
        // Offsets on both sides of the origin: the first and third are 1 m apart and share tree 1,
        // though the second, over a kilometre away, comes between them in the list.
        QTest::newRow("far apart, negative offsets")
            << QList{at(1, "disease", -500, -300), at(2, "disease", 500, 300), at(3, "disease", -501, -300)}
            << 2.5 << QList<qint64>{1, 2, 1};
    }

    void merges() {
        QFETCH(QList<PlacedDetection>, detections);
        QFETCH(double, radius);
        QFETCH(QList<qint64>, treeIds);
        // Delivers two results: the trees are returned, and each detection's treeId is written
        // into the list passed in. The loop below reads the latter.
        const QList<Tree> trees = tree_merge::mergeIntoTrees(detections, radius);
        QList<qint64> got;
        for (const PlacedDetection& detection : detections) {
            got.append(detection.treeId);
        }
        QCOMPARE(got, treeIds);
        // Ids run from 1 without gaps, so the highest expected id is also the number of trees. The
        // empty case is separate because max_element would return the end iterator, which must not
        // be dereferenced.
        const qint64 count = treeIds.isEmpty() ? 0 : *std::max_element(treeIds.begin(), treeIds.end());
        QCOMPARE(trees.size(), count);
        qint64 members = 0;
        for (qsizetype i = 0; i < trees.size(); ++i) {
            // A tree's id is its position plus one.
            QCOMPARE(trees[i].id, i + 1);
            members += trees[i].detectionCount;
        }
        // The trees' counts add up to the input, so no detection is dropped or counted in two
        // trees.
        QCOMPARE(members, detections.size());
    }

    // Position weighted by confidence, best confidence, classes by how often, each image once.
    void describesTree() {
        // All four lie within 1.5 m of each other and form one tree. Image 3 occurs twice, the
        // images are not in ascending order, and the last detection has no confidence.
        QList<PlacedDetection> detections{at(3, "disease", 0, 0, 0.9), at(1, "abiotic", 1, 0, 0.3),
                                          at(3, "disease", 0, 1, 0.6), at(2, "disease", 1, 1, std::nullopt)};
        const QList<Tree> trees = tree_merge::mergeIntoTrees(detections, 2.5);
        QCOMPARE(trees.size(), 1);
        const Tree& tree = trees.first();
        QCOMPARE(tree.classes, (QStringList{QStringLiteral("disease"), QStringLiteral("abiotic")}));
        // The detection without a confidence weighs 1 in the position but does not count as the
        // best confidence, which stays 0.9.
        QCOMPARE(tree.bestConfidence, std::optional(0.9));
        QCOMPARE(tree.imageIds, (QList<qint64>{1, 2, 3}));
        QCOMPARE(tree.detectionCount, 4);
        // Weights 0.9, 0.3, 0.6 and 1 (none given): east (0.3 + 1) / 2.8, north (0.6 + 1) / 2.8.
        const double east = (tree.longitude - kLon) * 111'320.0 * std::cos(kLat * M_PI / 180.0);
        // Reverses the conversion in at(), giving metres from the origin again.
        const double north = (tree.latitude - kLat) * 110'600.0;
        // The weighted east is 0.464 m, while a plain mean would give 0.5 m. The tolerance of 0.01
        // m is narrow enough to tell the two apart.
        QVERIFY(std::abs(east - 1.3 / 2.8) < 0.01);
        QVERIFY(std::abs(north - 1.6 / 2.8) < 0.01);
    }

    // Both settings come as optional text. Text that can't be used never fails: the elevation
    // becomes empty and the radius falls back to 2.5 m.
    void settings_data() {
        QTest::addColumn<std::optional<QString>>("elevation");
        QTest::addColumn<std::optional<QString>>("radius");
        QTest::addColumn<std::optional<double>>("expectedElevation");
        QTest::addColumn<double>("expectedRadius");
        QTest::newRow("none") << std::optional<QString>() << std::optional<QString>()
                              << std::optional<double>() << 2.5;
        // The leading space is deliberate: blanks around a number are accepted.
        QTest::newRow("given") << std::optional<QString>(QStringLiteral(" 81.5"))
                               << std::optional<QString>(QStringLiteral("3")) << std::optional<double>(81.5)
                               << 3.0;
        QTest::newRow("not numbers") << std::optional<QString>(QStringLiteral("high"))
                                     << std::optional<QString>(QStringLiteral("wide"))
                                     << std::optional<double>() << 2.5;
        // Zero is a valid number but no usable radius, so range is checked apart from parsing.
        QTest::newRow("radius out of range")
            << std::optional<QString>() << std::optional<QString>(QStringLiteral("0"))
            << std::optional<double>() << 2.5;
        QTest::newRow("radius too wide")
            << std::optional<QString>() << std::optional<QString>(QStringLiteral("500"))
            << std::optional<double>() << 2.5;
    }

    void settings() {
        QFETCH(std::optional<QString>, elevation);
        QFETCH(std::optional<QString>, radius);
        QFETCH(std::optional<double>, expectedElevation);
        QFETCH(double, expectedRadius);
        const TreeSettings::Values values = TreeSettings::fromTexts(elevation, radius);
        QCOMPARE(values.groundElevationM, expectedElevation);
        QCOMPARE(values.radiusM, expectedRadius);
    }

    // Kept beside the scan, read back as written, covered by the check, and gone with the scan.
    void storesWithScan() {
        // The scan and its images are saved first, because the trees' rows refer to their ids.
        const History scan = await(m_db.saveScan(History(QStringLiteral("scan"), 3, 0, 3, 0)));
        const qint64 imageA = await(m_db.saveScanImages(item(*scan.id), {}));
        const qint64 imageB = await(m_db.saveScanImages(item(*scan.id), {}));
        ScanTrees trees;
        // Three placed detections and one unplaced make four.
        trees.detectionCount = 4;
        trees.unplacedCount = 1;
        trees.radiusM = 2.5;
        trees.placed = {at(imageA, "disease", 0, 0), at(imageB, "disease", 1, 0, std::nullopt),
                        at(imageB, "insect", 20, 0)};
        // The ordinal tells detections of the same image apart: image B has two, numbered 0 and 1,
        // while image A's single one keeps the default.
        trees.placed[1].ordinal = 0;
        trees.placed[2].ordinal = 1;
        // Has to run before the trees are stored, since it also fills in the treeId of each placed
        // detection.
        trees.trees = tree_merge::mergeIntoTrees(trees.placed, trees.radiusM);
        // The two disease detections 1 m apart form tree 1; the insect 20 m away is tree 2, the
        // one damaged below.
        QCOMPARE(trees.trees.size(), 2);

        std::shared_ptr<ObjectStore> store = await(m_db.openDB());
        const qint64 id = *scan.id;
        await(store->write([id, trees](StoreSession& session) { TreeStore::put(session, id, trees); }));
        // Compares the whole structure, so a field that is not written or not read back shows up
        // here.
        QCOMPARE(storedTrees(id), std::optional(trees));
        QCOMPARE(storedTrees(id + 1), std::optional<ScanTrees>());

        // A changed value: the tree is left out and the check names it.
        await(store->write([id](StoreSession& session) {
            // Plain SQL goes past TreeStore, so the checksum kept with the row still belongs to
            // the old latitude.
            session.connection().exec(
                QStringLiteral(
                    "UPDATE ScanTree SET latitude = latitude + 0.001 WHERE historyId = %1 AND treeId = 2")
                    .arg(id));
        }));
        const std::optional<ScanTrees> damaged = storedTrees(id);
        QVERIFY(damaged);
        // One damaged row does not cost the scan its other trees: tree 1 is still returned.
        QCOMPARE(damaged->trees.size(), 1);
        QCOMPARE(damaged->trees.first().id, 1);
        QList<DamagedRecord> named;
        const qint64 readable = await(store->read(
            [&named](StoreSession& session) { return TreeStore::check(session.connection(), named); }));
        // Rows that still read well: one of the two trees, the scan's one count row and the three
        // placed detections.
        QCOMPARE(readable, 1 + 1 + 3);
        QCOMPARE(named.size(), 1);
        QCOMPARE(named.first().collection, QStringLiteral("ScanTree"));
        QVERIFY2(named.first().problem.contains(QLatin1String("row 2")), qPrintable(named.first().problem));

        // The images go first and the scan after them; the trees' rows must be gone once both
        // calls are done.
        await(m_db.deleteImagesForHistory(id));
        await(m_db.deleteScan(scan));
        QCOMPARE(storedTrees(id), std::optional<ScanTrees>());
        // Counts rows in all three tables directly, because storedTrees would also report nothing
        // if orphaned rows were left behind.
        const qint64 left = await(store->read([](StoreSession& session) {
            return session.connection().queryInt64(
                QStringLiteral("SELECT (SELECT count(*) FROM ScanTree) + (SELECT count(*) FROM ScanTreeCount)"
                               " + (SELECT count(*) FROM DetectionGround)"));
        }));
        QCOMPARE(left, 0);
    }

    // The store's check (verdalis check) reads the trees' rows too and names a changed one.
    void checkNamesChangedTree() {
        // A directory of its own keeps the damage done here out of the store the other tests
        // share.
        const std::unique_ptr<QTemporaryDir> dir = support::freshDirectory();
        const QString file = QDir(dir->path()).filePath(ObjectStore::fileName());
        qint64 scanId = 0;
        {
            // Lives in an inner block so that the store is closed before the file is checked and
            // changed from outside.
            ObjectStore store(dir->path(), LocalDbServices::collectionSchemas());
            scanId = await(store.write([](StoreSession& session) {
                const qint64 scan = session.put(History(QStringLiteral("survey"), 2, 0, 2, 0));
                const qint64 image = session.put(Image(2, scan, QStringLiteral("NA"), false, true, false,
                                                       kLat, kLon, QByteArray("bytes")));
                ScanTrees trees;
                trees.detectionCount = 2;
                trees.radiusM = 2.5;
                // At 9 m apart these become two trees, which gives the UPDATE below a tree 2 to
                // change.
                trees.placed = {at(image, "disease", 0, 0), at(image, "disease", 9, 0)};
                trees.placed[1].ordinal = 1;
                trees.trees = tree_merge::mergeIntoTrees(trees.placed, trees.radiusM);
                TreeStore::put(session, scan, trees);
                return scan;
            }));
        }
        // Shows that the file is sound before the change, so the damage found afterwards can only
        // come from the UPDATE.
        QVERIFY(ObjectStore::check(file, LocalDbServices::collectionSchemas()).isSound());
        // The temporary connection is closed at the end of the statement, before the second check
        // opens the file.
        SqliteConnection(file).exec(
            QStringLiteral("UPDATE ScanTree SET classes = 'abiotic' WHERE historyId = %1 AND treeId = 2")
                .arg(scanId));
        const ObjectStore::CheckReport report =
            ObjectStore::check(file, LocalDbServices::collectionSchemas());
        QCOMPARE(report.damaged.size(), 1);
        QCOMPARE(report.damaged.first().describe(),
                 QStringLiteral("ScanTree record %1: its row 2 does not match the checksum written with it")
                     .arg(scanId));
    }
};

// Needs an event loop for the awaited calls but no display, hence the variant without a GUI.
QTEST_GUILESS_MAIN(TestTreeMerge)
#include "tst_tree_merge.moc"
