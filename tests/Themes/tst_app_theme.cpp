/*
 * Applies the dark theme to the application once and checks what reaches the palette, the style
 * sheet and the pixels of real widgets. The tests build their own widgets afterwards, wait until
 * the window is exposed or active, grab them as images and compare single pixels at spots that
 * belong to a fill or a border. Moving those spots, or changing margins or border widths in the
 * theme, can make a pixel test read another part of the widget.
 */
#include "Themes/RaisedButtonElevation.h"
#include "Themes/app_theme.h"
#include "Themes/dark.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

class TestAppTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark()); }

    void darkWithAmberAccents() {
        const ThemeData dark = AppTheme::dark();
        QVERIFY(dark.isDark);
        QCOMPARE(dark.styleName, QStringLiteral("Fusion"));
        QVERIFY(QStyleFactory::keys().contains(dark.styleName));
        QCOMPARE(qApp->styleSheet(), dark.styleSheet);
        const QPalette palette = QApplication::palette();
        // Lightness runs from 0 to 255, so these two bounds ask for a dark background and light
        // text without fixing the exact shades.
        QVERIFY(palette.color(QPalette::Window).lightness() < 80);
        QVERIFY(palette.color(QPalette::WindowText).lightness() > 200);
        QCOMPARE(palette.color(QPalette::Highlight), Dark::amber);
        QCOMPARE(palette.color(QPalette::Button), Dark::amber);
        // QColor compares alpha as well, so black with another opacity would fail.
        QCOMPARE(palette.color(QPalette::ButtonText), QColor(0, 0, 0, 222));
    }

    void raisedButtonsAreAmber() {
        QPushButton button(QStringLiteral("Scan"));
        button.resize(120, 40);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        const QImage picture = button.grab().toImage();
        // Six pixels in from the left and halfway down lies past the border and well before the
        // centred label of a button 120 wide.
        QCOMPARE(QColor(picture.pixel(6, picture.height() / 2)), Dark::amber);
    }

    void raisedButtonsCastAShadowAndFlatOnesNone() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* raised = new QPushButton(QStringLiteral("Scan"), &window);
        auto* flat = new QPushButton(QStringLiteral("Cancel"), &window);
        flat->setFlat(true);
        layout->addWidget(raised);
        layout->addWidget(flat);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(raised->graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->offset(), QPointF(0, RaisedButtonElevation::offsetY));
        QCOMPARE(flat->graphicsEffect(), nullptr);
        // Applying the theme again adds no second filter: one shadow, still the same object.
        AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark());
        // setGraphicsEffect deletes the effect a widget had before, so the pointer is expected to
        // stay the same only if apply leaves an existing shadow in place.
        QCOMPARE(raised->graphicsEffect(), shadow);
    }

    void inputFieldBorderIsBlackAndAmberWithFocus() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new QLineEdit(&window);
        auto* second = new QLineEdit(&window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        // A widget reports focus only in an active window, so being exposed is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        second->setFocus();
        QTRY_VERIFY(second->hasFocus());
        const QImage idle = first->grab().toImage();
        const QImage focused = second->grab().toImage();
        // Row 0 at half the width is the top border, away from the corners and the text.
        QCOMPARE(QColor(idle.pixel(idle.width() / 2, 0)), QColor(Qt::black));
        QCOMPARE(QColor(focused.pixel(focused.width() / 2, 0)), Dark::amber);
    }

    void focusedButtonsShowAFrame() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new QPushButton(QStringLiteral("Cancel"), &window);
        auto* second = new QPushButton(QStringLiteral("Delete"), &window);
        layout->addWidget(first);
        layout->addWidget(second);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus arrives with the Tab reason, as it does for a keyboard user.
        second->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(second->hasFocus());
        const QImage idle = first->grab().toImage();
        const QImage focused = second->grab().toImage();
        // The same size either way: the frame takes the place of a clear border.
        QCOMPARE(idle.size(), focused.size());
        // Column 1 lies in the border strip: the amber fill shows through the clear border of the
        // idle button, and the frame's colour covers it on the focused one.
        QCOMPARE(QColor(idle.pixel(1, idle.height() / 2)), Dark::amber);
        QCOMPARE(QColor(focused.pixel(1, focused.height() / 2)), Dark::focusFrame);
    }
};

QTEST_MAIN(TestAppTheme)
#include "tst_app_theme.moc"
