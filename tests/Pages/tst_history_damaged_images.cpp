/*
 * Damages stored images on purpose and checks that the details screen drops their cards, shows a
 * red notice and leaves the store file unchanged. A case stores a scan with images, lets
 * thumbnails be made where it wants them, breaks checksums through SQL, and then compares cards,
 * map pins and a fingerprint of the file with what should remain. The order matters: thumbnails
 * come before the damage and the fingerprint after both, so that only later writes can alter it.
 * Reads and thumbnails finish asynchronously, which is why many checks poll with the QTRY macros.
 */
#include "Controllers/MainController.h"
#include "Pages/HistoryListTabView.h"
#include "Pages/history_detail_tabs/CardThumbnails.h"
#include "Pages/history_detail_tabs/HistoryDetailsTab.h"
#include "Pages/history_detail_tabs/HistoryImageCardsList.h"
#include "controls/HistoryImageCard.h"
#include "controls/snackbars.h"
#include "services/ThumbnailCache.h"
#include "support/StoreFiles.h"
#include "tst_history_layout_support.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>

using namespace history_test;

// A scan whose image records no longer match their checksums, seen in the details screen. The
// store is not emptied between cases: image ids are never reused within the run, so what the
// shared thumbnails learnt of one case says nothing of another.
class TestHistoryDamagedImages : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<MainController> m_controller;
    // Built on a reference to m_controller, so it has to go first; being declared second gives
    // that order in the destructor too.
    std::unique_ptr<HistoryListTabView> m_view;

    // Usable only after openScan, since m_view is null until then.
    HistoryImageCardsList* cards() const { return m_view->page(0)->cardsList(); }

    // Keeps the order of the input, which the comparisons depend on. The images must come from the
    // store, because the id is dereferenced.
    static QList<qint64> idsOf(const QList<Image>& images) {
        QList<qint64> ids;
        for (const Image& image : images) {
            ids.append(*image.id);
        }
        return ids;
    }

    QList<qint64> cardIds() const {
        QList<qint64> ids;
        for (const HistoryImageCard* card : cards()->cards()) {
            ids.append(*card->image().id);
        }
        return ids;
    }

    // Also true when there are no cards, so callers first establish which cards are there.
    bool allCardsHavePictures() const {
        return std::all_of(cards()->cards().cbegin(), cards()->cards().cend(),
                           [](const HistoryImageCard* card) { return card->hasPicture(); });
    }

    // Makes and keeps the thumbnails as an earlier showing would have.
    static void keepThumbnails(const QList<qint64>& ids) {
        CardThumbnails earlier;
        // The spy is attached before the first request, so no signal can be missed.
        QSignalSpy ready(&earlier, &CardThumbnails::thumbnailReady);
        for (qint64 id : ids) {
            // The first request for an id has to return nothing: it only starts the work, and
            // thumbnailReady announces the result. With three ids, the wait below ends at three
            // signals.
            QVERIFY(!earlier.thumbnail(id));
        }
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), int(ids.size()), 20000);
    }

    static void damage(qint64 imageId) {
        LocalDbServices local;
        std::shared_ptr<ObjectStore> store = await(local.openDB());
        // Adding 1 leaves the image bytes alone but makes the stored checksum disagree with them,
        // so reading the bytes throws DamagedRecordError.
        const QString sql =
            QStringLiteral("UPDATE \"Image\" SET checksum = checksum + 1 WHERE id = %1").arg(imageId);
        await(store->write([sql](StoreSession& session) { session.connection().exec(sql); }));
    }

    // False if the bytes can be read or if the error names another record. An exception of another
    // type passes through and fails the case.
    static bool readsAsDamaged(qint64 imageId) {
        LocalDbServices local;
        try {
            await(local.getImageBytes(imageId));
        } catch (const DamagedRecordError& error) {
            return error.record().id == imageId;
        }
        return false;
    }

    void openScan(const History& scan) {
        // The scan is selected before the view is built, because the view gets only the controller
        // and no scan of its own.
        m_controller->updateSelectedHistory(scan);
        m_view = std::make_unique<HistoryListTabView>(*m_controller);
        // Tall enough for every card of these scans to be on view, and so to ask for its picture.
        m_view->resize(1200, 1800);
        m_view->show();
        // This waits for the cards, not for their pictures; a case that needs those polls
        // allCardsHavePictures as well.
        QTRY_VERIFY(!cards()->isLoading());
    }

    // Gives an empty string while no bar is up, so a case can poll it before the notice has
    // appeared.
    QString shownNotice() const {
        const SnackBar* bar = SnackBar::current(m_view.get());
        return bar ? bar->message() : QString();
    }

private Q_SLOTS:
    // Runs once, before the first case, whereas init and cleanup surround each case and data row.
    void initTestCase() {
        keepMapsOffline();
        clearStore();
        ThumbnailCache table;
        await(table.removeOrphans());
    }
    void init() { m_controller = std::make_unique<MainController>(); }
    // Qt Test calls this after a failed case too. The view is destroyed before the controller it
    // refers to.
    void cleanup() {
        m_view.reset();
        m_controller.reset();
    }

    // The places are indexes into the four images in card order. Damaging {0, 2} leaves places 1
    // and 3, so the pins expected are {5.3, -0.3} and {5.1, -0.1}.
    void damagedImagesAreLeftOutWithANotice_data() {
        QTest::addColumn<QList<int>>("damagedPlaces");
        QTest::addColumn<bool>("thumbnailKept");
        QTest::addColumn<QString>("notice");
        QTest::newRow("one, before its thumbnail was made")
            << QList<int>{1} << false << QStringLiteral("1 image could not be read and is not shown");
        QTest::newRow("two, before their thumbnails were made")
            << QList<int>{0, 2} << false << QStringLiteral("2 images could not be read and are not shown");
        QTest::newRow("one, after its thumbnail was kept")
            << QList<int>{1} << true << QStringLiteral("1 image could not be read and is not shown");
    }
    // Opens a scan of four images with some of them damaged, and follows what remains through
    // cards, notice, map pins, buttons and a rebuild.
    void damagedImagesAreLeftOutWithANotice() {
        QFETCH(QList<int>, damagedPlaces);
        QFETCH(bool, thumbnailKept);
        QFETCH(QString, notice);
        const History scan = storeScan(QStringLiteral("orchard"), 4, 0, 0);
        // Most conditions first: cards and pins come in this order.
        const QList<GeoPosition> positions{{5.4, -0.4}, {5.3, -0.3}, {5.2, -0.2}, {5.1, -0.1}};
        const QList<QColor> colours{Qt::darkRed, Qt::darkBlue, Qt::darkCyan, Qt::darkYellow};
        for (int i = 0; i < 4; ++i) {
            // The first value falls from 4 to 1, so the image stored at step i also comes at place
            // i in card order and matches positions[i].
            storeImage(scan, {4 - i, true, false, false, positions[i].latitude, positions[i].longitude},
                       jpeg(colours[i], QSize(1600, 1200)));
        }
        LocalDbServices local;
        // The summaries still list damaged records, as the end of this case shows; only reading
        // the bytes reveals the damage.
        const QList<qint64> ids = idsOf(await(local.getImageSummariesForHistory(*scan.id)));
        QCOMPARE(ids.size(), 4);
        QList<qint64> readable;
        QList<GeoPosition> readablePositions;
        QList<qint64> damaged;
        for (int i = 0; i < 4; ++i) {
            (damagedPlaces.contains(i) ? damaged : readable).append(ids[i]);
            if (!damagedPlaces.contains(i)) {
                readablePositions.append(positions[i]);
            }
        }
        // The readable ones' thumbnails are made beforehand, so that showing the scan writes nothing.
        keepThumbnails(thumbnailKept ? ids : readable);
        // Damage follows keepThumbnails because a thumbnail can only be made from bytes that still
        // read.
        for (qint64 id : std::as_const(damaged)) {
            damage(id);
        }
        const QString file = LocalDbServices::storeFilePath();
        // Taken after the thumbnails and the damage, so both belong to the expected state of the
        // file.
        const QByteArray before = support::fingerprint(file);

        openScan(scan);
        // Cards may be dropped as their reads fail, so the list is polled until only the readable
        // ids are left. In the last row a kept thumbnail must not hold the damaged card in place.
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(), readable, 20000);
        QTRY_COMPARE(shownNotice(), notice);
        QCOMPARE(SnackBar::current(m_view.get())->backgroundColor(), SnackBarColors::red);
        QCOMPARE(cards()->unreadableImages(), damaged.size());
        QTRY_VERIFY_WITH_TIMEOUT(allCardsHavePictures(), 20000);
        QTRY_COMPARE(m_controller->appState().mapCoordinates.values(), readablePositions);
        // Each card's buttons still act on its own image after the cards before it went.
        cards()->cards().last()->locationButton()->click();
        // The index counts the remaining images, not the original places: with one damaged the
        // last card has index 2, with two damaged index 1.
        QCOMPARE(m_controller->appState().selectedCoordinateIndex.value(), int(readable.size()) - 1);
        QCOMPARE(m_controller->appState().mapController.center(), readablePositions.last());

        // A rebuild of the same scan (a split drag) keeps them out.
        m_view->page(0)->onDragUpdate(8, 0);
        QTRY_VERIFY(!cards()->isLoading());
        // Gives a late result the chance to bring a damaged card back before the ids are compared.
        QTest::qWait(20);
        QCOMPARE(cardIds(), readable);

        // The records stay in the file as they were, still found damaged.
        QCOMPARE(idsOf(await(local.getImageSummariesForHistory(*scan.id))), ids);
        for (qint64 id : std::as_const(damaged)) {
            QVERIFY(readsAsDamaged(id));
        }
        // The view is closed first, so the comparison also covers anything written while it
        // closes.
        m_view.reset();
        QCOMPARE(support::fingerprint(file), before);
    }

    // Here the damage is found only by enlarging: the card already has its picture, and the dialog
    // needs the full image. The dialog must close itself, and the card must go with it.
    void enlargingADamagedImageLeavesItOut() {
        const History scan = storeScan(QStringLiteral("enlarged"), 2, 0, 0);
        // The larger first value puts the green image on the first card and the magenta one on the
        // second.
        storeImage(scan, {2, true}, jpeg(Qt::darkGreen, QSize(1600, 1200)));
        storeImage(scan, {1, true}, jpeg(Qt::darkMagenta, QSize(1600, 1200)));
        openScan(scan);
        QTRY_COMPARE(cards()->cards().size(), 2);
        // Its thumbnail was made from sound bytes in this run; the damage comes after.
        QTRY_VERIFY_WITH_TIMEOUT(allCardsHavePictures(), 20000);
        const qint64 first = *cards()->cards()[0]->image().id;
        const qint64 second = *cards()->cards()[1]->image().id;
        damage(first);
        const QByteArray before = support::fingerprint(LocalDbServices::storeFilePath());
        cards()->cards()[0]->enlargeButton()->click();
        // The QPointer turns null when the dialog is destroyed, so the wait below needs no access
        // to a deleted object.
        QPointer<QDialog> dialog = cards()->openImageDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog.isNull());
        // Compared without polling: by the time the dialog is gone, the card must be gone and the
        // notice up.
        QCOMPARE(cardIds(), QList<qint64>{second});
        QCOMPARE(shownNotice(), QStringLiteral("1 image could not be read and is not shown"));
        QTRY_COMPARE(m_controller->appState().mapCoordinates.size(), 1);
        // The card left is enlarged as itself.
        cards()->cards()[0]->enlargeButton()->click();
        dialog = cards()->openImageDialog();
        QVERIFY(dialog);
        // The label exists at once but its pixmap is filled in later, hence the polling on the
        // next line.
        auto* picture = dialog->findChild<QLabel*>(QStringLiteral("enlargedPicture"));
        QTRY_VERIFY(!picture->pixmap().isNull());
        dialog->reject();
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(readsAsDamaged(first));
        QCOMPARE(support::fingerprint(LocalDbServices::storeFilePath()), before);
    }
};

// Supplies main with an application object and runs the private slots as cases. The moc include
// after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestHistoryDamagedImages)
#include "tst_history_damaged_images.moc"
