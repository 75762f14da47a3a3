/*
 * Checks a fading text at three levels: the curve as a plain function, the widget that follows an
 * animation, and the pixels it draws. The animations are never started; setCurrentTime puts them
 * at an exact moment, so no result hangs on real time. They run from 0 to 1 over 10000 ms, which
 * makes 2500 ms the value 0.25. The widget lifts the curve into a narrower range, and the last
 * test measures that the text stays readable on several grounds.
 */
#include "Themes/app_theme.h"
#include "Themes/dark.h"
#include "controls/label_contrast.h"
#include "controls/textAnimation.h"

#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

class TestTextAnimation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opacityFollowsTheTwoHalves_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("opacity");
        // 0.3153 is the standard ease-in curve at its middle; ease-out mirrors it.
        QTest::newRow("0") << 0.0 << 0.0;
        // A quarter is the middle of the rising half, so the ease-in curve is read at 0.5; three
        // quarters is likewise the middle of the fall.
        QTest::newRow("0.25") << 0.25 << 0.3153;
        QTest::newRow("0.5") << 0.5 << 1.0;
        QTest::newRow("0.75") << 0.75 << 0.3153;
        QTest::newRow("1") << 1.0 << 0.0;
    }
    void opacityFollowsTheTwoHalves() {
        QFETCH(double, v);
        QFETCH(double, opacity);
        // The expected values are rounded to four digits, so an exact comparison would fail.
        QVERIFY2(qAbs(textAnimationOpacity(v) - opacity) < 1e-3,
                 qPrintable(QString::number(textAnimationOpacity(v))));
    }

    void risesSlowlyThenFallsQuickly() {
        // Ease-in starts slowly, ease-out leaves the top quickly.
        QVERIFY(textAnimationOpacity(0.1) < 0.2);
        QVERIFY(textAnimationOpacity(0.6) < 0.8);
        // Lower than any opacity, so the first step passes. The value is carried into the second
        // loop, which compares 0.51 with the top at 0.50.
        double previous = -1;
        for (int i = 0; i <= 50; ++i) {
            const double value = textAnimationOpacity(i / 100.0);
            QVERIFY(value >= previous);
            previous = value;
        }
        for (int i = 51; i <= 100; ++i) {
            const double value = textAnimationOpacity(i / 100.0);
            QVERIFY(value <= previous);
            previous = value;
        }
    }

    void widgetFollowsItsAnimation() {
        QVariantAnimation animation;
        animation.setStartValue(0.0);
        animation.setEndValue(1.0);
        animation.setDuration(10000);
        // Declared after the animation and so destroyed before it: the text does not outlive what
        // it follows.
        textAnimation text(QStringLiteral("Initializing AI service..."), 14, &animation);
        QCOMPARE(text.text(), QStringLiteral("Initializing AI service..."));
        // Grey from the theme's sheet, the size from the caller.
        AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark());
        // The widget is never shown, and a style sheet takes effect on polishing, so that is
        // forced before palette and font are read.
        text.ensurePolished();
        QCOMPARE(text.palette().color(QPalette::WindowText), Dark::grey);
        QCOMPARE(text.font().pixelSize(), 14);
        QCOMPARE(text.font().weight(), QFont::Normal);
        animation.setCurrentTime(5000);
        QVERIFY(qAbs(text.currentOpacity() - 1.0) < 1e-6);
        // The fade runs from three quarters up: 0.75 + 0.25 × 0.3153 at a quarter.
        animation.setCurrentTime(2500);
        QVERIFY(qAbs(text.currentOpacity() - 0.8288) < 1e-3);
        animation.setCurrentTime(10000);
        QVERIFY(qAbs(text.currentOpacity() - kLowestTextOpacity) < 1e-6);
    }

    // Measured from what is drawn: the text over a card, at points all through the fade.
    void readableAtEveryPointOfTheFade_data() {
        QTest::addColumn<int>("at");
        QTest::addColumn<QColor>("ground");
        // Three grounds at seven moments make 21 rows, with both ends of the fade, where the text
        // is faintest, among them.
        for (const QColor& ground : {Dark::surface, Dark::card, Dark::raisedCard}) {
            for (int at : {0, 1000, 2500, 5000, 7500, 9000, 10000}) {
                QTest::addRow("%s at %d ms", qPrintable(ground.name()), at) << at << ground;
            }
        }
    }
    void readableAtEveryPointOfTheFade() {
        QFETCH(int, at);
        QFETCH(QColor, ground);
        AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark());
        QVariantAnimation animation;
        animation.setStartValue(0.0);
        animation.setEndValue(1.0);
        animation.setDuration(10000);
        QWidget card;
        // The selector names the card, so the rule does not pass to the text inside it.
        card.setStyleSheet(QStringLiteral("QWidget#statusCard { background-color: %1; }").arg(ground.name()));
        card.setObjectName(QStringLiteral("statusCard"));
        card.setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QVBoxLayout(&card);
        // The card owns the text and is declared after the animation, so both widgets go first.
        auto* text = new textAnimation(QStringLiteral("Initializing AI service..."), 14, &animation, &card);
        layout->addWidget(text);
        card.resize(320, 60);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        animation.setCurrentTime(at);
        const QImage shot = card.grab().toImage();
        const QRect area(text->mapTo(&card, QPoint(0, 0)), text->size());
        const QImage region = shot.copy(area);
        // A corner without letters must show the bare card. Otherwise the contrast would be
        // measured against some other ground.
        QCOMPARE(QColor(region.pixel(0, 0)), ground);
        const double contrast = label_contrast::ofImage(region);
        // Holds at 0 and 10000 ms as well, where the curve is at 0 and just the lowest opacity
        // keeps the text visible.
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }
};

QTEST_MAIN(TestTextAnimation)
#include "tst_text_animation.moc"
