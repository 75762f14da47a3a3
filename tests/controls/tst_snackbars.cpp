/*
 * Drives the message bar in a real window and checks what a user would see: colour, text, place
 * and time on show. Each test gets a new window with one child widget; the tests pass that child
 * to the bar functions, while the bar is expected as a direct child of the window itself.
 * SnackBar::current then finds the bar for that child, and findChild reaches its label and timer.
 * The window has to be exposed before a test body runs, because geometry and grabbed pixels are
 * compared.
 */
#include "Themes/dark.h"
#include "controls/snackbars.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

// Lets the settings travel inside a QVariant, which the data table needs to hand them to QFETCH.
Q_DECLARE_METATYPE(SimpleSnackBarSettings)

class TestSnackbars : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every test function and again before every data row, so no row sees
    // the bar of the row before.
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_screen = new QWidget(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Deleting the window deletes m_screen and a bar still on show with it; m_screen dangles until
    // init() sets it again.
    void cleanup() { m_window.reset(); }

    void simpleSnackBarColoursAndDurations_data() {
        QTest::addColumn<SimpleSnackBarSettings>("settings");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("durationMs");
        // The settings count in seconds and the bar in milliseconds: a duration of 7 has to come
        // out as 7000.
        QTest::newRow("default: blue, 3 s") << SimpleSnackBarSettings{} << QColor(0x21, 0x96, 0xF3) << 3000;
        QTest::newRow("success: green")
            << SimpleSnackBarSettings{.bgColor = SnackBarColors::green} << QColor(0x4C, 0xAF, 0x50) << 3000;
        QTest::newRow("failure: red, 7 s")
            << SimpleSnackBarSettings{.bgColor = SnackBarColors::red, .duration = 7}
            << QColor(0xF4, 0x43, 0x36) << 7000;
    }
    void simpleSnackBarColoursAndDurations() {
        QFETCH(SimpleSnackBarSettings, settings);
        QFETCH(QColor, colour);
        QFETCH(int, durationMs);
        SnackBar* bar = showSimpleSnackBar(m_screen, QStringLiteral("No data to sync"), settings);
        QVERIFY(bar != nullptr);
        QCOMPARE(SnackBar::current(m_screen), bar);
        QCOMPARE(bar->message(), QStringLiteral("No data to sync"));
        QCOMPARE(bar->durationMs(), durationMs);
        auto* timer = bar->findChild<QTimer*>();
        QVERIFY(timer != nullptr && timer->isActive());
        QCOMPARE(timer->interval(), durationMs);

        // It sits along the bottom of the window, in the colour asked for, with black text.
        QCOMPARE(bar->parentWidget(), m_window.get());
        // QRect::bottom() is top + height - 1, so in a window 600 high a bar flush with the edge
        // ends at 599.
        QCOMPARE(bar->geometry().bottom(), m_window->height() - 1);
        QCOMPARE(bar->width(), m_window->width());
        QCoreApplication::processEvents();
        const QImage picture = bar->grab().toImage();
        // Sampled 4 pixels from the right edge at half height, to read the ground and not a
        // letter.
        QCOMPARE(QColor(picture.pixel(picture.width() - 4, picture.height() / 2)), colour);
        QCOMPARE(bar->textColor(), QColor(Qt::black));
        const QLabel* text = bar->findChild<QLabel*>();
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    void snackBarGoesAwayWhenItsTimeIsUp() {
        QPointer<SnackBar> bar =
            showSimpleSnackBar(m_screen, QStringLiteral("Syncing data..."), {.duration = 1});
        QVERIFY(bar && bar->isVisible());
        // The pointer turns null when the bar is deleted, so a bar that merely hides would fail.
        // The wait ends as soon as that happens; 15 s is just the limit.
        QVERIFY(QTest::qWaitFor([&] { return bar.isNull(); }, 15000));
        QCOMPARE(SnackBar::current(m_screen), nullptr);
    }

    void newerMessageReplacesTheOneOnShow() {
        QPointer<SnackBar> first = showSimpleSnackBar(m_screen, QStringLiteral("Downloading synced history"));
        SnackBar* second = showSimpleSnackBar(m_screen, QStringLiteral("Synced history downloaded"),
                                              {.bgColor = SnackBarColors::green});
        QCOMPARE(SnackBar::current(m_screen), second);
        // The replaced bar may still await its deletion, so it passes if it is gone or hidden. The
        // count below allows for both: 2 - 1 or 1 - 0 gives 1.
        QVERIFY(!first || !first->isVisible());
        QCOMPARE(m_window->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly).size() - (first ? 1 : 0), 1);
    }

    // A changing message (the synchronisation's progress) stays in the one bar instead of a new one each
    // time; a longer text still fits along the bottom.
    void changedMessageKeepsTheBarOnShow() {
        SnackBar* bar = showSimpleSnackBar(m_screen, QStringLiteral("Syncing: 0 of 1 scans, 0 of 3 images"),
                                           {.duration = 60});
        const QString longer = QStringLiteral("Syncing: 1 of 1 scans, 3 of 3 images ").repeated(12).trimmed();
        bar->setMessage(longer);
        QCOMPARE(SnackBar::current(m_screen), bar);
        QCOMPARE(bar->message(), longer);
        QCOMPARE(bar->findChild<QLabel*>()->text(), longer);
        QCOMPARE(m_window->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly).size(), 1);
        // More than two line heights shows that the text wrapped and the bar grew; the next line
        // shows that it grew upwards.
        QVERIFY(bar->height() > bar->findChild<QLabel*>()->fontMetrics().height() * 2);
        QCOMPARE(bar->geometry().bottom(), m_window->height() - 1);
        QCOMPARE(bar->backgroundColor(), SnackBarColors::blue);
        auto* timer = bar->findChild<QTimer*>();
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 60000);
    }

    void formSnackBarUsesTheDefaultTextStyle() {
        const SnackBarContent content =
            Components::snackbar(QStringLiteral("Login successful"), SnackBarColors::green);
        QCOMPARE(content.message, QStringLiteral("Login successful"));
        QCOMPARE(content.color, SnackBarColors::green);
        QCOMPARE(content.textColor, Dark::text);
        SnackBar* bar = SnackBar::show(m_screen, content);
        QCOMPARE(bar->message(), QStringLiteral("Login successful"));
        QCOMPARE(bar->findChild<QLabel*>()->palette().color(QPalette::WindowText), Dark::text);
        QVERIFY(bar->durationMs() > 0);
    }

    void noScreenShowsNothing() { QCOMPARE(showSimpleSnackBar(nullptr, QStringLiteral("x")), nullptr); }

private:
    // Owns the whole widget tree of a test; m_screen is a plain pointer into it.
    std::unique_ptr<QWidget> m_window;
    QWidget* m_screen = nullptr;
};

QTEST_MAIN(TestSnackbars)
#include "tst_snackbars.moc"
