/*
 * Runs the scan details view against the local store and checks its tabs, image cards, map
 * positions, confidence slider, split handle, thumbnails and enlarged picture. A case stores a
 * scan and its images first, then makes the scan the controller's selection and builds the view on
 * that controller, which reads the images back. Loading ends later through the event loop, so
 * checks on loaded content wait with the QTRY macros. The tile server lasts for the whole run,
 * while the store's content, the controller and the view are renewed for each case.
 */
#include "Controllers/MainController.h"
#include "Pages/HistoryListTabView.h"
#include "Pages/history_detail_tabs/CardThumbnails.h"
#include "Pages/history_detail_tabs/HistoryDetailsTab.h"
#include "Pages/history_detail_tabs/HistoryImageCardsList.h"
#include "Themes/app_theme.h"
#include "Themes/dark.h"
#include "Utils/history_card_text.h"
#include "controls/HistoryImageCard.h"
#include "controls/label_contrast.h"
#include "peers/tile_server/TileServerProcess.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "services/ThumbnailCache.h"
#include "services/TreeStore.h"
#include "tst_history_layout_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace history_test;

class TestHistoryCards : public QObject {
    Q_OBJECT
private:
    // Started once and kept until the test object goes, so the maps of every case have a server to
    // ask.
    std::unique_ptr<TileServerProcess> m_tiles;
    // Declared before the view, which is built on this controller, so that plain destruction also
    // removes the view first.
    std::unique_ptr<MainController> m_controller;
    // Null until a case builds it. cardsOf(), chooseTab() and the checks on the view dereference
    // it without asking.
    std::unique_ptr<HistoryListTabView> m_view;

    // Tab 0 holds all cases, 1 abiotic, 2 diseased and 3 insect.
    HistoryImageCardsList* cardsOf(int tab) const { return m_view->page(tab)->cardsList(); }

    // The scan is selected before the view is built, and only the first tab's list is waited for.
    // Other tabs are waited for in chooseTab(). Cases that need another window size, or a read
    // that fails, build the view themselves.
    void openScan(const History& scan) {
        m_controller->updateSelectedHistory(scan);
        m_view = std::make_unique<HistoryListTabView>(*m_controller);
        m_view->resize(1200, 700);
        m_view->show();
        QTRY_VERIFY(!cardsOf(0)->isLoading());
    }

    // Cases give their images different condition counts, so this list tells both which images are
    // shown and in what order.
    static QList<qint64> conditionsOf(const HistoryImageCardsList* list) {
        QList<qint64> counts;
        for (const HistoryImageCard* card : list->cards()) {
            counts.append(card->image().conditionsCount);
        }
        return counts;
    }

    // For a person to look at (scripts/screenshots.sh keeps them in docs/), once the map has drawn.
    static void keepScreenshot(QWidget* widget, const QString& name) {
        QTest::qWait(300);
        QDir().mkpath(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots"));
        widget->grab().save(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/%1.png").arg(name));
    }

    // Waits for the chosen tab's list to finish loading, then lets events that are already pending
    // run, so later checks see the settled tab.
    void chooseTab(int index) {
        m_view->tabs()->setCurrentIndex(index);
        QTRY_VERIFY(!cardsOf(index)->isLoading());
        QTest::qWait(0);
    }

private Q_SLOTS:
    void initTestCase() {
        m_tiles = std::make_unique<TileServerProcess>();
        QVERIFY(m_tiles->isRunning());
        // Called only once the server is known to run, and before any case opens a map.
        m_tiles->serveTheMaps();
        // Applied once for all cases; the check of a card pixel against Dark::card depends on it.
        AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark());
    }
    // The store is emptied before the controller is made, so a new controller cannot pick up rows
    // from the case before.
    void init() {
        clearStore();
        m_controller = std::make_unique<MainController>();
    }
    // The view goes first because it was built on the controller.
    void cleanup() {
        m_view.reset();
        m_controller.reset();
    }

    void filtersOrderAndLabels() {
        // The numbers after the name are the scan's abiotic, diseased and insect counts, which the
        // tab labels show.
        const History scan = storeScan(QStringLiteral("orchard"), 0, 1, 1);
        // An image is given as its condition count, the abiotic, diseased and insect flags, then
        // latitude and longitude. This one is diseased with 2 conditions.
        storeImage(scan, {2, false, true, false, 5.1, -0.1});
        storeImage(scan, {5, false, false, true, 5.2, -0.2});
        openScan(scan);
        QCOMPARE(m_view->scanNameHeading()->text(), QStringLiteral("orchard"));
        QCOMPARE(m_view->scanDateText()->text(), historyTimestampText(scan.timestamp));
        QCOMPARE(m_view->tabs()->tabText(0), QStringLiteral("All Cases"));
        QCOMPARE(m_view->tabs()->tabText(1), QStringLiteral("0 counts of Abiotic"));
        QCOMPARE(m_view->tabs()->tabText(2), QStringLiteral("1 counts of Diseased"));
        QCOMPARE(m_view->tabs()->tabText(3), QStringLiteral("1 counts of Insect"));
        // The image with 5 conditions comes first although it was stored last: cards run from the
        // highest count down.
        QTRY_COMPARE(conditionsOf(cardsOf(0)), (QList<qint64>{5, 2}));
        QCOMPARE(cardsOf(0)->cards().first()->conditionText(), QString());
        // The map receives the positions in card order, after the frame.
        QTRY_COMPARE(m_controller->appState().mapCoordinates.values(),
                     (QList<GeoPosition>{{5.2, -0.2}, {5.1, -0.1}}));

        chooseTab(1);
        QVERIFY(cardsOf(1)->cards().isEmpty());
        QCOMPARE(cardsOf(1)->shownMessage(), QString());
        // The map follows the chosen tab, so a tab without cards must also clear the positions
        // left by the tab before.
        QTRY_VERIFY(m_controller->appState().mapCoordinates.isEmpty());

        chooseTab(3);
        QCOMPARE(conditionsOf(cardsOf(3)), QList<qint64>{5});
        // The card names its condition on a class tab but not under All Cases, and says "Pest"
        // where the tab label says "Insect".
        QCOMPARE(cardsOf(3)->cards().first()->conditionText(), QStringLiteral("Pest"));
        // The tab chosen last stays chosen when another scan is viewed.
        const History other = storeScan(QStringLiteral("other"), 0, 0, 0);
        m_controller->updateSelectedHistory(other);
        // The same view is used again: the controller's selection changes first, and refresh()
        // then reads the new scan.
        m_view->refresh();
        QCOMPARE(m_view->tabs()->currentIndex(), 3);
        QCOMPARE(m_view->scanNameHeading()->text(), QStringLiteral("other"));
    }

    // The scan's trees in one line above the cards, on every tab; none for a scan stored without them.
    void treesLineCountsTreesByClass() {
        const History scan = storeScan(QStringLiteral("orchard"), 0, 2, 1);
        const qint64 image = storeImage(scan, {3, false, true, true, 5.1, -0.1});
        ScanTrees trees;
        // Four detections in all: one for each of the three trees built below and one that could
        // not be placed.
        trees.detectionCount = 4;
        trees.unplacedCount = 1;
        trees.radiusM = 2.5;
        for (const auto& classes :
             {QStringList{QStringLiteral("disease")}, QStringList{QStringLiteral("insect")},
              QStringList{QStringLiteral("disease"), QStringLiteral("abiotic")}}) {
            Tree tree;
            // The list's size before the append gives the ids 1, 2 and 3.
            tree.id = trees.trees.size() + 1;
            tree.latitude = 5.1;
            tree.longitude = -0.1;
            tree.classes = classes;
            tree.imageIds = {image};
            tree.detectionCount = 1;
            trees.trees.append(tree);
        }
        LocalDbServices local;
        std::shared_ptr<ObjectStore> db = await(local.openDB());
        const qint64 id = *scan.id;
        // Waited for before the scan is opened, so the first read already finds the trees. The
        // lambda holds its own copies of the id and the trees.
        await(db->write([id, trees](StoreSession& session) { TreeStore::put(session, id, trees); }));
        openScan(scan);
        // Trees one and three carry disease and tree two insect, which gives 2 and 1. The third
        // tree's second class, abiotic, does not appear in the line.
        const QString line =
            QStringLiteral("3 trees with findings: 2 disease, 1 pest (1 detection could not be placed)");
        QCOMPARE(cardsOf(0)->treesLineText(), line);
        chooseTab(3);
        // The line counts the whole scan's trees, so the insect tab shows the same text as the
        // first.
        QCOMPARE(cardsOf(3)->treesLineText(), line);

        // No trees are put for this scan, so the line must be emptied and not keep the text of the
        // scan viewed before.
        const History older = storeScan(QStringLiteral("older"), 0, 1, 0);
        storeImage(older, {1, false, true, false, 5.1, -0.1});
        m_controller->updateSelectedHistory(older);
        m_view->refresh();
        // Tab 3 is still the current one after the refresh, so its list is the one to wait for.
        QTRY_VERIFY(!cardsOf(3)->isLoading());
        QTRY_COMPARE(cardsOf(3)->treesLineText(), QString());
    }

    // A scan whose images were deleted keeps its counts and says on every tab where its cards went.
    void scanWithoutImagesSaysTheyWereDeleted() {
        // The scan claims 2 abiotic and 1 diseased findings, but no image is stored for it; that
        // difference is what the view has to explain.
        const History scan = storeScan(QStringLiteral("deleted pictures"), 2, 1, 0);
        openScan(scan);
        QCOMPARE(m_view->scanNameHeading()->text(), QStringLiteral("deleted pictures"));
        QCOMPARE(m_view->tabs()->tabText(1), QStringLiteral("2 counts of Abiotic"));
        // Tab 3 has a count of 0 and still gives the deletion message, so the message does not
        // depend on the tab's own count.
        for (int tab : {0, 1, 3}) {
            chooseTab(tab);
            QVERIFY(cardsOf(tab)->cards().isEmpty());
            QCOMPARE(cardsOf(tab)->shownMessage(),
                     QStringLiteral("The images of this scan were deleted from this device"));
        }
        QTRY_VERIFY(m_controller->appState().mapCoordinates.isEmpty());
    }

    // Beside the 300-wide side menu of a 1280 x 720 window, every tab label shows whole, clear of the
    // export action, and the header shows the scan.
    void tabsFitBesideExportAtTheDefaultWindowSize() {
        const History scan = storeScan(QStringLiteral("North block, second pass"), 10, 12, 0);
        storeImage(scan,
                   {3, true, false, false, 5.6557387, -0.1582376, QStringLiteral("2023:09:30 15:05:09")});
        m_controller->updateSelectedHistory(scan);
        m_view = std::make_unique<HistoryListTabView>(*m_controller);
        // This leaves 956 x 600 for the view. openScan() is not used because it would open the
        // view 1200 wide, where the labels have more room.
        m_view->resize(1280 - 300 - 24, 720 - 60 - 60);
        m_view->show();
        QTRY_COMPARE(cardsOf(0)->cards().size(), 1);
        QTabBar* bar = m_view->tabs()->tabBar();
        auto* exportButton = m_view->tabs()->cornerWidget(Qt::TopRightCorner);
        QVERIFY(exportButton->isVisible());
        // The button and the tabs sit in different parents, so both rectangles are mapped to the
        // view before they are compared.
        const QRect exportArea(exportButton->mapTo(m_view.get(), QPoint(0, 0)), exportButton->size());
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab(bar->mapTo(m_view.get(), bar->tabRect(i).topLeft()), bar->tabRect(i).size());
            // A tab must be as wide as its text plus 16 pixels, or the label could be cut short.
            QVERIFY2(tab.width() >= bar->fontMetrics().horizontalAdvance(bar->tabText(i)) + 16,
                     qPrintable(bar->tabText(i)));
            QVERIFY2(!tab.intersects(exportArea), qPrintable(bar->tabText(i)));
        }
        QVERIFY(m_view->scanNameHeading()->isVisible());
        QVERIFY(m_view->confidenceSlider()->isVisible());
        keepScreenshot(m_view.get(), QStringLiteral("history_details_header"));
    }

    // An empty tab of a class the scan's service cannot see shows why instead of an empty pane; the
    // labels keep their counts.
    void notCheckedNotice_data() {
        QTest::addColumn<QStringList>("classes"); // {"-"}: the service named none
        QTest::addColumn<QString>("pestPane");
        QTest::newRow("baseline") << baselineClasses()
                                  << QStringLiteral(
                                         "The AI service that ran this scan cannot detect insects: 0 "
                                         "here is not a finding");
        // "-" stands for a scan that has no record of checked classes. The view then cannot tell
        // that insects were out of reach, so the pane stays empty.
        QTest::newRow("no classes named") << QStringList{QStringLiteral("-")} << QString();
    }

    void notCheckedNotice() {
        QFETCH(QStringList, classes);
        QFETCH(QString, pestPane);
        const History scan = storeScan(QStringLiteral("orchard"), 0, 1, 0);
        storeImage(scan, {1, false, true, false, 5.1, -0.1});
        // The record is written before the scan is opened, and only for rows that name classes.
        if (classes != QStringList{QStringLiteral("-")}) {
            recordCheckedClasses(scan, classes);
        }
        openScan(scan);
        // The label keeps its 0 in both rows; only the pane's text differs.
        QCOMPARE(m_view->tabs()->tabText(3), QStringLiteral("0 counts of Insect"));
        chooseTab(3);
        QVERIFY(cardsOf(3)->cards().isEmpty());
        QCOMPARE(cardsOf(3)->shownMessage(), pestPane);
        if (!pestPane.isEmpty()) {
            keepScreenshot(m_view.get(), QStringLiteral("history_insect_notice"));
        }
        // Abiotic was checked and found nothing: an empty pane, as the Part shows it.
        chooseTab(1);
        QCOMPARE(cardsOf(1)->shownMessage(), QString());
        // The scan's one image is diseased, so its tab shows the card and no notice is needed.
        chooseTab(2);
        QCOMPARE(cardsOf(2)->cards().size(), 1);
    }

    // The slider hides images whose kept detections all fall below it, in memory: the stored scan, its
    // counts and an image kept before detections were stored stay as they are; the tab labels count
    // what the slider leaves.
    void confidenceSliderHidesWeakDetections() {
        // Three images cover the cases: a weak detection at 0.3, a strong one at 0.8, and an image
        // with no stored detections.
        const History scan = storeScan(QStringLiteral("orchard"), 1, 1, 0);
        const auto detection = [](const char* name, double confidence) {
            return Detection{QString::fromLatin1(name), confidence, QRectF(1, 2, 3, 4), QString()};
        };
        storeImage(scan, {3, true, false, false, 5.1, -0.1}, jpeg(Qt::darkGreen),
                   {detection("abiotic", 0.3)});
        storeImage(scan, {2, false, true, false, 5.2, -0.2}, jpeg(Qt::darkGreen),
                   {detection("disease", 0.8)});
        // With no detections there is nothing to hold against the slider, so this image must stay
        // at every setting used here.
        storeImage(scan, {1, false, true, false, 5.3, -0.3});
        openScan(scan);
        QTRY_COMPARE(conditionsOf(cardsOf(0)), (QList<qint64>{3, 2, 1}));
        QCOMPARE(m_view->confidenceSlider()->value(), 0);

        // The slider counts in hundredths, so 50 means 0.50. The image at 0.3 goes, the one at 0.8
        // stays, and the order of the rest is kept.
        m_view->confidenceSlider()->setValue(50);
        QTRY_COMPARE(conditionsOf(cardsOf(0)), (QList<qint64>{2, 1}));
        QCOMPARE(m_view->findChild<QLabel*>(QStringLiteral("confidenceValue"))->text(),
                 QStringLiteral("0.50"));
        keepScreenshot(m_view.get(), QStringLiteral("history_confidence_slider"));
        chooseTab(1);
        QVERIFY(cardsOf(1)->cards().isEmpty());
        // The counts follow the slider: the one abiotic detection is below it.
        QTRY_COMPARE(m_view->tabs()->tabText(1), QStringLiteral("0 counts of Abiotic"));
        QCOMPARE(m_view->tabs()->tabText(2), QStringLiteral("1 counts of Diseased"));

        // Tab 1 is the current one, so its card has to return without the tab being chosen again.
        m_view->confidenceSlider()->setValue(0);
        QTRY_COMPARE(conditionsOf(cardsOf(1)), QList<qint64>{3});
        QTRY_COMPARE(m_view->tabs()->tabText(1), QStringLiteral("1 counts of Abiotic"));
        LocalDbServices local;
        // Read from the store, not from the view: all three images are still there and the scan
        // equals the one first stored.
        QCOMPARE(await(local.getImageSummariesForHistory(*scan.id)).size(), 3);
        QCOMPARE(await(local.getAllHistory()).value(0), scan);
    }

    void positionDateAndCopy() {
        const History scan = storeScan(QStringLiteral("orchard"), 1, 0, 0);
        storeImage(scan, {3, true, false, false, 6.0, 5.6557387, QStringLiteral("2023:07:04 15:05:09")});
        storeImage(scan, {2, true, false, false, 5.6557387, -0.1582376, QString()});
        openScan(scan);
        QTRY_COMPARE(cardsOf(0)->cards().size(), 2);
        const QList<HistoryImageCard*> cards = cardsOf(0)->cards();
        // Each coordinate is cut to eight characters, not rounded: 5.6557387 shows as 5.655738,
        // where rounding to six decimals would give 5.655739.
        QCOMPARE(cards[0]->positionText(), QStringLiteral("6.0\n5.655738"));
        QCOMPARE(cards[0]->dateLine(), QStringLiteral("Image Date: July 4 2023 15:05:09"));
        // An image stored with an empty date shows "NA" in place of the date line.
        QCOMPARE(cards[1]->dateLine(), QStringLiteral("NA"));
        // The minus sign counts among the eight characters, so -0.1582376 shows as -0.15823.
        QCOMPARE(cards[1]->positionText(), QStringLiteral("5.655738\n-0.15823"));
        // Cleared first, so the text checked at the end can only come from this copy.
        QApplication::clipboard()->clear();
        QAction* copy = cards[1]->copyMenuButton()->menu()->actions().first();
        QCOMPARE(copy->text(), QStringLiteral("Copy"));
        // The drop-down shows its one entry as its value.
        QCOMPARE(cards[1]->copyMenuButton()->text(), QStringLiteral("Copy"));
        QCOMPARE(cards[1]->copyMenuButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        copy->trigger();
        // The copy carries the coordinates in full, unlike the shortened text on the card.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("lat: 5.6557387, long: -0.1582376"));
    }

    // The list and map shares start at 100 and 200. Each drag adds its horizontal distance to the
    // list and takes it from the map, so they keep a sum of 300.
    void splitDragSteps() {
        const History scan = storeScan(QStringLiteral("orchard"), 1, 0, 0);
        storeImage(scan, {1, true});
        openScan(scan);
        HistoryDetailsTab* tab = m_view->page(0);
        QTRY_COMPARE(cardsOf(0)->cards().size(), 1);
        // Left at 100 changes nothing.
        tab->onDragUpdate(-5, 0);
        // 100 is the list's lower limit as well as its start, so dragging 5 to the left is
        // ignored.
        QCOMPARE(tab->listFlex(), 100);
        QCOMPARE(tab->mapFlex(), 200);
        // One step of 7 to the right, through the handle itself.
        SplitDragHandle* handle = tab->dragHandle();
        const int paneBefore = tab->listPaneWidth();
        const int handleBefore = handle->x();
        const QPointF start = handle->rect().center();
        // Press and move are sent straight to the handle, which delivers them at once and sets the
        // exact distance of 7.
        QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        const QPointF moved = start + QPointF(7, 0);
        // A move event reports no button as its cause, but the left one as held down; that makes
        // it a drag.
        QMouseEvent move(QEvent::MouseMove, moved, handle->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QCOMPARE(tab->listFlex(), 107);
        QCOMPARE(tab->mapFlex(), 193);
        // The split follows the pointer one to one.
        QCOMPARE(tab->listPaneWidth(), paneBefore + 7);
        QCOMPARE(handle->x(), handleBefore + 7);
        // The Part's sizes are the card's preferred ones; a narrower pane narrows it.
        HistoryImageCard* card = cardsOf(0)->cards().first();
        // The preferred size is the list share plus 350 by 250: 107 gives 457 x 357, and 104
        // further down gives 454 x 354.
        QTRY_COMPARE(card->sizeHint(), QSize(457, 357));
        QCOMPARE(card->height(), 357);
        QVERIFY(card->width() <= std::min(457, tab->listPaneWidth()));
        tab->onDragUpdate(-3, 0);
        QCOMPARE(tab->listFlex(), 104);
        QCOMPARE(tab->mapFlex(), 196);
        // 7 to the right and 3 back leave the pane 4 pixels wider than at the start.
        QCOMPARE(tab->listPaneWidth(), paneBefore + 4);
        QTRY_COMPARE(card->sizeHint(), QSize(454, 354));
        QCOMPARE(card->height(), 354);
        // One long step never takes the shrinking pane to zero.
        tab->onDragUpdate(500, 0);
        // 104 + 500 would go far past the total of 300, so the map stops at 1 and the list takes
        // 299.
        QCOMPARE(tab->mapFlex(), 1);
        QCOMPARE(tab->listFlex(), 299);
        tab->onDragUpdate(10, 0);
        QCOMPARE(tab->mapFlex(), 1);
    }

    void locationButtonZoomsOnTheImage() {
        const History scan = storeScan(QStringLiteral("five here"), 5, 0, 0);
        for (int i = 0; i < 5; ++i) {
            // The counts run 5, 4, 3, 2, 1, so the cards appear in the order the images were
            // stored.
            storeImage(scan, {5 - i, true});
        }
        openScan(scan);
        QTRY_COMPARE(cardsOf(0)->cards().size(), 5);
        // The button picks a position by index, so all five must have reached the map before the
        // click.
        QTRY_COMPARE(m_controller->appState().mapCoordinates.size(), 5);
        cardsOf(0)->cards()[2]->locationButton()->click();
        QCOMPARE(m_controller->appState().mapController.zoom(), 22.0);
        // The third card selects index 2: cards and map positions share one order.
        QCOMPARE(m_controller->appState().selectedCoordinateIndex.value(), 2);
    }

    void picturesComeFromThumbnailsMadeOnce() {
        const History scan = storeScan(QStringLiteral("pictures"), 2, 0, 0);
        storeImage(scan, {2, true}, jpeg(Qt::darkRed, QSize(2400, 1800)));
        storeImage(scan, {1, true}, jpeg(Qt::darkBlue, QSize(2400, 1800)));
        openScan(scan);
        QTRY_COMPARE(cardsOf(0)->cards().size(), 2);
        QTRY_VERIFY(cardsOf(0)->cards()[0]->hasPicture() && cardsOf(0)->cards()[1]->hasPicture());
        // Reads the store's thumbnail table directly, to show that each card's picture was also
        // kept there and not only in memory.
        ThumbnailCache table;
        for (const HistoryImageCard* card : cardsOf(0)->cards()) {
            QVERIFY(await(table.thumbnail(*card->image().id)).has_value());
        }
        // Taken before the second display is made, to show at the end that the shared cache did no
        // further work.
        const int made = CardThumbnails::shared().thumbnailsMade();
        // Another display of the scan reads the kept thumbnails.
        CardThumbnails fresh;
        // The spy is attached before the first request, so the signal cannot be missed.
        QSignalSpy ready(&fresh, &CardThumbnails::thumbnailReady);
        // A thumbnail that is not in memory gives nothing at once; the request starts the read,
        // and thumbnailReady tells when to ask again.
        QVERIFY(!fresh.thumbnail(*cardsOf(0)->cards()[0]->image().id));
        QTRY_COMPARE(ready.size(), 1);
        const std::optional<QImage> picture = fresh.thumbnail(*cardsOf(0)->cards()[0]->image().id);
        QVERIFY(picture);
        QVERIFY(picture->width() <= CardThumbnails::kThumbnailSize.width());
        // Zero made means the picture was read from the table and not scaled again from the stored
        // image.
        QCOMPARE(fresh.thumbnailsMade(), 0);
        QCOMPARE(CardThumbnails::shared().thumbnailsMade(), made);
    }

    void thumbnailsInMemoryStayWithinTheirBudget() {
        const History scan = storeScan(QStringLiteral("budget"), 8, 0, 0);
        const QList<QColor> colours{Qt::red,  Qt::green,  Qt::blue,     Qt::cyan,
                                    Qt::gray, Qt::yellow, Qt::darkCyan, Qt::darkMagenta};
        for (const QColor& colour : colours) {
            storeImage(scan, {1, true}, jpeg(colour, QSize(2400, 1800)));
        }
        LocalDbServices local;
        QList<qint64> ids;
        for (const Image& image : await(local.getImageSummariesForHistory(*scan.id))) {
            ids.append(*image.id);
        }
        // The size of one full thumbnail at 4 bytes a pixel. The budget below is three of these
        // for eight images, so five have to be pushed out.
        const qint64 oneThumbnail =
            qint64(CardThumbnails::kThumbnailSize.width()) * CardThumbnails::kThumbnailSize.height() * 4;
        // A separate instance with its own small budget, so pictures held by the shared one cannot
        // affect the counts.
        CardThumbnails thumbnails(3 * oneThumbnail);
        QSignalSpy ready(&thumbnails, &CardThumbnails::thumbnailReady);
        for (qint64 id : std::as_const(ids)) {
            QVERIFY(!thumbnails.thumbnail(id));
        }
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), int(ids.size()), 20000);
        // Every source image has the same shape and fills the whole thumbnail size, so exactly
        // three fit the budget.
        QCOMPARE(thumbnails.thumbnailsInMemory(), 3);
        QVERIFY2(thumbnails.bytesInMemory() <= 3 * oneThumbnail,
                 qPrintable(QString::number(thumbnails.bytesInMemory())));
        // The one made last is still there, with its picture.
        const qint64 last = qvariant_cast<qint64>(ready.last().first());
        const std::optional<QImage> kept = thumbnails.thumbnail(last);
        QVERIFY(kept);
        QCOMPARE(kept->size(), CardThumbnails::kThumbnailSize);
        // One pushed out of memory comes back from the store's table, not made again.
        const qint64 first = qvariant_cast<qint64>(ready.first().first());
        const int made = thumbnails.thumbnailsMade();
        // Shows that the first one is out of memory, and at the same time starts the read that the
        // next line waits for.
        QVERIFY(!thumbnails.thumbnail(first));
        QTRY_VERIFY(thumbnails.thumbnail(first).has_value());
        QCOMPARE(thumbnails.thumbnailsMade(), made);
        // Bringing one back must push another out, so the budget holds after a reload too.
        QVERIFY(thumbnails.bytesInMemory() <= 3 * oneThumbnail);
    }

    void openedAgainAndScrolledCardsKeepFewPictures() {
        const History scan = storeScan(QStringLiteral("long scan"), 24, 0, 0);
        for (int i = 0; i < 24; ++i) {
            // Hues 15 degrees apart, from 0 to 345, make 24 different pictures.
            storeImage(scan, {1 + i % 3, true}, jpeg(QColor::fromHsv(i * 15, 200, 160), QSize(1200, 900)));
        }
        // Counted before the view exists and compared once it is gone, so a widget left behind by
        // the view would show.
        const qsizetype widgetsBefore = QApplication::allWidgets().size();
        openScan(scan);
        HistoryImageCardsList* list = cardsOf(0);
        QTRY_COMPARE(list->cards().size(), 24);
        auto* scroll = list->findChild<QScrollArea*>();
        QScrollBar* bar = scroll->verticalScrollBar();
        // The distance from the top of one card to the next, used both to scroll and to work out
        // the bound.
        const int step = list->cards().first()->height() + 10;
        // On view, and a pane's height above and below it.
        const int bound = 3 * scroll->viewport()->height() / step + 2;
        // A bound of 24 or more would hold even if every card kept its picture, and the case would
        // prove nothing.
        QVERIFY(bound < 24);
        const auto cardsOnViewHavePictures = [&] {
            // The pane's rectangle is moved down by the scroll value, because card geometry is
            // relative to the scrolled content.
            const QRect view(0, bar->value(), scroll->viewport()->width(), scroll->viewport()->height());
            for (const HistoryImageCard* card : list->cards()) {
                if (card->geometry().intersects(view) && !card->hasPicture()) {
                    return false;
                }
            }
            return true;
        };
        // Opened three times, so pictures that pile up from one opening to the next would break
        // the bound.
        for (int opening = 0; opening < 3; ++opening) {
            bar->setValue(0);
            m_view->show();
            for (int card = 0; card < 24; ++card) {
                // The scroll bar limits the value to its maximum, so the last steps simply stay at
                // the bottom.
                bar->setValue(card * step);
                QTRY_VERIFY_WITH_TIMEOUT(cardsOnViewHavePictures(), 20000);
                QVERIFY2(list->cardsWithPictures() <= bound,
                         qPrintable(QStringLiteral("%1 pictures held, at most %2 expected")
                                        .arg(list->cardsWithPictures())
                                        .arg(bound)));
            }
            QVERIFY(CardThumbnails::shared().bytesInMemory() <= CardThumbnails::kMemoryBudgetBytes);
            // Leaving the details, as going back to the list does, drops every card's picture.
            m_view->hide();
            // All four tabs are checked, not only the one that was scrolled.
            for (int tab = 0; tab < 4; ++tab) {
                QCOMPARE(cardsOf(tab)->cardsWithPictures(), 0);
            }
        }
        // Shown again, the cards on view get their pictures back.
        bar->setValue(0);
        m_view->show();
        // The helper is also true when no card is on view, so at least one held picture is asked
        // for as well.
        QTRY_VERIFY(cardsOnViewHavePictures() && list->cardsWithPictures() > 0);
        // Closed, nothing of the screen stays behind.
        m_view.reset();
        QCOMPARE(QApplication::allWidgets().size(), widgetsBefore);
    }

    void enlargedImageShowsTheFullPicture() {
        const History scan = storeScan(QStringLiteral("enlarge"), 1, 0, 0);
        storeImage(scan, {1, true}, jpeg(Qt::darkYellow, QSize(1600, 1200)));
        openScan(scan);
        QTRY_COMPARE(cardsOf(0)->cards().size(), 1);
        cardsOf(0)->cards()[0]->enlargeButton()->click();
        // QPointer turns null when the dialog is deleted, which the last line of this case waits
        // for.
        QPointer<QDialog> dialog = cardsOf(0)->openImageDialog();
        QVERIFY(dialog);
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("imageDialogTitle"));
        QVERIFY(
            title->text().startsWith(QStringLiteral("The numbers displayed below represent how confident")));
        auto* picture = dialog->findChild<QLabel*>(QStringLiteral("enlargedPicture"));
        // The label has its full size before the picture arrives, so the dialog does not change
        // size when it loads.
        QCOMPARE(picture->size(), QSize(750, 500));
        QTRY_VERIFY(!picture->pixmap().isNull());
        QCOMPARE(picture->pixmap().width(), 666); // 1600 x 1200 fitted into 750 x 500
        auto* close = dialog->findChild<QPushButton*>(QStringLiteral("closeButton"));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY2(label_contrast::ofButton(close) >= 4.5,
                 qPrintable(QString::number(label_contrast::ofButton(close))));
        close->click();
        QTRY_VERIFY(dialog.isNull());
    }

    void cardsAtTheDefaultWindowSizeShowAllTheirText() {
        const History scan = storeScan(QStringLiteral("default size"), 1, 0, 0);
        storeImage(scan,
                   {3, true, false, false, 5.6557387, -0.1582376, QStringLiteral("2023:09:30 15:05:09")});
        m_controller->updateSelectedHistory(scan);
        // The tab view beside the 300-wide side menu of a 1280 x 720 window.
        m_view = std::make_unique<HistoryListTabView>(*m_controller);
        m_view->resize(1280 - 300 - 24, 600);
        m_view->show();
        QTRY_COMPARE(cardsOf(0)->cards().size(), 1);
        QTest::qWait(0);
        HistoryImageCard* card = cardsOf(0)->cards().first();
        auto* scroll = cardsOf(0)->findChild<QScrollArea*>();
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        // At the starting share of 100 the card prefers a width of 450, so this shows that the
        // narrower pane really narrows it.
        QVERIFY(card->width() < 450);
        const QRect visible = scroll->viewport()->rect();
        QVERIFY(visible.contains(QRect(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size())));
        // Position, Copy and the whole date lie inside the card, none cut.
        for (QWidget* part : {static_cast<QWidget*>(card->findChild<QLabel*>(QStringLiteral("positionText"))),
                              static_cast<QWidget*>(card->copyMenuButton())}) {
            // Mapped to the card first, since a part may sit in a nested widget with its own
            // coordinates.
            QVERIFY2(card->rect().contains(QRect(part->mapTo(card, QPoint(0, 0)), part->size())),
                     qPrintable(part->objectName()));
            // Being inside the card is not enough: a part narrower than its size hint could still
            // cut its text.
            QVERIFY2(part->width() >= part->sizeHint().width(), qPrintable(part->objectName()));
        }
        auto* date = card->findChild<QLabel*>(QStringLiteral("dateLine"));
        QCOMPARE(date->text(), QStringLiteral("Image Date: September 30 2023 15:05:09"));
        // The date may wrap in a narrow card, so the label must be as high as its text needs at
        // the width it was given.
        QVERIFY(date->height() >= date->heightForWidth(date->width()));
    }

    void cardsTakeTheirLookFromTheTheme() {
        const History scan = storeScan(QStringLiteral("look"), 1, 0, 0);
        storeImage(scan, {3, true, false, false, 6.0, 5.6557387, QStringLiteral("2023:07:04 15:05:09")});
        openScan(scan);
        QTRY_COMPARE(cardsOf(0)->cards().size(), 1);
        HistoryImageCard* card = cardsOf(0)->cards().first();
        // No sheet of their own, nor on the list: the application's sheet styles them.
        QVERIFY(cardsOf(0)->styleSheet().isEmpty());
        QVERIFY(card->styleSheet().isEmpty());
        // Every widget inside the card is checked, because a sheet on one part would override the
        // application's sheet there.
        for (const QWidget* part : card->findChildren<QWidget*>()) {
            QVERIFY2(part->styleSheet().isEmpty(), qPrintable(part->objectName()));
        }
        const QImage shown = card->grab().toImage();
        // A point 3 pixels below the top edge, halfway across, shows the card's own background as
        // it is drawn.
        QCOMPARE(QColor(shown.pixel(card->width() / 2, 3)), Dark::card);
        auto* date = card->findChild<QLabel*>(QStringLiteral("dateLine"));
        QCOMPARE(date->font().pixelSize(), 14);
    }

    void failedReadShowsAMessage() {
        const History scan = storeScan(QStringLiteral("broken"), 1, 0, 0);
        LocalDbServices local;
        std::shared_ptr<ObjectStore> store = await(local.openDB());
        // Renaming the table makes the view's read of the images fail, while the scan itself is
        // already in hand.
        await(store->write([](StoreSession& session) {
            session.connection().exec(QStringLiteral("ALTER TABLE \"Image\" RENAME TO Image_hidden"));
        }));
        m_controller->updateSelectedHistory(scan);
        m_view = std::make_unique<HistoryListTabView>(*m_controller);
        m_view->show();
        // The failure has to reach the user as this text, not as an empty pane or an endless load.
        QTRY_COMPARE(cardsOf(0)->shownMessage(), QStringLiteral("Something went wrong"));
        // The table gets its name back, so whatever uses the store next finds it.
        await(store->write([](StoreSession& session) {
            session.connection().exec(QStringLiteral("ALTER TABLE Image_hidden RENAME TO \"Image\""));
        }));
    }
};

QTEST_MAIN(TestHistoryCards)
#include "tst_history_cards.moc"
