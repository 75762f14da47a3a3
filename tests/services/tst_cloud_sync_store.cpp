// How a synchronisation's writes settle against what the store holds, on the real store: cloud copies of
// scans, uploaded scans, images marked synced and images of the cloud.

#include "services/CloudSyncStore.h"
#include "services/LocalDbServices.h"
#include "services/ThumbnailCache.h"
#include "support/Await.h"
#include "support/RecordBuilders.h"
#include "support/StoreFiles.h"

#include <QTest>
#include <algorithm>

using support::await;

namespace {

// What the store holds under the cloud scan's id when the cloud copy arrives. The two InStep
// values differ only in whether the scan was marked with a creation value above or below that of
// the document offered.
enum class LocalScan { None, Synced, Edited, InStepWithNewer, InStepWithOlder, OtherTimestamp };

// A scan of the cloud under the id, with its own name and timestamp.
History cloudCopy(qint64 id, const QDateTime& timestamp, const QString& name) {
    History cloud(name, 2, 1, 1, 0);
    cloud.id = id;
    cloud.timestamp = timestamp;
    return cloud;
}

// Searches the full history for the id, so a deleted or never stored scan comes back as an empty
// optional. The tests use that to prove absence as well as to read a record.
std::optional<History> storedScan(LocalDbServices& store, qint64 id) {
    for (const History& scan : await(store.getAllHistory())) {
        if (scan.id == id) {
            return scan;
        }
    }
    return std::nullopt;
}

} // namespace

// QTest keeps table values in QVariant, so the enum needs a metatype before addColumn and QFETCH
// can use it. The macro specialises a template and has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(LocalScan)

class CloudSyncStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;

private Q_SLOTS:
    // Runs once before the first test, so the data directory is set before any store object is
    // made. All tests then share one store, which is why they look records up by id and don't
    // count the whole history.
    void initTestCase() {
        // Kept in a member because QTemporaryDir removes its directory when destroyed, and the
        // store's files must last through every test.
        m_data = support::freshDirectory();
        qputenv("VERDALIS_DATA_DIR", m_data->path().toUtf8());
    }

    // Each row names the starting state and what settling must report. storedName is the name
    // expected under the cloud's id afterwards, not necessarily the name of the scan that came
    // from the cloud.
    void aCloudScanSettlesAgainstTheStoredOne_data() {
        QTest::addColumn<LocalScan>("local");
        QTest::addColumn<bool>("added");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QString>("storedName");
        const QString cloud = QStringLiteral("Cloud name");
        const QString local = QStringLiteral("Local name");
        QTest::newRow("not stored: added under its id") << LocalScan::None << true << false << cloud;
        QTest::newRow("same scan, synced: takes the cloud copy")
            << LocalScan::Synced << false << true << cloud;
        QTest::newRow("same scan, edited here: the edit stays")
            << LocalScan::Edited << false << false << local;
        QTest::newRow("same scan, in step with a newer document: stays")
            << LocalScan::InStepWithNewer << false << false << local;
        QTest::newRow("same scan, in step with an older document: takes the cloud copy")
            << LocalScan::InStepWithOlder << false << true << cloud;
        // Here added is true although the local name stays under the id: the cloud scan goes into
        // a second record with a fresh id.
        QTest::newRow("same id, another timestamp: kept beside it")
            << LocalScan::OtherTimestamp << true << false << local;
    }

    // Saves a local scan, brings it into the row's state, then offers a cloud copy with the same
    // id and checks both the reported settlement and the stored records.
    void aCloudScanSettlesAgainstTheStoredOne() {
        QFETCH(LocalScan, local);
        QFETCH(bool, added);
        QFETCH(bool, replaced);
        QFETCH(QString, storedName);
        LocalDbServices store;
        CloudSyncStore sync;
        const QDateTime timestamp = QDateTime::currentDateTime().addSecs(-600);
        const qint64 cloudCreated = 1'000'000;
        History fresh(QStringLiteral("Local name"), 2, 1, 1, 0);
        fresh.timestamp = timestamp;
        // Saved even for the None row, since the store hands out the id. Deleting the scan
        // afterwards leaves an id that is known to be free for the cloud copy.
        const History stored = await(store.saveScan(fresh));
        const qint64 cloudId = *stored.id;
        switch (local) {
        case LocalScan::None:
            await(store.deleteScan(stored));
            break;
        case LocalScan::Synced:
            await(store.updateHistorySynced(stored, true));
            break;
        // A freshly saved scan that was never marked synced already counts as edited here, so
        // nothing needs to be done.
        case LocalScan::Edited:
            break;
        case LocalScan::InStepWithNewer:
            // Marks the scan as in step with 1'000'001, while the document offered later carries
            // 1'000'000. The document is the older of the two and must not overwrite the local
            // name.
            QVERIFY(await(sync.markHistoryUploaded(stored, cloudCreated + 1)));
            break;
        case LocalScan::InStepWithOlder:
            // Marked with 999'999, below the offered 1'000'000, so the document is newer and
            // replaces the record.
            QVERIFY(await(sync.markHistoryUploaded(stored, cloudCreated - 1)));
            break;
        case LocalScan::OtherTimestamp:
            // Synced just like the Synced row, so only the differing timestamp can keep this scan
            // from being replaced.
            await(store.updateHistorySynced(stored, true));
            break;
        }
        // The id alone does not identify a scan: five seconds' difference under the same id makes
        // it another device's scan.
        const QDateTime cloudTimestamp =
            local == LocalScan::OtherTimestamp ? timestamp.addSecs(5) : timestamp;
        const History cloud = cloudCopy(cloudId, cloudTimestamp, QStringLiteral("Cloud name"));

        const CloudScanSettlement settled = await(sync.settleCloudScan(cloud, cloudCreated));
        QCOMPARE(settled.added, added);
        QCOMPARE(settled.replaced, replaced);
        const std::optional<History> atId = storedScan(store, cloudId);
        QVERIFY(atId);
        QCOMPARE(atId->scanName, storedName);
        // The local edit has still to be uploaded, so its flag must stay unset. In every other row
        // the record under the id ends up synced.
        QCOMPARE(atId->isSynced, local != LocalScan::Edited);
        if (local == LocalScan::OtherTimestamp) {
            // The other device's scan has an id of its own, with the cloud's values.
            QVERIFY(settled.localId != cloudId);
            const std::optional<History> copy = storedScan(store, settled.localId);
            QVERIFY(copy);
            QCOMPARE(copy->scanName, cloud.scanName);
            QCOMPARE(copy->timestamp, cloud.timestamp);
            QVERIFY(copy->isSynced);
            // The map leads from the local id to the cloud's id, which is how a scan kept under
            // another id can still be matched to its document.
            QCOMPARE(await(sync.cloudIdsOfMovedScans()).value(settled.localId), cloudId);
        } else {
            QCOMPARE(settled.localId, cloudId);
        }

        // The same document again changes nothing and adds nothing.
        const QList<History> before = await(store.getAllHistory());
        // For the moved scan this must find the copy made the first time, by way of the remembered
        // cloud id, and not add a third record.
        const CloudScanSettlement again = await(sync.settleCloudScan(cloud, cloudCreated));
        QCOMPARE(again.localId, settled.localId);
        QVERIFY(!again.added);
        QVERIFY(!again.replaced);
        QCOMPARE(await(store.getAllHistory()), before);
    }

    // Marking takes the record as it was sent and succeeds only if the store still holds that same
    // record. Otherwise an edit made during the upload would count as uploaded and never be sent.
    void anUploadIsMarkedOnlyOnTheRecordThatWasSent() {
        LocalDbServices store;
        CloudSyncStore sync;
        const History sent = await(store.saveScan(support::scanRecord(QStringLiteral("Sent"), 1)));
        History edited = sent;
        edited.scanName = QStringLiteral("Edited while it was sent");
        await(store.updateHistory(edited));
        QVERIFY(!await(sync.markHistoryUploaded(sent, 10)));
        // Compares the whole record, so a refused mark must not have changed the synced flag
        // either.
        QCOMPARE(*storedScan(store, *sent.id), edited);

        // A scan deleted meanwhile stays deleted.
        await(store.deleteScan(edited));
        // Passes the record exactly as it was last stored, so the refusal can only come from the
        // deletion.
        QVERIFY(!await(sync.markHistoryUploaded(edited, 10)));
        QVERIFY(!storedScan(store, *sent.id));
    }

    void imagesOfTheCloudAreAddedOnce() {
        LocalDbServices store;
        CloudSyncStore sync;
        const History own = await(store.saveScan(support::scanRecord(QStringLiteral("Own"), 1)));
        await(store.saveScanImages(support::scanImageItem(*own.id, QByteArrayLiteral("own bytes"))));
        // This id is used again below for the cloud's image, to force a clash between two devices'
        // image ids.
        const qint64 ownImage = *await(store.getImageSummariesForHistory(*own.id)).first().id;
        // Another device's scan and image under ids this store uses already.
        const CloudScanSettlement copy = await(
            sync.settleCloudScan(cloudCopy(*own.id, own.timestamp.addSecs(-60), QStringLiteral("Other")), 5));
        // The cloud scan shares the id but is 60 seconds older, so it is kept as a separate scan.
        QVERIFY(copy.added && copy.localId != *own.id);
        Image cloudImage(1, *own.id, QStringLiteral("NA"), false, true, false, 1.0, 2.0,
                         QByteArrayLiteral("cloud"));
        cloudImage.id = ownImage;
        cloudImage.url = QStringLiteral("https://bucket.example/other.jpg");

        // The arguments after the image are the scan's id in the cloud and its id in this store,
        // which differ for a moved scan.
        QVERIFY(await(sync.addCloudImage(cloudImage, *own.id, copy.localId)));
        QVERIFY(!await(sync.addCloudImage(cloudImage, *own.id, copy.localId)));
        const QList<Image> copied = await(store.getImagesForHistory(copy.localId));
        QCOMPARE(copied.size(), 1);
        // The cloud's image id is already taken by the local image, so the copy is stored under a
        // fresh one.
        QVERIFY(copied.first().id != ownImage);
        QCOMPARE(copied.first().scanImage, QByteArrayLiteral("cloud"));
        QVERIFY(copied.first().isSynced);
        // Reports the ids the images have in the cloud, not their local ones. That is what lets
        // the second call above recognise the image.
        QCOMPARE(await(sync.cloudImageIdsOf(copy.localId)), QSet<qint64>{ownImage});
        // The local image is untouched.
        QCOMPARE(await(store.getImagesForHistory(*own.id)).first().scanImage, QByteArrayLiteral("own bytes"));

        // An image of a scan kept under its cloud id keeps its id where it is free.
        Image free = cloudImage;
        free.id = ownImage + 1000;
        QVERIFY(await(sync.addCloudImage(free, *own.id, *own.id)));
        QVERIFY(!await(sync.addCloudImage(free, *own.id, *own.id)));
        // The scan's own image counts under its local id, next to the one just added.
        QCOMPARE(await(sync.cloudImageIdsOf(*own.id)), (QSet<qint64>{ownImage, ownImage + 1000}));

        // Deleted with its images, the copy is no longer known: a later download brings it again.
        await(store.deleteScanWithImages(*storedScan(store, copy.localId)));
        QVERIFY(!await(sync.cloudIdsOfMovedScans()).contains(copy.localId));
        // The remembered image ids must go with the scan, or a later download would take its
        // images for present and skip them.
        QVERIFY(await(sync.cloudImageIdsOf(copy.localId)).isEmpty());
        // The same call as at the start of the test. The local scan still holds the id with
        // another timestamp, so the cloud scan is again added beside it.
        QVERIFY(await(sync.settleCloudScan(
                          cloudCopy(*own.id, own.timestamp.addSecs(-60), QStringLiteral("Other")), 5))
                    .added);
    }

    void theFileOfAStandInReplacesOnlyItsBytesOnce() {
        LocalDbServices store;
        CloudSyncStore sync;
        ThumbnailCache thumbnails;
        const History own = await(store.saveScan(support::scanRecord(QStringLiteral("Stand-in"), 1)));
        // Another device's scan, so that its image is kept under a fresh id.
        const CloudScanSettlement copy = await(
            sync.settleCloudScan(cloudCopy(*own.id, own.timestamp.addSecs(-90), QStringLiteral("Other")), 5));
        Image cloudImage(3, *own.id, QStringLiteral("NA"), true, false, true, 4.5, -1.25,
                         QByteArrayLiteral("placeholder"));
        cloudImage.id = 77;
        cloudImage.url = QStringLiteral("https://bucket.example/77.jpg");
        Image fetched = cloudImage;
        fetched.id = 78;
        QVERIFY(await(sync.addCloudImage(cloudImage, *own.id, copy.localId, true)));
        QVERIFY(await(sync.addCloudImage(fetched, *own.id, copy.localId)));
        const QHash<qint64, qint64> standIns = await(sync.standInImagesOf(copy.localId));
        QCOMPARE(standIns.keys(), QList<qint64>{77});
        const qint64 localId = standIns.value(77);
        const QList<Image> before = await(store.getImagesForHistory(copy.localId));
        // Returns a copy of the image with the given id. The id must be in the list, since the
        // search result is dereferenced directly.
        const auto storedAs = [](const QList<Image>& images, qint64 id) {
            return *std::find_if(images.cbegin(), images.cend(), [id](const Image& i) { return i.id == id; });
        };
        // Seeds the cache so that the empty lookup further down shows a removal and not merely a
        // thumbnail that never existed.
        await(thumbnails.storeThumbnail(localId, QByteArrayLiteral("small placeholder")));

        QVERIFY(await(sync.replaceStandInBytes(localId, QByteArrayLiteral("the real file"))));
        // Starts from the record before the replacement and changes only the bytes, so the
        // comparison also covers the address, flags and coordinates.
        Image expected = storedAs(before, localId);
        expected.scanImage = QByteArrayLiteral("the real file");
        const QList<Image> after = await(store.getImagesForHistory(copy.localId));
        QCOMPARE(storedAs(after, localId), expected);
        QCOMPARE(await(store.getImageBytes(localId)), expected.scanImage);
        // The cloud ids survive the replacement, so a later download does not add either image
        // again.
        QCOMPARE(await(sync.cloudImageIdsOf(copy.localId)), (QSet<qint64>{77, 78}));
        // The card picture of the placeholder goes with it.
        QCOMPARE(await(thumbnails.thumbnail(localId)), std::optional<QByteArray>());

        // Once replaced, and never for an image whose file came the first time.
        QVERIFY(await(sync.standInImagesOf(copy.localId)).isEmpty());
        QVERIFY(!await(sync.replaceStandInBytes(localId, QByteArrayLiteral("again"))));
        const qint64 fetchedId =
            *std::find_if(after.cbegin(), after.cend(), [&](const Image& i) { return i.id != localId; })->id;
        QVERIFY(!await(sync.replaceStandInBytes(fetchedId, QByteArrayLiteral("again"))));
        // Compares complete records, so the two refused replacements left no trace.
        QCOMPARE(await(store.getImagesForHistory(copy.localId)), after);
    }

    // Marking works by id on the stored record. Writing back the summary, which carries no bytes,
    // would wipe the image.
    void markingAnImageSyncedKeepsItsBytes() {
        LocalDbServices store;
        const History scan = await(store.saveScan(support::scanRecord(QStringLiteral("Bytes"), 1)));
        const QByteArray bytes(300'000, 'b');
        await(store.saveScanImages(support::scanImageItem(*scan.id, bytes)));
        // Read as the synchronisation reads it: without the bytes.
        const Image summary = await(store.getImageSummariesForHistory(*scan.id)).first();
        QVERIFY(summary.scanImage.isEmpty());

        QVERIFY(await(store.markImageSynced(*summary.id)));
        // The second mark adds the address to an image that is already synced, and still reports
        // success.
        QVERIFY(await(store.markImageSynced(*summary.id, QStringLiteral("https://bucket.example/b.jpg"))));
        const Image stored = await(store.getImagesForHistory(*scan.id)).first();
        QCOMPARE(stored.scanImage, bytes);
        QCOMPARE(await(store.getImageBytes(*summary.id)), bytes);
        QVERIFY(stored.isSynced);
        QCOMPARE(stored.url, std::optional<QString>(QStringLiteral("https://bucket.example/b.jpg")));
        // Built from the summary read before marking, so any field changed besides the bytes, the
        // flag and the address fails the comparison.
        Image expected = summary;
        expected.scanImage = bytes;
        expected.isSynced = true;
        expected.url = stored.url;
        QCOMPARE(stored, expected);
        // The plain columns follow.
        QCOMPARE(await(store.getImageSummariesForHistory(*scan.id)).first().url, stored.url);

        // An image deleted meanwhile is not brought back.
        await(store.deleteImagesForHistory(*scan.id));
        QVERIFY(!await(store.markImageSynced(*summary.id)));
        QVERIFY(await(store.getImagesForHistory(*scan.id)).isEmpty());
    }
};

// Supplies a main that runs the tests without a GUI application. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CloudSyncStoreTest)
#include "tst_cloud_sync_store.moc"
