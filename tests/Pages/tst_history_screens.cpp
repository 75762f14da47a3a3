// Starts the real program under Xvfb on a seeded store, with map tiles from the local tile server,
// and keeps screenshots of the History list, the details with cards and map, and the edit page.
#include "Controllers/SetupDone.h"
#include "peers/SignedInUser.h"
#include "peers/tile_server/TileServerProcess.h"
#include "runner/tst_runner_window_x11.h"
#include "tst_history_layout_support.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace history_test;

namespace {

// The build passes the directory as a string literal, which the compiler joins with the file name.
const QString programPath = QStringLiteral(VERDALIS_BINARY_DIR "/verdalis_kernvista");
// Lies in the build directory and not in the temporary home, so the pictures remain after the run.
const QString screenshotDir = QStringLiteral(VERDALIS_BINARY_DIR "/screenshots");

// An aerial picture of crowns with an annotation box, as the AI service returns them.
QByteArray orchardPicture(int seed, const QString& finding, double confidence) {
    // The generator is seeded by the caller, so the same seed paints the same picture on each run
    // and screenshots stay comparable.
    QImage image(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    image.fill(QColor(0x6b, 0x5a, 0x3c));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 140; ++i) {
        const QPointF centre(random.bounded(1600), random.bounded(1200));
        // Radii run from 40 to 99 pixels and shades from 0 to 39; a shade of 20 gives the green
        // (60, 120, 45).
        const double radius = 40 + random.bounded(60);
        const int shade = random.bounded(40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40 + shade, 100 + shade, 35 + shade / 2));
        painter.drawEllipse(centre, radius, radius * 0.9);
    }
    // The sick crown spans 690 to 910 across and 505 to 695 down, so it fits inside the red box,
    // which runs from 660 to 940 and from 470 to 730.
    painter.setBrush(QColor(0xc8, 0xb4, 0x3c));
    painter.drawEllipse(QPointF(800, 600), 110, 95);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xff, 0x30, 0x30), 8));
    painter.drawRect(QRectF(660, 470, 280, 260));
    QFont font;
    font.setPixelSize(44);
    font.setBold(true);
    painter.setFont(font);
    // The label bar ends at 470, exactly where the box begins. Its text is the finding and the
    // confidence with two decimals, such as "abiotic 0.85".
    painter.fillRect(QRectF(660, 410, 360, 60), QColor(0xff, 0x30, 0x30));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(672, 410, 360, 60), Qt::AlignVCenter,
                     QStringLiteral("%1 %2").arg(finding).arg(confidence, 0, 'f', 2));
    // Painting has to end before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

} // namespace

// Seeds a store in this process, then lets the separately started program open the same directory.
// One virtual display and one tile server serve both tests, while each test starts and closes its
// own program.
class TestHistoryScreens : public QObject {
    Q_OBJECT
private:
    // Declared first and so destroyed last: the directory outlives the other members that are torn
    // down with the object.
    QTemporaryDir m_home;
    QProcess m_xvfb;
    QString m_display;
    std::unique_ptr<XDisplay> m_x;
    std::unique_ptr<TileServerProcess> m_tiles;

    // Grabs the screen every 250 ms and crops it to the given rectangle. Equal grabs count only
    // from the fifth round on, so the result takes at least 1.25 seconds; that keeps a screen that
    // has not yet begun to change from passing as settled. After 40 rounds, about ten seconds, the
    // last grab is returned even if it still moves.
    QImage waitForStillScreen(const QRect& geometry) {
        // The screen once two grabs a moment apart agree (tiles and thumbnails have arrived).
        QImage previous = m_x->grabScreen().copy(geometry);
        for (int i = 0; i < 40; ++i) {
            QTest::qWait(250);
            QImage now = m_x->grabScreen().copy(geometry);
            if (now == previous && i > 3) {
                return now;
            }
            previous = now;
        }
        return previous;
    }

private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            QFAIL("Xvfb is missing; scripts/setup.sh installs it");
        }
        // Must be set before clearStore(), the first call that opens the store; the program later
        // gets the same path.
        qputenv("VERDALIS_DATA_DIR", (m_home.path() + QStringLiteral("/store")).toUtf8());
        clearStore();
        setup_done::record();
        // The flags of the four images below agree with these counts: their three columns are true
        // three times, twice and once.
        const History north = storeScan(QStringLiteral("North block, row 4"), 3, 2, 1);
        // The images lie around this point. The largest offset in latitude, 0.0011 degrees, is
        // about 120 metres, so the markers are close together on the map.
        const double lat = 5.6557387;
        const double lon = -0.1582376;
        const QList<support::ImageFields> images{
            {3, true, true, false, lat, lon, QStringLiteral("2023:07:04 15:05:09")},
            {2, true, false, true, lat + 0.0011, lon + 0.0016, QStringLiteral("2023:07:04 15:06:41")},
            {1, true, false, false, lat - 0.0009, lon + 0.0007, QStringLiteral("2023:07:04 15:07:02")},
            {1, false, true, false, lat + 0.0004, lon - 0.0012, QStringLiteral("NA")},
        };
        // Counts up from 1, so each image gets its own picture and yet the same one on each run.
        // The label's confidence grows with the conditions: three of them give 0.55 + 0.3 = 0.85.
        int seed = 1;
        for (const support::ImageFields& spec : images) {
            storeImage(north, spec,
                       orchardPicture(seed++,
                                      spec.abiotic ? QStringLiteral("abiotic") : QStringLiteral("disease"),
                                      0.55 + 0.1 * spec.conditions));
        }
        // Stored after the scan with images, which pushes that one down to the third row. The
        // click positions in the tests depend on this order.
        storeScan(QStringLiteral("River plot"), 0, 4, 0);
        storeScan(QStringLiteral("Hill trial"), 1, 0, 2);

        m_tiles = std::make_unique<TileServerProcess>();
        QVERIFY(m_tiles->isRunning());
        m_xvfb.setProgram(QStringLiteral("Xvfb"));
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output. The screen of 1400 by 800 leaves room around the program's 1280 by 720
        // window.
        m_xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1400x800x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        m_xvfb.start();
        QVERIFY(m_xvfb.waitForStarted());
        // The number is written once the server accepts connections, so this line also tells that
        // it is ready. A line reading 99 becomes the display name ":99".
        QVERIFY(QTest::qWaitFor([this] { return m_xvfb.canReadLine(); }, 30000));
        m_display = QStringLiteral(":") + QString::fromLatin1(m_xvfb.readLine().trimmed());
        m_x = std::make_unique<XDisplay>(m_display);
        QVERIFY(m_x->isOpen());
    }

    void cleanupTestCase() {
        // The connection to the display is closed before its server is stopped.
        m_x.reset();
        m_xvfb.terminate();
        m_xvfb.waitForFinished(10000);
    }

private:
    // Starts the program on the seeded store with its map tiles from the given address.
    void startProgram(QProcess& program, const QString& tileBase) {
        // Starts from the environment of the test, so that search paths stay, and then replaces
        // what ties the program to the desktop and the home of the user.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        // Named explicitly, so that the program opens a real X window even if the test itself runs
        // on another platform plugin.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), m_home.path() + QStringLiteral("/store"));
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("VERDALIS_MAPBOX_ENDPOINT"), tileBase);
        environment.insert(QStringLiteral("VERDALIS_MAPBOX_TOKEN"), QStringLiteral("pk.local"));
        environment.insert(QStringLiteral("VERDALIS_GOOGLE_TILE_ENDPOINT"), tileBase);
        program.setProcessEnvironment(environment);
        // Needs the finished environment and has to come before the start, so that the program
        // finds a signed-in user.
        QVERIFY(signed_in_user::store(environment));
        program.setWorkingDirectory(QStringLiteral(VERDALIS_BINARY_DIR));
        program.setProgram(programPath);
        program.start();
        QVERIFY(program.waitForStarted());
    }

    // Asks the window to close, as a user would, and expects the program to leave by itself within
    // 20 seconds with exit code 0.
    void closeProgram(QProcess& program, unsigned long window) {
        m_x->closeWindow(window);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
        program.terminate();
        program.waitForFinished(10000);
    }

private Q_SLOTS:
    void historyScreensWithTilesFromTheConfiguredServer() {
        QProcess program;
        startProgram(program, m_tiles->baseUrl());
        // Zero means that the window does not exist yet, so the search is repeated for up to 30
        // seconds.
        unsigned long window = 0;
        QVERIFY(QTest::qWaitFor(
            [&] { return (window = m_x->findWindow(QStringLiteral("verdalis_kernvista"))) != 0; }, 30000));
        // Screen coordinates: they crop the grabs and, through the top left corner, turn positions
        // in the window into click points.
        const QRect geometry = m_x->windowGeometry(window);
        QDir().mkpath(screenshotDir);

        // With scans stored the program opens on the History list.
        waitForStillScreen(geometry).save(screenshotDir + QStringLiteral("/history_list.png"));

        // The newest scan is first; the one with images is the third row. Its bin opens the
        // deletion's question, which Escape dismisses.
        const QPoint origin = geometry.topLeft();
        m_x->click(origin + QPoint(1236, 290));
        // Watches the whole screen, so that anything shown outside the window has to settle too,
        // and crops afterwards.
        waitForStillScreen(QRect(QPoint(0, 0), QSize(1400, 800)))
            .copy(geometry)
            .save(screenshotDir + QStringLiteral("/history_delete_dialog.png"));
        m_x->pressKey(QStringLiteral("Escape"));
        // The next click must not land while the dialog is still closing.
        waitForStillScreen(geometry);

        // Its eye, then the back arrow, then its pencil (positions in the 1280 x 720 window).
        m_x->click(origin + QPoint(1144, 290));
        waitForStillScreen(geometry).save(screenshotDir + QStringLiteral("/history_details.png"));
        // The map drew tiles from the configured server, named by the program.
        QVERIFY(m_tiles->totalRequests() > 0);
        QVERIFY(m_tiles->stats()
                    .value(QStringLiteral("userAgent"))
                    .toString()
                    .startsWith(QStringLiteral("VerdalisKernvista/")));

        // The list has to be back and still before the pencil is clicked. Eye, pencil and bin
        // share the height 290 and lie 46 pixels apart, at 1144, 1190 and 1236.
        m_x->click(origin + QPoint(323, 91));
        waitForStillScreen(geometry);
        m_x->click(origin + QPoint(1190, 290));
        waitForStillScreen(geometry).save(screenshotDir + QStringLiteral("/history_edit.png"));
        m_x->click(origin + QPoint(323, 91));
        QTest::qWait(300);
        // The window kept the size it was opened with.
        QCOMPARE(m_x->windowGeometry(window).size(), geometry.size());
        closeProgram(program, window);
    }

    void detailsWithTheTileServersUnreachable() {
        // A port that nothing listens on: every tile fails.
        QTcpServer closed;
        // Listening without a port number lets the system choose a free one. The number is read
        // before closing, since a closed server reports none.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString unreachable = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        QProcess program;
        startProgram(program, unreachable);
        unsigned long window = 0;
        QVERIFY(QTest::qWaitFor(
            [&] { return (window = m_x->findWindow(QStringLiteral("verdalis_kernvista"))) != 0; }, 30000));
        const QRect geometry = m_x->windowGeometry(window);
        waitForStillScreen(geometry);
        m_x->click(geometry.topLeft() + QPoint(1144, 290));
        // No pixels are compared here: the test asks that the details open without tiles and that
        // the program still exits normally.
        waitForStillScreen(geometry).save(screenshotDir + QStringLiteral("/history_offline_map.png"));
        closeProgram(program, window);
    }
};

QTEST_MAIN(TestHistoryScreens)
#include "tst_history_screens.moc"
