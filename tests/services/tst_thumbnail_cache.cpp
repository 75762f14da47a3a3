/*
 * Checks the thumbnail cache against scan images saved through the local database service. One
 * test stores two images under a single scan, writes thumbnails under their ids, then deletes the
 * images and has the cache drop what they left behind. The cache is given nothing but ids, so the
 * images must be saved first.
 */
#include "services/LocalDbServices.h"
#include "services/ThumbnailCache.h"
#include "support/Await.h"
#include "support/RecordBuilders.h"

#include <QTest>

using support::await;

class TestThumbnailCache : public QObject {
    Q_OBJECT
private:
    static qint64 storeImage(LocalDbServices& local, qint64 historyId) {
        await(local.saveScanImages(support::scanImageItem(
            historyId, QByteArray(1024, 'x'), {.abiotic = true, .latitude = 5.5, .longitude = -0.5})));
        // Takes the last summary as the image just saved, so it relies on summaries being listed
        // with the newest last.
        return await(local.getImageSummariesForHistory(historyId)).last().id.value();
    }

private Q_SLOTS:
    void keepsThumbnailsOfStoredImagesOnly() {
        LocalDbServices local;
        const History scan = await(local.saveScan(History(QStringLiteral("thumbs"), 1, 1, 0, 0)));
        const qint64 first = storeImage(local, *scan.id);
        const qint64 second = storeImage(local, *scan.id);

        ThumbnailCache cache;
        QCOMPARE(await(cache.thumbnail(first)), std::optional<QByteArray>());
        await(cache.storeThumbnail(first, QByteArrayLiteral("small-1")));
        await(cache.storeThumbnail(second, QByteArrayLiteral("small-2")));
        await(cache.storeThumbnail(first, QByteArrayLiteral("small-1b")));
        QCOMPARE(await(cache.thumbnail(first)), std::optional<QByteArray>(QByteArrayLiteral("small-1b")));
        // A thumbnail for an image that is not stored (deleted while it was made) is not kept.
        await(cache.storeThumbnail(second + 1000, QByteArrayLiteral("late")));
        // Three accepted writes leave two entries, because "small-1b" replaced "small-1" under the
        // same id.
        QCOMPARE(await(cache.count()), 2);

        // The records know nothing of it.
        const QList<Image> images = await(local.getImagesForHistory(*scan.id));
        QCOMPARE(images.first().scanImage, QByteArray(1024, 'x'));

        await(local.deleteImagesForHistory(*scan.id));
        // Expecting 2 here means that deleting the images left both thumbnails in place until this
        // call.
        QCOMPARE(await(cache.removeOrphans()), 2);
        QCOMPARE(await(cache.thumbnail(second)), std::optional<QByteArray>());
    }
};

QTEST_GUILESS_MAIN(TestThumbnailCache)
#include "tst_thumbnail_cache.moc"
