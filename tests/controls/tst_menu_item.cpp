#include "Themes/dark.h"
#include "controls/MenuItem.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

class TestMenuItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tapAnywhereRunsTheAction() {
        int taps = 0;
        MenuItem item(QStringLiteral("History"), false, [&] { ++taps; });
        item.resize(300, 52);
        item.show();
        QVERIFY(QTest::qWaitForWindowExposed(&item));
        QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(280, 10));
        QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(30, 26));
        QCOMPARE(taps, 2);
        QTest::mouseClick(&item, Qt::RightButton);
        QCOMPARE(taps, 2);
        QCOMPARE(item.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(item.findChild<QLabel*>()->font().pixelSize(), 18);
    }

    void selectedEntryHasTheAmberBar() {
        QWidget menu;
        menu.setStyleSheet(QStringLiteral("background-color: black;"));
        auto* layout = new QVBoxLayout(&menu);
        auto* selected = new MenuItem(
            QStringLiteral("Diagnose"), true, [] {}, &menu);
        auto* other = new MenuItem(
            QStringLiteral("About"), false, [] {}, &menu);
        layout->addWidget(selected);
        layout->addWidget(other);
        menu.resize(300, 200);
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QImage on = selected->grab().toImage();
        const QImage off = other->grab().toImage();
        QCOMPARE(QColor(on.pixel(1, on.height() / 2)), Dark::amber);
        QCOMPARE(QColor(on.pixel(3, on.height() / 2)), Dark::amber);
        QVERIFY(QColor(on.pixel(6, 2)).red() > 10); // the faint amber background
        QVERIFY(QColor(off.pixel(1, off.height() / 2)) != Dark::amber);
        other->setSelected(true);
        QVERIFY(other->isSelected());
        QCOMPARE(QColor(other->grab().toImage().pixel(1, off.height() / 2)), Dark::amber);
    }

    void keyboardReachesAndRunsTheEntries_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keyboardReachesAndRunsTheEntries() {
        QFETCH(int, key);
        QWidget menu;
        auto* layout = new QVBoxLayout(&menu);
        int first = 0;
        int second = 0;
        auto* diagnose = new MenuItem(
            QStringLiteral("Diagnose"), false, [&] { ++first; }, &menu);
        auto* history = new MenuItem(
            QStringLiteral("History"), false, [&] { ++second; }, &menu);
        layout->addWidget(diagnose);
        layout->addWidget(history);
        menu.resize(300, 200);
        menu.show();
        QVERIFY(QTest::qWaitForWindowActive(&menu));
        diagnose->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(diagnose->hasFocus());
        const QImage unfocused = history->grab().toImage();
        QTest::keyClick(&menu, Qt::Key_Tab);
        QTRY_VERIFY(history->hasFocus());
        // The focused entry shows a frame.
        QVERIFY(history->grab().toImage() != unfocused);
        QTest::keyClick(history, Qt::Key(key));
        QCOMPARE(second, 1);
        QCOMPARE(first, 0);
        // Other keys do nothing.
        QTest::keyClick(history, Qt::Key_A);
        QCOMPARE(second, 1);
    }
};

QTEST_MAIN(TestMenuItem)
#include "tst_menu_item.moc"
