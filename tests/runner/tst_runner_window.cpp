// Starts the real program under Xvfb and checks its window, what it shows, and how it ends.
#include "Controllers/SetupDone.h"
#include "peers/SignedInUser.h"
#include "tst_runner_window_screen.h"
#include "tst_runner_window_x11.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts the real program on a virtual display and judges it from outside, by its window geometry,
// screen pixels, output and exit code. The helpers reduce a grabbed screen to ink masks, colour
// boxes and menu bands; the cases poll these until the expected page appears, then click at
// positions worked out from them. One-time setup starts the display and records a completed first
// run in a shared home. The consent and sign-in cases use a fresh home instead, because their
// screens depend on what is not stored yet. Screenshots are kept in the build folder along the
// way.
const QString programPath = QStringLiteral(VERDALIS_BINARY_DIR "/verdalis_kernvista");
using program_screen::Band;
using program_screen::isInk;
using program_screen::menuBands;
using program_screen::programEnvironment;

// The ink of a region as a mask cropped to its bounding box.
QImage inkMask(const QImage& image, const QRect& region) {
    // Starts as a null rectangle, which takes on the first ink pixel's square when united with it
    // and then grows. QRect's bottom() and right() belong to the rectangle, hence the <= in the
    // loops.
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            if (isInk(image.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    // A region without ink leaves a box of 0 by 0, which would make a null image. It is raised to
    // 1 by 1, so the result is a single black pixel.
    QImage mask(box.size().expandedTo(QSize(1, 1)), QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            mask.setPixel(x, y, isInk(image.pixel(box.left() + x, box.top() + y)) ? 0xFFFFFFFF : 0xFF000000);
        }
    }
    return mask;
}

// Overlap of two masks of the same shape (intersection over union); 0 when their sizes differ much.
double similarity(const QImage& a, const QImage& b) {
    // Cropped masks may differ by up to two pixels each way, as antialiased edges can fall either
    // side of the ink test. Masks of 18x25 and 19x27 are still compared, over their common 18x25;
    // 18x25 and 21x25 give 0.
    if (qAbs(a.width() - b.width()) > 2 || qAbs(a.height() - b.height()) > 2) {
        return 0.0;
    }
    int both = 0;
    int either = 0;
    for (int y = 0; y < qMin(a.height(), b.height()); ++y) {
        for (int x = 0; x < qMin(a.width(), b.width()); ++x) {
            const bool inA = qGray(a.pixel(x, y)) > 127;
            const bool inB = qGray(b.pixel(x, y)) > 127;
            both += inA && inB;
            either += inA || inB;
        }
    }
    // Two blank masks have no union; they count as unlike, which also avoids dividing by zero.
    // With 300 pixels in both masks and 350 in either, the result is about 0.86, enough for the
    // 0.8 asked for below.
    return either == 0 ? 0.0 : double(both) / either;
}

// A dashboard figure as the program draws it: bold, 34 pixels, amber on black.
QImage renderedFigure(const QString& text) {
    // Larger than the figure needs: inkMask crops the result, so neither the canvas size nor the
    // centring affects the comparison.
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QFont font;
    // A size in pixels does not depend on the screen's DPI, unlike one in points.
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(program_screen::amber);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    return inkMask(image, image.rect());
}

// Where the screen shows the link colour of the sign-in pages inside the region: the links' box.
QRect linkBox(const QImage& screen, const QRect& region) {
    // Joins the matching pixels into one box, so several links give a box that spans them and the
    // space between. A pixel of red 80, green 160, blue 240 counts; white fails on red, and a
    // deeper blue with green 110 fails on green.
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            if (qBlue(pixel) > 200 && qRed(pixel) < 120 && qGreen(pixel) > 130 && qGreen(pixel) < 200) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The sign-in screen shows its picture where the home screen has its black side menu.
bool showsThePicture(const QImage& screen, const QRect& window) {
    // Samples one column, 150 pixels into the window, at every 16th row from 80 down. A window 720
    // high gives 40 samples, of which at least 11 must be brighter than near-black, so a few
    // bright pixels of menu text are not taken for the picture.
    int coloured = 0;
    for (int y = window.top() + 80; y < window.bottom(); y += 16) {
        const QRgb pixel = screen.pixel(window.left() + 150, y);
        coloured += qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) > 40;
    }
    return coloured > 10;
}

} // namespace

class TestRunnerWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            QFAIL("Xvfb is missing; scripts/setup.sh installs it");
        }
        const std::optional<QString> display = program_screen::startXvfb(m_xvfb);
        QVERIFY2(display, "Xvfb did not start");
        m_display = *display;
        // Opened once the server is up, and shared by the cases to find windows, click and grab
        // the screen.
        m_x = std::make_unique<XDisplay>(m_display);
        QVERIFY2(m_x->isOpen(), qPrintable(m_display));
        QVERIFY(m_home.isValid());
        // The home screen's checks below start where the first-run setup has already completed.
        qputenv("VERDALIS_DATA_DIR", (m_home.path() + QStringLiteral("/store")).toUtf8());
        setup_done::record();
    }

    void firstStartAsksForConsentAndLaterEndsWithZero() {
        // The shared home already has its setup recorded, so the consent screen needs a home of
        // its own.
        QTemporaryDir fresh;
        QVERIFY(fresh.isValid());
        QProcess program;
        QProcessEnvironment environment = programEnvironment(m_display, fresh.path());
        // Turns on the info messages of the category that the wait below relies on.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("verdalis.pages.setup.info=true"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setWorkingDirectory(fresh.path());
        QString output;
        // Output is collected as it arrives, so the search below runs over the whole text even
        // when a message comes in several pieces.
        connect(&program, &QProcess::readyReadStandardOutput, &program,
                [&] { output += QString::fromUtf8(program.readAllStandardOutput()); });
        program.start(programPath, {});
        QVERIFY(program.waitForStarted());
        QVERIFY2(QTest::qWaitFor(
                     [&] { return output.contains(QStringLiteral("showing the consent screen")); }, 30000),
                 qPrintable(output));
        // The place and size in which the window opens at scale 1, which the home screen case
        // checks.
        const QRect geometry(10, 10, 1280, 720);
        const QPoint origin = geometry.topLeft();
        QList<QPoint> buttons;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The assignment keeps the buttons of the latest grab, so once the wait succeeds,
                // the list holds the two positions to click.
                return (buttons = program_screen::amberButtons(m_x->grabScreen(),
                                                               program_screen::consentPanel(origin)))
                           .size() == 2;
            },
            10000));
        QTest::qWait(400); // the fade-in
        m_x->grabScreen().copy(geometry).save(
            QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/setup_consent.png"));
        // "Later", on the left.
        m_x->click(buttons.at(0));
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void cleanupTestCase() {
        // The connection is closed while its server still runs.
        m_x.reset();
        m_xvfb.terminate();
        m_xvfb.waitForFinished(10000);
    }

    void opensTheHomeScreenAndEndsWithZeroOnClose() {
        QProcess program;
        program.setProcessEnvironment(programEnvironment(m_display, m_home.path()));
        QVERIFY(signed_in_user::store(program.processEnvironment()));
        // The AI service runs in the working directory; there is none here, so it ends at once.
        program.setWorkingDirectory(m_home.path());
        program.setProgram(programPath);
        program.start();
        QVERIFY(program.waitForStarted());

        unsigned long window = 0;
        // The window id is kept from the poll, since the geometry check and the closing at the end
        // both need it.
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return (window = m_x->findWindow(QStringLiteral("verdalis_kernvista"))) != 0; }, 30000),
            "no window titled verdalis_kernvista");
        const QRect geometry = m_x->windowGeometry(window);
        QCOMPARE(geometry, QRect(10, 10, 1280, 720));

        // The home screen on an empty store: Diagnose selected, 0 and 0 on the dashboard.
        QImage screen;
        QList<Band> bands;
        const bool shown = QTest::qWaitFor(
            [&] {
                screen = m_x->grabScreen();
                bands = menuBands(screen, geometry.topLeft());
                // The size is tested first because early grabs can give fewer bands, and at(2)
                // would then be out of range. Band 0 holds the figures, band 2 is Diagnose and
                // band 4 is About.
                return bands.size() == 5 && bands.at(2).selected;
            },
            30000);
        // The picture is saved before the result is checked, so a failed wait leaves one to look
        // at.
        QDir().mkpath(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots"));
        screen.copy(geometry).save(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/home.png"));
        QVERIFY2(shown, qPrintable(QStringLiteral("menu bands: %1").arg(bands.size())));
        QVERIFY(!bands.at(3).selected && !bands.at(4).selected);
        const QImage zero = renderedFigure(QStringLiteral("0"));
        const Band figures = bands.at(0);
        const int left = geometry.left();
        // The two figures lie in neighbouring strips, at 16 to 149 and 150 to 283 pixels from the
        // window's left edge. The band's bottom row is part of it, hence the + 1: rows 100 to 130
        // make a height of 31.
        const QImage diagnosis =
            inkMask(screen, QRect(left + 16, figures.top, 134, figures.bottom - figures.top + 1));
        const QImage cropStress =
            inkMask(screen, QRect(left + 150, figures.top, 134, figures.bottom - figures.top + 1));
        QVERIFY2(similarity(diagnosis, zero) > 0.8, "the Diagnosis figure is not 0");
        QVERIFY2(similarity(cropStress, zero) > 0.8, "the Crop Stress figure is not 0");
        // Checks the measure itself: an 8 has much the same outline as a 0, and the screen's
        // figure must still be closer to the 0.
        QVERIFY(similarity(diagnosis, renderedFigure(QStringLiteral("8"))) < similarity(diagnosis, zero));

        // A click on About selects it and shows the About page.
        const Band about = bands.at(4);
        // Aims at the middle row of the band found on screen, so the click follows the menu's
        // layout.
        m_x->click(QPoint(left + 150, (about.top + about.bottom) / 2));
        QVERIFY(QTest::qWaitFor(
            [&] {
                screen = m_x->grabScreen();
                const QList<Band> now = menuBands(screen, geometry.topLeft());
                // Diagnose must also have lost its selection, so a menu with both entries marked
                // does not pass.
                return now.size() == 5 && now.at(4).selected && !now.at(2).selected;
            },
            10000));
        QTest::qWait(500); // let the page's fade-in finish before the picture is kept
        m_x->grabScreen().copy(geometry).save(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/about.png"));

        m_x->closeWindow(window);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void windowFollowsTheMonitorScale() {
        // At 144 DPI (scale 1.5) the logical origin and size are multiplied by the scale.
        QProcess program;
        QProcessEnvironment environment = programEnvironment(m_display, m_home.path());
        // Qt multiplies its logical sizes by this factor, which stands in for a monitor of higher
        // DPI.
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
        program.setProcessEnvironment(environment);
        QVERIFY(signed_in_user::store(environment));
        program.setWorkingDirectory(m_home.path());
        program.start(programPath, {});
        QVERIFY(program.waitForStarted());
        unsigned long window = 0;
        QVERIFY(QTest::qWaitFor(
            [&] { return (window = m_x->findWindow(QStringLiteral("verdalis_kernvista"))) != 0; }, 30000));
        // The window's 10, 10, 1280 and 720 times 1.5 give 15, 15, 1920 and 1080.
        QCOMPARE(m_x->windowGeometry(window), QRect(15, 15, 1920, 1080));
        m_x->closeWindow(window);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
    }

    void withoutAStoredUserOpensSignInAndItsRegistrationPage() {
        // Nobody signed in on this machine yet; the local test services stand in for the cloud.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess program;
        QProcessEnvironment environment = programEnvironment(m_display, home.path());
        environment.insert(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), QStringLiteral("127.0.0.1:9"));
        environment.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), QStringLiteral("127.0.0.1:9"));
        program.setProcessEnvironment(environment);
        // Past the first-run setup, so that the sign-in screen stays.
        QVERIFY(signed_in_user::storeSetupOnly(environment));
        program.setWorkingDirectory(home.path());
        program.start(programPath, {});
        QVERIFY(program.waitForStarted());
        unsigned long window = 0;
        QVERIFY(QTest::qWaitFor(
            [&] { return (window = m_x->findWindow(QStringLiteral("verdalis_kernvista"))) != 0; }, 30000));
        const QRect geometry = m_x->windowGeometry(window);

        QImage screen;
        QRect link;
        // Leaves out the left third, where the picture's own colours could pass for a link. For a
        // window at x 10 and 1280 wide, the region starts at 436 and is 853 wide.
        const QRect card(geometry.left() + geometry.width() / 3, geometry.top(), geometry.width() * 2 / 3,
                         geometry.height());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         screen = m_x->grabScreen();
                         link = linkBox(screen, card);
                         // Both are needed: the picture tells this screen from the home screen,
                         // and the link is what gets clicked next.
                         return showsThePicture(screen, geometry) && !link.isEmpty();
                     },
                     30000),
                 "the sign-in screen did not show");
        // Let the fade-in end.
        QTest::qWait(600);
        screen = m_x->grabScreen();
        QDir().mkpath(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots"));
        screen.copy(geometry).save(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/signin.png"));

        // The "Signup" link opens the registration page, which has two links: "Signin" and the terms.
        link = linkBox(screen, card);
        m_x->click(link.center());
        QRect links;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         screen = m_x->grabScreen();
                         links = linkBox(screen, card);
                         // One line of link text makes a low box, while two links far apart make a
                         // tall one. Links 20 pixels high at rows 150 and 600 give a height of
                         // 470, so the limit tells the new page from the old.
                         return links.height() > 200;
                     },
                     10000),
                 "the registration page did not show");
        QTest::qWait(300);
        screen = m_x->grabScreen();
        screen.copy(geometry).save(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/registration.png"));

        m_x->closeWindow(window);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
    }

    // An empty value means that no data folder is made at all; the other row puts a plain text
    // file where the library belongs.
    void withoutTheModuleReportsAndEndsWithOne_data() {
        QTest::addColumn<QByteArray>("module");
        QTest::newRow("no data directory") << QByteArray();
        QTest::newRow("app.so is not a library") << QByteArrayLiteral("not a shared object");
    }
    void withoutTheModuleReportsAndEndsWithOne() {
        QFETCH(QByteArray, module);
        // A copy of the program with no usable module beside it.
        QTemporaryDir lonely;
        QVERIFY(lonely.isValid());
        const QString copy = lonely.filePath(QStringLiteral("verdalis_kernvista"));
        QVERIFY(QFile::copy(programPath, copy));
        if (!module.isEmpty()) {
            QVERIFY(QDir(lonely.path()).mkdir(QStringLiteral("data")));
            // The file object ends with this block, which flushes and closes the file before the
            // program is started.
            QFile file(lonely.filePath(QStringLiteral("data/app.so")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(module);
        }
        QProcess program;
        program.setProcessEnvironment(programEnvironment(m_display, m_home.path()));
        program.start(copy, {});
        // This also fails if the copy could not be started, so no separate wait for the start is
        // needed.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // The channels are not merged here, so the message must come on standard error.
        QVERIFY(QString::fromUtf8(program.readAllStandardError())
                    .contains(QStringLiteral("Failed to create view controller.")));
        // Looked up after the program has ended, and 0 means no such window. The ul suffix matches
        // the return type, as QCOMPARE wants both sides of one type.
        QCOMPARE(m_x->findWindow(QStringLiteral("verdalis_kernvista")), 0ul);
    }

private:
    QProcess m_xvfb;
    QString m_display;
    // Declared after m_xvfb and so destroyed before it, in the same order as in cleanupTestCase.
    std::unique_ptr<XDisplay> m_x;
    QTemporaryDir m_home;
};

// Drawing text in renderedFigure needs a GUI application object, which this macro creates when the
// test is built with Qt's GUI module.
QTEST_MAIN(TestRunnerWindow)
#include "tst_runner_window.moc"
