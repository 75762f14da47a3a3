#include "Themes/app_theme.h"
#include "Themes/dark.h"
#include "controls/PopupActionButton.h"

#include <QHBoxLayout>
#include <QTest>

namespace {
bool near(const QColor& a, const QColor& b, int tolerance = 10) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}
} // namespace

Q_DECLARE_METATYPE(ButttonType)

class TestPopupActionButton : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark()); }

    void textForm_data() {
        QTest::addColumn<ButttonType>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("primary") << ButttonType::primary << QStringLiteral("ButttonType.primary");
        QTest::newRow("secondary") << ButttonType::secondary << QStringLiteral("ButttonType.secondary");
    }
    void textForm() {
        QFETCH(ButttonType, type);
        QFETCH(QString, text);
        QCOMPARE(toString(type), text);
    }

    void pressRunsTheAction() {
        int presses = 0;
        PopupActionButton button(QStringLiteral("Sync"), ButttonType::primary, [&] { ++presses; });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(presses, 1);
        QCOMPARE(button.text(), QStringLiteral("Sync"));
        QVERIFY(button.font().bold());
    }

    void kindsAreDrawnInTheirColours() {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* dismiss = new PopupActionButton(
            QStringLiteral("Dismiss"), ButttonType::secondary, [] {}, &window);
        auto* sync = new PopupActionButton(
            QStringLiteral("Sync"), QIcon(), ButttonType::primary, [] {}, &window);
        layout->addWidget(dismiss);
        layout->addWidget(sync);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage primary = sync->grab().toImage();
        const QImage secondary = dismiss->grab().toImage();
        // The primary one has the focus here, which lightens it a little.
        QVERIFY(near(primary.pixel(8, primary.height() / 2), Dark::amber, 30));
        QVERIFY(near(secondary.pixel(8, secondary.height() / 2), QColor(27, 27, 27)));
        // The secondary one has a thin amber border; the primary one none.
        QVERIFY(near(secondary.pixel(secondary.width() / 2, 0), Dark::amber, 40));
    }

    void takesTheFocusWhenShown() {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* other = new QPushButton(QStringLiteral("Other"), &window);
        layout->addWidget(other);
        other->setFocus();
        auto* sync = new PopupActionButton(
            QStringLiteral("Sync"), ButttonType::primary, [] {}, &window);
        layout->addWidget(sync);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(sync->hasFocus());
    }
};

QTEST_MAIN(TestPopupActionButton)
#include "tst_popup_action_button.moc"
