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
};

QTEST_MAIN(TestMenuItem)
#include "tst_menu_item.moc"
