/*
 * Exercises the prompt that offers to sync, shown over a window, with real clicks, keys and drags.
 * One window serves all tests, and cleanup() empties it between them. A test opens the prompt with
 * an onSync and an onDismiss callback, acts on it, then compares how often the callbacks ran and
 * whether SyncDataActionSnackBar::current still finds it. Closing is checked in two steps:
 * current() must let go at once, while the object itself may be deleted a little later. The theme
 * has to be applied before the first prompt is shown, as sizes and colours are measured.
 */
#include "Themes/app_theme.h"
#include "Themes/dark.h"
#include "controls/PopupActionButton.h"
#include "controls/SyncDataActionSnackBar.h"
#include "controls/snackbars.h"
#include "support/Gestures.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using support::dragDown;

class TestSyncDataActionSnackBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark());
        m_window.resize(1280, 720);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanup() {
        // findChildren returns a list of its own, so deleting the children does not disturb the
        // loop. Direct children suffice, since each takes its descendants with it.
        for (QWidget* child : m_window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            delete child;
        }
    }

    void showsAFloatingNearBlackPanel() {
        // Empty callbacks are accepted: the prompt has to come up without them.
        QPointer<SyncDataActionSnackBar> prompt = showSyncDataActionSnackBar(&m_window, {}, {});
        QVERIFY(prompt);
        QCOMPARE(SyncDataActionSnackBar::current(&m_window), prompt.data());
        QCOMPARE(prompt->heading(), QStringLiteral("You're online!"));
        QCOMPARE(
            prompt->text(),
            QStringLiteral("Sync your current history data to the cloud to access it from other devices"));
        QCOMPARE(prompt->panel()->size(),
                 QSize(SyncDataActionSnackBar::kWidth, SyncDataActionSnackBar::kPanelHeight));
        // 1800 s is half an hour, so in these tests the prompt does not run out of time by itself.
        QCOMPARE(prompt->durationMs(), 1800 * 1000);

        // Floating: centred, clear of the window's bottom edge.
        const QRect panel(prompt->panel()->mapTo(&m_window, QPoint(0, 0)), prompt->panel()->size());
        // The tolerance covers rounding: a panel 400 wide centred in 1280 spans 440 to 839, and
        // QRect::center() gives 639 where half the width is 640.
        QVERIFY(qAbs(panel.center().x() - m_window.width() / 2) <= 1);
        QVERIFY(panel.bottom() < m_window.height() - 4);
        // With a window 720 high, the two bounds leave 661 to 715 for the bottom edge: off the
        // border, yet near it.
        QVERIFY(panel.bottom() > m_window.height() - 60);

        // The panel is near-black; the heading bold, larger than the text, both white.
        const QImage picture = prompt->grab().toImage();
        // The picture is of the prompt, so the point is taken from the panel's geometry within the
        // prompt, 14 pixels in from its left edge.
        const QColor ground = picture.pixelColor(prompt->panel()->geometry().topLeft() + QPoint(14, 80));
        QVERIFY2(ground.lightness() < 30, qPrintable(ground.name()));
        const QLabel* heading = prompt->findChild<QLabel*>(QStringLiteral("syncPromptHeading"));
        const QLabel* text = prompt->findChild<QLabel*>(QStringLiteral("syncPromptText"));
        QVERIFY(heading->font().bold());
        QVERIFY(heading->fontInfo().pixelSize() > text->fontInfo().pixelSize());
        QCOMPARE(heading->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Qt::white));
        // The shadow darkens the window just below the panel.
        const QImage around = m_window.grab().toImage();
        // The panel ends at 715 at the lowest, as checked above, so 4 pixels further down is still
        // inside the window. The point 40 pixels above the panel gives the window's own colour to
        // compare with.
        const QColor below = around.pixelColor(panel.center().x(), panel.bottom() + 4);
        const QColor far = around.pixelColor(panel.center().x(), panel.top() - 40);
        QVERIFY2(below.lightness() < far.lightness(), qPrintable(below.name() + far.name()));

        // Buttons at the right, "Dismiss" secondary before "Sync" primary with its icon; close icon top
        // right.
        PopupActionButton* dismiss = prompt->dismissButton();
        PopupActionButton* sync = prompt->syncButton();
        QCOMPARE(dismiss->text(), QStringLiteral("Dismiss"));
        QVERIFY(dismiss->type() == ButttonType::secondary);
        QCOMPARE(sync->text(), QStringLiteral("Sync"));
        QVERIFY(sync->type() == ButttonType::primary);
        QVERIFY(!sync->icon().isNull());
        QVERIFY(dismiss->x() < sync->x());
        // Measured from the panel's right and lower edges with some slack, so that small changes
        // of margin do not break the test.
        QVERIFY(sync->geometry().right() > SyncDataActionSnackBar::kWidth - 40);
        QVERIFY(dismiss->x() > SyncDataActionSnackBar::kWidth / 3);
        QVERIFY(sync->geometry().bottom() > SyncDataActionSnackBar::kPanelHeight / 2);
        const QRect close = prompt->closeButton()->geometry();
        QVERIFY(close.right() > SyncDataActionSnackBar::kWidth - 20 && close.top() < 20);
        // Everything inside the panel.
        for (const QWidget* child : {static_cast<QWidget*>(dismiss), static_cast<QWidget*>(sync),
                                     static_cast<QWidget*>(prompt->closeButton())}) {
            QVERIFY(prompt->panel()->rect().contains(child->geometry()));
        }
    }

    // Columns are the act, the expected calls of onSync and of onDismiss, and whether the prompt
    // is gone. Sync counts in both: it calls onSync and then closes as an act of the user, which
    // calls onDismiss. A swipe closes without calling either.
    void closingCallsOnDismissOnlyWhenActedOn_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("syncs");
        QTest::addColumn<int>("dismissals");
        QTest::addColumn<bool>("gone");
        QTest::newRow("Sync") << QStringLiteral("sync") << 1 << 1 << true;
        QTest::newRow("Dismiss") << QStringLiteral("dismiss") << 0 << 1 << true;
        QTest::newRow("close icon") << QStringLiteral("close") << 0 << 1 << true;
        QTest::newRow("Escape") << QStringLiteral("escape") << 0 << 1 << true;
        QTest::newRow("Space on the focused Sync") << QStringLiteral("space") << 1 << 1 << true;
        QTest::newRow("swipe down") << QStringLiteral("swipe") << 0 << 0 << true;
        QTest::newRow("short drag") << QStringLiteral("nudge") << 0 << 0 << false;
        QTest::newRow("drag up") << QStringLiteral("up") << 0 << 0 << false;
    }
    void closingCallsOnDismissOnlyWhenActedOn() {
        QFETCH(QString, how);
        QFETCH(int, syncs);
        QFETCH(int, dismissals);
        QFETCH(bool, gone);
        int synced = 0;
        int dismissed = 0;
        // onSync sees the prompt still up: it runs before the prompt closes.
        bool promptUpDuringSync = false;
        // The lambdas hold references to local counters, which is fine as long as the prompt is
        // acted on within this function.
        QPointer<SyncDataActionSnackBar> prompt = showSyncDataActionSnackBar(
            &m_window,
            [&] {
                ++synced;
                promptUpDuringSync = SyncDataActionSnackBar::current(&m_window) != nullptr;
            },
            [&] { ++dismissed; });
        QVERIFY(prompt);
        // Noted before the drag, to check that a drag which does not close the prompt lets it
        // return to the same place.
        const QPoint restingPlace = prompt->pos();
        // The drags start on the heading, a child of the prompt, so the gesture has to work from a
        // label too and not just from bare ground.
        QWidget* heading = prompt->findChild<QLabel*>(QStringLiteral("syncPromptHeading"));
        if (how == u"sync") {
            QTest::mouseClick(prompt->syncButton(), Qt::LeftButton);
        } else if (how == u"dismiss") {
            QTest::mouseClick(prompt->dismissButton(), Qt::LeftButton);
        } else if (how == u"close") {
            QTest::mouseClick(prompt->closeButton(), Qt::LeftButton);
        } else if (how == u"escape") {
            // Sent to a button inside the prompt: Escape must close it whichever control has the
            // focus.
            QTest::keyClick(prompt->dismissButton(), Qt::Key_Escape);
        } else if (how == u"space") {
            // Focus may arrive after the prompt is shown, so it is waited for; the key then goes
            // to whatever widget really holds it.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(prompt->syncButton()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        } else if (how == u"swipe") {
            // Goes 20 pixels past the closing distance; the next case stops at half of it, and the
            // last drags 80 pixels upwards.
            dragDown(heading, SyncDataActionSnackBar::kSwipeDistance + 20);
        } else if (how == u"nudge") {
            dragDown(heading, SyncDataActionSnackBar::kSwipeDistance / 2);
        } else {
            dragDown(heading, -80);
        }
        QCOMPARE(synced, syncs);
        QCOMPARE(dismissed, dismissals);
        if (syncs > 0) {
            QVERIFY(promptUpDuringSync);
        }
        // Read without waiting: the prompt must stop being the current one as soon as it closes,
        // even if its deletion comes later.
        QCOMPARE(SyncDataActionSnackBar::current(&m_window) == nullptr, gone);
        if (gone) {
            QTRY_VERIFY(prompt.isNull());
        } else {
            // Back where it was.
            QCOMPARE(prompt->pos(), restingPlace);
        }
    }

    void keyboardReachesEveryControl() {
        QPointer<SyncDataActionSnackBar> prompt = showSyncDataActionSnackBar(&m_window, {}, {});
        // The primary action takes the focus; Tab goes on to the close icon, back-tab to "Dismiss".
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(prompt->syncButton()));
        // Tab follows the focus order and not the order on screen: from "Sync" it goes on to the
        // close icon.
        QTest::keyClick(prompt->syncButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(prompt->closeButton()));
        // Back to the start first, as the Tab above moved the focus to the close icon.
        prompt->syncButton()->setFocus();
        QTest::keyClick(prompt->syncButton(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(prompt->dismissButton()));
    }

    void keepsClearOfAMessageBar() {
        QPointer<SyncDataActionSnackBar> prompt = showSyncDataActionSnackBar(&m_window, {}, {});
        const SnackBar* bar = showSimpleSnackBar(&m_window, QStringLiteral("No Internet Connection"));
        QVERIFY(bar);
        // Worked out anew on each call, because the panel moves while QTRY_VERIFY polls it.
        const auto panelRect = [&] {
            return QRect(prompt->panel()->mapTo(&m_window, QPoint(0, 0)), prompt->panel()->size());
        };
        QTRY_VERIFY(panelRect().bottom() < bar->geometry().top());
        // Once the bar has gone, the prompt goes back down.
        delete bar;
        // The same lower bound as for a prompt alone in the window, so it has to return and not
        // stay raised.
        QTRY_VERIFY(panelRect().bottom() > m_window.height() - 60);
    }

private:
    // Lives as long as the test object, which is why cleanup() has to remove the leftovers of each
    // test by hand.
    QWidget m_window;
};

QTEST_MAIN(TestSyncDataActionSnackBar)
#include "tst_sync_data_action_snack_bar.moc"
