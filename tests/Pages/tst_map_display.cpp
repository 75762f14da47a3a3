/*
 * Runs the map page against a local tile server and checks which tiles are fetched, what is
 * painted and how the map moves. Before each test a new server, cache folder, tile cache,
 * controller and shown display are set up, and the display is built on the controller and the
 * cache. Most tests drive the display or the shared map state, then read the painted addresses
 * from the view, the load state from the cache and the request counts from the server. Loading is
 * asynchronous, so a result is awaited before anything is counted. A test that needs addresses of
 * its own builds a second display on the same cache and controller.
 */
#include "Controllers/MainController.h"
#include "Pages/map_display/MapDisplay.h"
#include "Pages/map_display/SlippyMapView.h"
#include "Pages/map_display/TileImageCache.h"
#include "Utils/map_hand_over.h"
#include "peers/tile_server/TileServerProcess.h"
#include "support/ConnectivityFake.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Both map types get the same base address, so one server answers for either of them and its total
// counts both. The owner and style id come back in the tile path that the first test checks.
MapTileSettings settingsFor(const QString& base) {
    MapTileSettings settings;
    settings.mapboxEndpoint = base;
    settings.mapboxStyleOwner = QStringLiteral("orchardteam");
    settings.mapboxStyleId = QStringLiteral("clk2styleid0000000000000a");
    settings.mapboxAccessToken = QStringLiteral("pk.test.token");
    settings.googleEndpoint = base;
    return settings;
}

// An empty list counts as "not yet". Without that, a view that has painted no tile would satisfy a
// wait at once and the test would go on with nothing to look at.
bool allIn(TileImageCache& cache, const QStringList& urls, TileImageCache::State state) {
    for (const QString& url : urls) {
        if (cache.state(url) != state) {
            return false;
        }
    }
    return !urls.isEmpty();
}

bool allReady(TileImageCache& cache, const QStringList& urls) {
    return allIn(cache, urls, TileImageCache::State::Ready);
}

} // namespace

class TestMapDisplay : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TileServerProcess> m_server;
    // cleanup() does not reset the folder. The next init() replaces it, and by then the cache that
    // was given its path is gone.
    std::unique_ptr<QTemporaryDir> m_cacheDirectory;
    std::unique_ptr<TileImageCache> m_tiles;
    std::unique_ptr<MainController> m_controller;
    std::unique_ptr<MapDisplay> m_display;

    AppState& state() { return m_controller->appState(); }
    // repaint() paints before it returns, where update() would only queue a paint. The list of
    // painted addresses is therefore current on the very next line of a test.
    void paint() { m_display->mapView()->repaint(); }

private Q_SLOTS:
    // The order follows the dependencies: the settings need the server's address, the cache needs
    // the folder, and the display needs the controller and the cache. A QVERIFY that fails here
    // makes Qt Test skip the test function, so no test runs without a server or an exposed window.
    void init() {
        m_server = std::make_unique<TileServerProcess>();
        QVERIFY(m_server->isRunning());
        m_cacheDirectory = std::make_unique<QTemporaryDir>();
        m_tiles = std::make_unique<TileImageCache>(m_cacheDirectory->path(), 4 * 1024 * 1024);
        m_controller = std::make_unique<MainController>();
        m_display = std::make_unique<MapDisplay>(*m_controller, *m_tiles, settingsFor(m_server->baseUrl()));
        m_display->resize(600, 400);
        m_display->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_display.get()));
    }
    // Tears down in the opposite direction: the display goes before the controller and the cache
    // it refers to, and the server goes last, so it outlives the cache that sends it requests.
    void cleanup() {
        m_display.reset();
        m_controller.reset();
        m_tiles.reset();
        m_server.reset();
    }

    void switchingToGoogleAndBackFetchesNothingAgain() {
        paint();
        SlippyMapView* view = m_display->mapView();
        const QStringList mapboxUrls = view->lastPaintedTileUrls();
        QVERIFY(mapboxUrls.size() >= 4);
        QVERIFY(mapboxUrls.first().contains(
            QStringLiteral("/styles/v1/orchardteam/clk2styleid0000000000000a/tiles/512/14/")));
        QTRY_VERIFY(allReady(*m_tiles, mapboxUrls));
        // The total covers whatever the server was asked for, so this fails for a tile fetched
        // twice as well as for one fetched without being painted.
        QCOMPARE(m_server->totalRequests(), mapboxUrls.size());

        m_display->findChild<QToolButton*>(QStringLiteral("mapTypeCard"))->click();
        QCOMPARE(m_display->mapType(), MapType::Google);
        paint();
        const QStringList googleUrls = view->lastPaintedTileUrls();
        QCOMPARE(googleUrls.size(), mapboxUrls.size());
        QVERIFY(googleUrls.first().contains(QStringLiteral("/maps/vt/pb=!1m4!1m3!1i14!")));
        // The Google tiles must have arrived before the total is taken as the new base line. A
        // request still on its way would otherwise be counted after the switch back and look like
        // a second fetch.
        QTRY_VERIFY(allReady(*m_tiles, googleUrls));
        const int afterGoogle = m_server->totalRequests();
        QCOMPARE(afterGoogle, mapboxUrls.size() + googleUrls.size());

        m_display->findChild<QToolButton*>(QStringLiteral("mapTypeCard"))->click();
        paint();
        QCOMPARE(view->lastPaintedTileUrls(), mapboxUrls);
        QVERIFY(allReady(*m_tiles, mapboxUrls));
        QCOMPARE(m_server->totalRequests(), afterGoogle);
        // The server counts by path, so the base address is cut off the front of the URL. Looking
        // at the tiles one by one shows that none was asked for twice, which a sum alone does not
        // say.
        for (const QString& url : mapboxUrls) {
            QCOMPARE(m_server->requestsFor(url.mid(m_server->baseUrl().size())), 1);
        }
    }

    void tileThatCannotLoadShowsAPlaceholder() {
        // The extra path segment gives this display addresses of its own, so the tiles that the
        // display of init() loads into the shared cache cannot stand in for them.
        MapTileSettings broken = settingsFor(m_server->baseUrl() + QStringLiteral("/missing"));
        MapDisplay display(*m_controller, *m_tiles, broken);
        display.resize(300, 300);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        display.mapView()->repaint();
        const QStringList urls = display.mapView()->lastPaintedTileUrls();
        // The pixel below may lie in any of the painted tiles.
        QTRY_VERIFY(std::all_of(urls.cbegin(), urls.cend(), [this](const QString& url) {
            return m_tiles->state(url) == TileImageCache::State::Failed;
        }));
        // A notice over the map says why it is grey.
        QTRY_VERIFY(display.offlineNotice()->isVisible());
        QCOMPARE(display.offlineNotice()->text(), QStringLiteral("Map tiles unavailable offline"));
        QVERIFY(display.rect().contains(display.offlineNotice()->geometry()));
        QVERIFY(display.mapView()->tilesUnavailable());
        const QImage shot = display.mapView()->grab().toImage();
        // Away from the placeholder's grid lines and the overlays.
        const QColor colour = shot.pixelColor(shot.width() / 2 + 20, shot.height() / 2 + 20);
        // The placeholder is a near grey: red and green must be equal, and blue may differ by up
        // to 4. A pixel of (224, 224, 228) would pass and (224, 220, 224) would not.
        QCOMPARE(colour.red(), colour.green());
        QVERIFY(std::abs(colour.green() - colour.blue()) <= 4);
    }

    void failedTileIsAskedForAgainOnlyWhenItsBackOffEnds() {
        // Only this test's tile is asked for.
        m_display->hide();
        // The cache reads the time through the lambda below, so the test moves through twelve
        // seconds of back-off by setting this variable and never has to wait for them.
        qint64 now = 0;
        m_tiles->setRetryTiming(1000ms, 3000ms, [&now] { return now; });
        m_server->setOutage(true);
        const QString path = QStringLiteral("/styles/v1/o/s/tiles/512/14/9000/7000");
        const QString url = m_server->baseUrl() + path;
        QSignalSpy failures(m_tiles.get(), &TileImageCache::tileFailed);
        // Each row: when the tile is asked for, and how many requests the server has seen then;
        // the back-off doubles from 1 s up to 3 s.
        const struct {
            // The requests at 0, 1000, 3000, 6000 and 9000 follow from the failures: after the
            // first the wait is 1 s, after the second 2 s, and then 3 s each time, because
            // doubling to 4 s would pass the limit. The rows one millisecond earlier, such as
            // 2999, show that the wait is kept in full.
            qint64 at;
            int requests;
        } steps[] = {{0, 1},    {999, 1},  {1000, 2}, {2999, 2}, {3000, 3},
                     {5999, 3}, {6000, 4}, {8999, 4}, {9000, 5}, {11'999, 5}};
        // Tiles of the hidden display may still be failing: count this tile's failures only.
        const auto failuresOfThisTile = [&] {
            return std::count_if(failures.cbegin(), failures.cend(), [&](const QList<QVariant>& arguments) {
                return arguments.at(0).toString() == url;
            });
        };
        for (const auto& step : steps) {
            now = step.at;
            const auto failed = failuresOfThisTile();
            // True when the row expects one request more than the server has seen so far. For
            // {999, 1} the server already has 1, so no new failure is expected; for {1000, 2} it
            // has 1 and one more must follow.
            const bool asks = step.requests > m_server->requestsFor(path);
            // Asking for a tile that is not there returns nothing, and also sends the request when
            // the back-off is over. That is why this one call is both the check and the trigger.
            QVERIFY(!m_tiles->tile(url, 256));
            QTRY_COMPARE(failuresOfThisTile(), failed + (asks ? 1 : 0));
            QCOMPARE(m_tiles->state(url), TileImageCache::State::Failed);
            QCOMPARE(m_server->requestsFor(path), step.requests);
        }
        m_server->setOutage(false);
        // The last failure was at 9000 and the wait stays at 3000, so 12'000 is the first moment
        // at which the tile may be asked for again.
        now = 12'000;
        QVERIFY(!m_tiles->tile(url, 256));
        QTRY_COMPARE(m_tiles->state(url), TileImageCache::State::Ready);
        QVERIFY(m_tiles->tile(url, 256).has_value());
        // Five requests failed during the outage and the sixth brought the tile. The second call
        // of tile() above was answered without another request.
        QCOMPARE(m_server->requestsFor(path), 6);
    }

    void mapFillsInOnceTilesCanLoadAgain_data() {
        QTest::addColumn<int>("backOffMs");
        QTest::addColumn<bool>("connectionComesBack");
        // With 300 ms the back-off runs out while the test waits. With an hour in the other row it
        // cannot, so there only the returning connection can bring the tiles.
        QTest::newRow("back-off ends") << 300 << false;
        QTest::newRow("connection comes back") << 3'600'000 << true;
    }
    void mapFillsInOnceTilesCanLoadAgain() {
        QFETCH(int, backOffMs);
        QFETCH(bool, connectionComesBack);
        support::FakeConnectivityBackend monitor;
        m_tiles->followConnectivity(monitor);
        m_tiles->setRetryTiming(std::chrono::milliseconds(backOffMs), 3'600'000ms);
        m_server->setOutage(true);
        // Addresses of their own, not loaded by the display of init().
        MapDisplay display(*m_controller, *m_tiles,
                           settingsFor(m_server->baseUrl() + QStringLiteral("/outage")));
        display.resize(300, 300);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        display.mapView()->repaint();
        const QStringList urls = display.mapView()->lastPaintedTileUrls();
        QTRY_VERIFY(allIn(*m_tiles, urls, TileImageCache::State::Failed));
        const auto requestsForUrls = [&] {
            // The counts are fetched once and then summed over this display's addresses only. The
            // display of init() uses the same server, and its requests must not be mixed in.
            const QJsonObject counts = m_server->requests();
            int sum = 0;
            for (const QString& url : urls) {
                sum += counts.value(url.mid(m_server->baseUrl().size())).toInt();
            }
            return sum;
        };
        QCOMPARE(requestsForUrls(), urls.size());

        m_server->setOutage(false);
        if (connectionComesBack) {
            // A report that it is still offline changes nothing; going online does.
            monitor.report(ConnectivityBackend::Status::None);
            display.mapView()->repaint();
            // Gives a wrongly sent request time to reach the server; without the pause the count
            // below could be read too early and pass by chance.
            QTest::qWait(100);
            QCOMPARE(requestsForUrls(), urls.size());
            monitor.report(ConnectivityBackend::Status::Wifi);
        }
        // Nothing here repaints the view: the cache itself has to wake it.
        QTRY_VERIFY(allReady(*m_tiles, urls));
        // Two requests for each tile: the one that failed in the outage and the one that
        // succeeded. Four painted tiles would make 8, and a ninth would mean that a tile was asked
        // for again without need.
        QCOMPARE(requestsForUrls(), 2 * urls.size());
    }

    void zoomButtonsKeepTheirLimits() {
        MapController& map = state().mapController;
        auto* plus = m_display->findChild<QToolButton*>(QStringLiteral("zoomInButton"));
        auto* minus = m_display->findChild<QToolButton*>(QStringLiteral("zoomOutButton"));
        // The expected values fit a step of half a level that is refused, not shortened, when it
        // would pass 22: from 21.6 it would reach 22.1, so the zoom stays, while 21.5 goes to
        // exactly 22.0.
        map.setZoom(21.6);
        plus->click();
        QCOMPARE(map.zoom(), 21.6);
        map.setZoom(21.5);
        plus->click();
        QCOMPARE(map.zoom(), 22.0);
        map.setZoom(0.5);
        // Four clicks take off 2.0 in total, from 0.5 to -1.5, so the minus button has to carry on
        // below zero.
        for (int i = 0; i < 4; ++i) {
            minus->click();
        }
        QCOMPARE(map.zoom(), -1.5);
        paint(); // far below level 0 the view still draws
        QCOMPARE(m_display->mapView()->zoom(), -1.5);
    }

    void wheelAndDragMoveTheSharedMap() {
        MapController& map = state().mapController;
        SlippyMapView* view = m_display->mapView();
        // An angle of -120 is one notch of an ordinary wheel, turned towards the user. The event
        // is built by hand and sent straight to the view.
        QWheelEvent down(QPointF(300, 200), view->mapToGlobal(QPointF(300, 200)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &down);
        QCOMPARE(map.zoom(), 13.9);

        // The place under the pointer is noted before the press. After a drag from (300, 200) to
        // (350, 230) the same place must lie under the new pointer position, whatever the
        // projection does in between.
        const GeoPosition underPointer =
            map_tiles::viewPointToPosition(QPointF(300, 200), map.center(), map.zoom(), QSizeF(view->size()));
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(300, 200));
        // The drag is split into two moves, (20, 10) and then (30, 20), so the view has to add up
        // the steps. Half a pixel of difference is allowed at the end for rounding.
        QTest::mouseMove(view, QPoint(320, 210));
        QTest::mouseMove(view, QPoint(350, 230));
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(350, 230));
        const QPointF now = view->viewPointOf(underPointer);
        QVERIFY2(std::abs(now.x() - 350) < 0.5 && std::abs(now.y() - 230) < 0.5,
                 "the map did not follow the pointer");
        QCOMPARE(map.zoom(), 13.9);
    }

    void noticeOnlyWhileNoTileCanBeShown() {
        // The display of init() loads its tiles from the running server.
        paint();
        QTRY_VERIFY(allReady(*m_tiles, m_display->mapView()->lastPaintedTileUrls()));
        // The paint above only asked for the tiles. This one is done with the tiles at hand, so
        // the flag and the notice are read for a map that can be shown.
        paint();
        QVERIFY(!m_display->mapView()->tilesUnavailable());
        // isHidden() asks about the notice itself. isVisible() would also be false if merely a
        // parent were not shown.
        QVERIFY(m_display->offlineNotice()->isHidden());
    }

    void selectedPinIsDrawnAboveTheBlueOnes_data() {
        QTest::addColumn<int>("selected");
        // Both pins share one place, so the one drawn last covers the other. Drawing in list order
        // would already satisfy the second row; only the first row shows that the selected pin is
        // lifted above a later one.
        QTest::newRow("first of two at one place") << 0;
        QTest::newRow("second of two at one place") << 1;
    }
    void selectedPinIsDrawnAboveTheBlueOnes() {
        QFETCH(int, selected);
        const GeoPosition here{5.6557387, -0.1582376};
        initializeMapCoordsAfterBuild(state(), {here, here});
        QTest::qWait(0);
        QTRY_COMPARE(m_display->mapView()->centre(), here);
        state().selectedCoordinateIndex.setValue(selected);
        SlippyMapView* view = m_display->mapView();
        // The two boxes must coincide first. While they lie apart, the pixel taken below would
        // belong to one pin only and say nothing about which is on top.
        QTRY_COMPARE(view->pinBox(0).center(), view->pinBox(1).center());
        const QImage shot = view->grab().toImage();
        // In the ring of the pin's head, beside its hole.
        const QPointF head = view->pinBox(0).center() + QPointF(-5.5, -2.9);
        const QColor colour = shot.pixelColor(head.toPoint());
        QVERIFY2(colour.red() > 150 && colour.blue() < 120, qPrintable(colour.name()));
    }

    void tappedPinShowsItsOwnPositionBesideIt_data() {
        QTest::addColumn<int>("tapped");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("onTheRight");
        // The expected text fits cutting each number after eight characters, sign and point
        // included, without rounding: 5.6557387 becomes 5.655738 and -0.1582376 becomes -0.15823.
        // Shorter numbers such as 5.6587 stay whole.
        QTest::newRow("the red pin") << 0 << QStringLiteral("Lat: 5.655738, Long: -0.15823") << true;
        QTest::newRow("a blue pin") << 1 << QStringLiteral("Lat: 5.6587, Long: -0.1602") << true;
        // Near the map's right edge the popup goes to the pin's left.
        QTest::newRow("a blue pin at the right edge")
            << 2 << QStringLiteral("Lat: 5.6527, Long: -0.1352") << false;
    }
    void tappedPinShowsItsOwnPositionBesideIt() {
        QFETCH(int, tapped);
        QFETCH(QString, text);
        QFETCH(bool, onTheRight);
        const QList<GeoPosition> positions{{5.6557387, -0.1582376}, {5.6587, -0.1602}, {5.6527, -0.1352}};
        m_display->resize(800, 400);
        initializeMapCoordsAfterBuild(state(), positions);
        QTRY_COMPARE(m_display->mapView()->pinBox(2).isValid(), true);
        // Let the display start watching the list (after its first frame).
        QTest::qWait(0);
        QTRY_COMPARE(m_display->mapView()->centre(), state().mapController.center());
        // The centre is set by hand only after the view has caught up with the controller. From
        // here on the first pin lies in the middle, and the places of the others follow from it.
        state().mapController.setCenter(positions.first());
        SlippyMapView* view = m_display->mapView();
        const QRectF box = view->pinBox(tapped);
        // A click outside the view would hit no pin, so the pin is first shown to lie within it.
        QVERIFY(view->rect().contains(box.center().toPoint()));
        QTest::mouseClick(view, Qt::LeftButton, {}, box.center().toPoint());
        QTRY_VERIFY(m_display->coordinatesDialog() != nullptr);
        QDialog* dialog = m_display->coordinatesDialog();
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("pinCoordinatesText"))->text(), text);
        // A tap only opens the popup; the selected index stays at 0 even when the second or third
        // pin was tapped.
        QCOMPARE(state().selectedCoordinateIndex.value(), 0);

        // Beside the pin, level with it, not over it.
        const QRect pin(view->mapToGlobal(box.topLeft().toPoint()), box.size().toSize());
        const QRect popup = dialog->frameGeometry();
        QVERIFY2(!popup.intersects(pin), "the popup covers the tapped pin");
        // QRect::right() is the last column inside the rectangle, so a gap of 1 means that the two
        // just touch. A pin over columns 400 to 419 and a popup starting at 424 give 5; the
        // largest gap accepted is 8.
        const int gap = onTheRight ? popup.left() - pin.right() : pin.left() - popup.right();
        QVERIFY2(gap > 0 && gap <= 8, qPrintable(QString::number(gap)));
        QVERIFY(popup.top() <= pin.center().y() && pin.center().y() <= popup.bottom());
        const QRect map(view->mapToGlobal(QPoint(0, 0)), view->size());
        QVERIFY2(map.contains(popup), "the popup leaves the map");
        if (tapped == 1) {
            // For a person to look at (scripts/screenshots.sh keeps it in docs/): the popup over the map.
            QTest::qWait(300);
            // The popup is a window of its own and is missing from a grab of the display. It is
            // painted in afterwards, with its global position turned into one relative to the
            // display.
            QImage shot = m_display->grab().toImage();
            QPainter painter(&shot);
            painter.drawPixmap(popup.topLeft() - m_display->mapToGlobal(QPoint(0, 0)), dialog->grab());
            painter.end();
            QDir().mkpath(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots"));
            QVERIFY(shot.save(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/map_pin_popup.png")));
        }
        dialog->close();
    }

    void myLocationGoesToTheFirstPositionAndKeepsTheZoom() {
        const QList<GeoPosition> positions{{5.6557387, -0.1582376}, {5.6567, -0.1572}};
        initializeMapCoordsAfterBuild(state(), positions);
        QTest::qWait(0);
        QTRY_COMPARE(state().mapCoordinates.size(), 2);
        // Centre and zoom are moved away from what the list set up, so the button has something to
        // change and a distinct zoom, 16.5, that it must leave alone.
        state().mapController.setCenter({0, 0});
        state().mapController.setZoom(16.5);
        m_display->findChild<QToolButton*>(QStringLiteral("myLocationButton"))->click();
        QCOMPARE(state().mapController.center(), positions.first());
        QCOMPARE(state().mapController.zoom(), 16.5);
    }

    void myLocationWithoutPositionsDoesNothing() {
        // No positions have been given to the map in this test. With no first entry to go to, the
        // button must leave the centre where it is.
        const GeoPosition centre = state().mapController.center();
        m_display->findChild<QToolButton*>(QStringLiteral("myLocationButton"))->click();
        QCOMPARE(state().mapController.center(), centre);
    }
};

QTEST_MAIN(TestMapDisplay)
#include "tst_map_display.moc"
