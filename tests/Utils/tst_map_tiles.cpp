/*
 * Covers map tiles from geometry to disk: which tiles a view needs and where they are drawn, the
 * address built for a tile, where settings come from, and fetching through a cache. The fetch
 * tests start a local TileServerProcess, point the settings at its base address and use its
 * request counts to tell a cache hit from a network request. Fetches are coroutines, run to
 * completion by fetchNow, which raises their failures as ordinary exceptions in the test. Cache
 * folders are temporary directories, so a run starts with nothing stored.
 */
#include "Utils/AppError.h"
#include "Utils/map_tile_fetcher.h"
#include "Utils/map_tile_settings.h"
#include "Utils/map_tiles.h"
#include "peers/tile_server/TileServerProcess.h"
#include "services/HttpError.h"

#include <QDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

using namespace map_tiles;

namespace {

// The address is taken by value because a coroutine may outlive its caller's arguments once it
// suspends; the fetcher is a reference and has to stay alive until the task ends. Exactly one half
// of the result is meaningful: the bytes when the pointer is null, otherwise the exception.
QCoro::Task<std::pair<QByteArray, std::exception_ptr>> fetchCatching(MapTileFetcher& fetcher, QString url) {
    try {
        auto fetching = fetcher.fetch(QUrl(url));
        QByteArray bytes = co_await fetching;
        co_return std::pair{bytes, std::exception_ptr()};
    } catch (...) {
        co_return std::pair{QByteArray(), std::current_exception()};
    }
}

// Runs a fetch to its end on the test's event loop; waitFor itself never returns once the awaited
// task has thrown, so the failure travels beside the value.
QByteArray fetchNow(MapTileFetcher& fetcher, const QString& url) {
    auto [bytes, failure] = QCoro::waitFor(fetchCatching(fetcher, url));
    if (failure) {
        // Rethrowing from the pointer keeps the dynamic type, which lets the tests catch HttpError
        // by reference and read its status.
        std::rethrow_exception(failure);
    }
    return bytes;
}

MapTileSettings localSettings(const QString& base) {
    MapTileSettings settings;
    // This endpoint ends in a slash and the Google one does not. The addresses expected in
    // addressForms have a single slash at both joints, so either spelling must work.
    settings.mapboxEndpoint = base + QStringLiteral("/mapbox/");
    settings.mapboxStyleOwner = QStringLiteral("orchardteam");
    settings.mapboxStyleId = QStringLiteral("clk2styleid0000000000000a");
    settings.mapboxAccessToken = QStringLiteral("pk.eyJ1IjoidGVzdCJ9.c2lnbmF0dXJl");
    settings.googleEndpoint = base + QStringLiteral("/google");
    return settings;
}

} // namespace

class TestMapTiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tileLevelAddsATinyAmountBeforeRoundingDown_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("side");
        QTest::newRow("whole") << 14.0 << 14 << 256.0;
        // The drawn side is 256 * 2^(zoom - level), so tiles grow until the next level takes over:
        // at 14.5 it is 256 * 2^0.5, about 362.
        QTest::newRow("half") << 14.5 << 14 << 256.0 * std::sqrt(2.0);
        // Without the tiny amount this zoom would round down to 14 and draw tiles nearly 512 wide;
        // with it the level is 15 and the side just under 256.
        QTest::newRow("just under") << 14.99999999 << 15 << 256.0 * std::exp2(14.99999999 - 15);
        // Rounding goes towards minus infinity, not towards zero: -0.5 gives level -1, half a
        // level above it, hence the same side as 14.5.
        QTest::newRow("below zero") << -0.5 << -1 << 256.0 * std::sqrt(2.0);
    }
    void tileLevelAddsATinyAmountBeforeRoundingDown() {
        QFETCH(double, zoom);
        QFETCH(int, level);
        QFETCH(double, side);
        QCOMPARE(tileLevel(zoom), level);
        QCOMPARE(tileDrawSize(zoom), side);
    }

    void tilesAreStandardXyzNumbers() {
        // The view centre at (0, 0) and zoom 1 lies on the corner of the four tiles of level 1.
        const QList<PlacedTile> tiles = tilesCoveringView({0.0, 0.0}, 1.0, QSizeF(100, 100));
        QCOMPARE(tiles.size(), 4);
        QCOMPARE(tiles[0].address, (TileAddress{0, 0, 1}));
        // At zoom 1 the world is 512 wide and its middle lies at 256. The view's middle is at 50,
        // so the first tile starts at 50 - 256 = -206, in view coordinates.
        QCOMPARE(tiles[0].rect, QRectF(-206, -206, 256, 256));
        QCOMPARE(tiles[3].address, (TileAddress{1, 1, 1}));
        // Accra at level 14: the tile of slippy-map tables for 5.6557387, -0.1582376.
        const QList<PlacedTile> one = tilesCoveringView({5.6557387, -0.1582376}, 14.0, QSizeF(1, 1));
        QCOMPARE(one.size(), 1);
        QCOMPARE(one[0].address, (TileAddress{8184, 7934, 14}));
        // Numbers are passed as computed beyond the world's edge.
        const QList<PlacedTile> edge = tilesCoveringView({0.0, 179.99}, 0.0, QSizeF(600, 10));
        // At zoom 0 the world is 256 wide and the centre lies near 256, so a view of 600 spans
        // about -44 to 556, which is columns -1 to 2. Callers must expect column numbers outside
        // the level's range.
        QCOMPARE(edge.first().address.x, -1);
        QCOMPARE(edge.last().address.x, 2);
    }

    void projectionRoundTripsAndDragFollowsThePointer() {
        const GeoPosition accra{5.6557387, -0.1582376};
        // The fractional zoom matters here: both directions must use the same scale, or the error
        // would grow far beyond the tolerance.
        const GeoPosition back = unproject(project(accra, 14.3), 14.3);
        QVERIFY(std::abs(back.latitude - accra.latitude) < 1e-9);
        QVERIFY(std::abs(back.longitude - accra.longitude) < 1e-9);
        const QSizeF view(800, 600);
        QCOMPARE(positionToViewPoint(accra, accra, 14.0, view), QPointF(400, 300));
        // A point under the pointer stays under it after the drag.
        const QPointF pointer(500, 350);
        const GeoPosition underPointer = viewPointToPosition(pointer, accra, 14.0, view);
        // The map's content moves with the pointer, so the centre moves the opposite way in the
        // projected plane. The point at (500, 350) must end at (500 - 30, 350 + 20) = (470, 370).
        const GeoPosition centre = dragged(accra, 14.0, QPointF(-30, 20));
        const QPointF moved = positionToViewPoint(underPointer, centre, 14.0, view);
        QVERIFY(std::abs(moved.x() - 470) < 1e-6);
        QVERIFY(std::abs(moved.y() - 370) < 1e-6);
    }

    void addressForms() {
        const MapTileSettings settings = localSettings(QStringLiteral("http://tiles.test"));
        const TileAddress tile{8184, 7934, 14};
        // The path order is level, column, row, although TileAddress lists column and row first;
        // swapping them would still give a well-formed address, but of another place.
        QCOMPARE(getMapUrl(settings, MapType::Mapbox, tile),
                 QStringLiteral(
                     "http://tiles.test/mapbox/styles/v1/orchardteam/clk2styleid0000000000000a/tiles/512/14/"
                     "8184/7934@2x?access_token=pk.eyJ1IjoidGVzdCJ9.c2lnbmF0dXJl"));
        QCOMPARE(getMapUrl(settings, MapType::Google, tile),
                 QStringLiteral(
                     "http://tiles.test/google/maps/vt/pb=!1m4!1m3!1i14!2i8184!3i7934!2m3!1e0!2sm!3i420120488"
                     "!3m7!2sen!5e1105!12m4!1e68!2m2!1sset!2sRoadmap!4e0!5m1!1e0!23i4111425"));
        // A column beyond the world's edge goes into the address as it is, neither wrapped nor
        // clamped.
        QCOMPARE(getMapUrl(settings, MapType::Google, {-1, 2, 0}).contains(QStringLiteral("!1i0!2i-1!3i2!")),
                 true);
    }

    void settingsComeFromTheFileAndTheEnvironment() {
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("settings.ini"));
        {
            // The inner scope matters: QSettings writes its pending values when destroyed, so the
            // file is complete before load() reads it.
            QSettings file(path, QSettings::IniFormat);
            file.setValue(QStringLiteral("map/mapboxStyleOwner"), QStringLiteral("fileowner"));
            file.setValue(QStringLiteral("map/mapboxAccessToken"), QStringLiteral("pk.file"));
        }
        qputenv("VERDALIS_SETTINGS_FILE", path.toUtf8());
        qputenv("VERDALIS_MAPBOX_TOKEN", "pk.environment");
        const MapTileSettings settings = MapTileSettings::load();
        // Both variables are removed before the first comparison, because a failing QCOMPARE
        // returns at once and would leave them set for later tests in this process.
        qunsetenv("VERDALIS_SETTINGS_FILE");
        qunsetenv("VERDALIS_MAPBOX_TOKEN");
        QCOMPARE(settings.mapboxStyleOwner, QStringLiteral("fileowner"));
        // The token is given in both places and the environment wins, while the style owner, given
        // just in the file, is taken from there. The endpoint is in neither and keeps its default.
        QCOMPARE(settings.mapboxAccessToken, QStringLiteral("pk.environment"));
        QCOMPARE(settings.mapboxEndpoint, QStringLiteral("https://api.mapbox.com"));
        // No token is built in.
        QVERIFY(MapTileSettings().mapboxAccessToken.isEmpty());
    }

    void fetchesThroughTheDiskCache() {
        TileServerProcess server;
        QVERIFY(server.isRunning());
        QTemporaryDir cacheDirectory;
        const MapTileSettings settings = localSettings(server.baseUrl());
        const QString mapbox = getMapUrl(settings, MapType::Mapbox, {3, 4, 5});
        const QString google = getMapUrl(settings, MapType::Google, {3, 4, 5});
        {
            // The scope destroys this fetcher before another opens the same folder, as a restart
            // of the program would.
            MapTileFetcher fetcher(cacheDirectory.path(), 8 * 1024 * 1024);
            QCOMPARE(fetcher.maximumCacheBytes(), 8 * 1024 * 1024);
            const QByteArray first = fetchNow(fetcher, mapbox);
            QVERIFY(first.startsWith("\x89PNG"));
            QCOMPARE(fetchNow(fetcher, google).isEmpty(), false);
            // The third fetch repeats the first address, so the server sees two requests for three
            // fetches, and just one for this path.
            QCOMPARE(fetchNow(fetcher, mapbox), first);
            QCOMPARE(server.totalRequests(), 2);
            QCOMPARE(server.requestsFor(mapbox.mid(server.baseUrl().size())), 1);
            QCOMPARE(server.stats().value(QStringLiteral("userAgent")).toString(),
                     QString::fromLatin1(MapTileFetcher::userAgent()));
            QVERIFY(MapTileFetcher::userAgent().startsWith("VerdalisKernvista/"));
        }
        // A later run finds the tile on disk.
        MapTileFetcher again(cacheDirectory.path(), 8 * 1024 * 1024);
        QCOMPARE(fetchNow(again, mapbox).isEmpty(), false);
        QCOMPARE(server.totalRequests(), 2);
    }

    // Every folder of the cache, its own and those the disk cache makes inside, is 0700 whatever the
    // umask, also where an earlier version left the cache folder open.
    void cacheFoldersAreTheOwnersAlone_data() {
        QTest::addColumn<bool>("existedOpen");
        QTest::newRow("made now") << false;
        QTest::newRow("left 0755 before") << true;
    }

    void cacheFoldersAreTheOwnersAlone() {
        QFETCH(bool, existedOpen);
        TileServerProcess server;
        QVERIFY(server.isRunning());
        QTemporaryDir data;
        const QString cache = QDir(data.path()).filePath(QStringLiteral("tile-cache"));
        // With this umask new folders would normally come out as 0755, so 0700 has to be the
        // fetcher's doing. The umask belongs to the whole process; the guard restores it even when
        // a check returns early.
        const mode_t previous = ::umask(022);
        const auto restore = qScopeGuard([previous] { ::umask(previous); });
        if (existedOpen) {
            // Nested folders are made as well, to show that existing subfolders are tightened and
            // not just the top one.
            QVERIFY(QDir().mkpath(cache + QStringLiteral("/data8/a")));
        }
        MapTileFetcher fetcher(cache, 1024 * 1024);
        // The fetch comes before the walk because storing a tile makes the disk cache create its
        // subfolders.
        QVERIFY(!fetchNow(fetcher, getMapUrl(localSettings(server.baseUrl()), MapType::Mapbox, {1, 2, 3}))
                     .isEmpty());
        QStringList folders{cache};
        QDirIterator below(cache, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (below.hasNext()) {
            folders.append(below.next());
        }
        // Guards against an empty proof: with just the top folder found, the loop below would pass
        // without having looked at any cache subfolder.
        QVERIFY(folders.size() > 2);
        for (const QString& folder : folders) {
            // The struct keyword is required, since the function stat has the same name. The mask
            // 07777 below also covers the setuid, setgid and sticky bits, so those must be clear
            // too.
            struct stat status {};
            QVERIFY(::stat(QFile::encodeName(folder).constData(), &status) == 0);
            QVERIFY2(
                (status.st_mode & 07777) == 0700,
                qPrintable(QStringLiteral("%1 has mode %2").arg(folder).arg(status.st_mode & 07777, 0, 8)));
        }
    }

    void failedTileIsAnError() {
        TileServerProcess server;
        QVERIFY(server.isRunning());
        QTemporaryDir cacheDirectory;
        MapTileFetcher fetcher(cacheDirectory.path(), 1024 * 1024);
        // A refusal is not kept: asking again goes to the server again.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            try {
                fetchNow(fetcher, server.baseUrl() + QStringLiteral("/missing/1/2/3"));
                QFAIL("a missing tile was delivered");
            } catch (const HttpError& error) {
                QCOMPARE(error.kind(), AppError::Kind::Http);
                QCOMPARE(error.status(), 404);
                QCOMPARE(error.reasonPhrase(), QStringLiteral("Not Found"));
            }
            QCOMPARE(server.totalRequests(), attempt);
        }
        quint16 closedPort = 0;
        {
            // Port 0 lets the system choose a free port. The probe closes at the end of the scope,
            // which leaves a port number with no listener and makes the connection fail.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        const QString token = localSettings(server.baseUrl()).mapboxAccessToken;
        try {
            fetchNow(fetcher,
                     QStringLiteral("http://127.0.0.1:%1/tiles?access_token=%2").arg(closedPort).arg(token));
            QFAIL("a refused connection was delivered");
        } catch (const HttpError& error) {
            // Without any HTTP answer the kind is Network and the status 0, whereas the 404 above
            // was an answer and has kind Http.
            QCOMPARE(error.kind(), AppError::Kind::Network);
            QCOMPARE(error.status(), 0);
            // The address is named, its token not.
            QVERIFY2(error.message().contains(QStringLiteral("/tiles?access_token=REDACTED")),
                     qPrintable(error.message()));
            QVERIFY(!error.message().contains(token));
        }
    }
};

QTEST_GUILESS_MAIN(TestMapTiles)
#include "tst_map_tiles.moc"
