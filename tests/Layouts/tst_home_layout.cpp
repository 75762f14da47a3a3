#include "Controllers/MainController.h"
#include "Controllers/SyncController.h"
#include "Layouts/AboutLayout.h"
#include "Layouts/DiagnoseLayout.h"
#include "Layouts/HistoryLayout.h"
#include "Layouts/HomeLayout.h"
#include "Pages/HistoryList.h"
#include "Themes/app_theme.h"
#include "Utils/HistoryListModel.h"
#include "Utils/RepeatingAnimation.h"
#include "Utils/controller_bindings.h"
#include "Utils/internet_connectivity_checker.h"
#include "controls/MenuItem.h"
#include "controls/PopupActionButton.h"
#include "controls/SyncDataActionSnackBar.h"
#include "controls/snackbars.h"
#include "services/AIServiceHost.h"
#include "services/LocalDbServices.h"
#include "support/Await.h"
#include "support/ConnectivityFake.h"
#include "support/Gestures.h"
#include "support/ShownHome.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using Status = ConnectivityBackend::Status;
using support::await;
using support::shownHome;

namespace {

MainController& controller() {
    return ControllerBindings::instance().mainController();
}

QStringList labelsOf(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

QCoro::Task<> saveScans(QList<qint64> conditionCounts) {
    LocalDbServices store;
    for (qint64 count : conditionCounts) {
        History scan(QStringLiteral("Scan with %1").arg(count), count, count, 0, 0);
        co_await store.saveScan(scan);
    }
}

QCoro::Task<> markEveryScanSynced(bool synced) {
    LocalDbServices store;
    const QList<History> scans = co_await store.getAllHistory();
    for (const History& scan : scans) {
        co_await store.updateHistorySynced(scan, synced);
    }
}

int promptsIn(const QWidget& window) {
    int shown = 0;
    for (const auto* prompt : window.findChildren<SyncDataActionSnackBar*>(Qt::FindDirectChildrenOnly)) {
        shown += prompt->isVisible() ? 1 : 0;
    }
    return shown;
}

} // namespace

class TestHomeLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // A fresh store for every run: nothing has opened it yet.
        QDir(LocalDbServices::dataDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(LocalDbServices::dataDirectory()));
        AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark());
        auto monitor = std::make_unique<support::FakeConnectivityBackend>(Status::None);
        m_monitor = monitor.get();
        useConnectivityMonitor(std::move(monitor));
    }

    // Every test starts offline, as the watch remembers it.
    void init() {
        connectivityWatch().listen([](bool) {});
        m_monitor->report(Status::None);
        connectivityWatch().stopListening();
        QVERIFY(!connectivityWatch().lastOnline());
    }

    void emptyStoreShowsZerosAndOpensOnDiagnose() {
        const auto home = shownHome();
        QVERIFY(home);
        QTRY_VERIFY(controller().appState().isDefaultHomeSet());
        QCOMPARE(home->totalDiagnosisText(), QStringLiteral("0"));
        QCOMPARE(home->totalCropStressText(), QStringLiteral("0"));
        QCOMPARE(home->menuItems().size(), 3);
        QStringList labels;
        for (const MenuItem* item : home->menuItems()) {
            labels.append(item->label());
        }
        QCOMPARE(labels, (QStringList{QStringLiteral("Diagnose"), QStringLiteral("History"),
                                      QStringLiteral("About")}));
        QVERIFY(home->menuItems().at(0)->isSelected());
        QVERIFY(!home->menuItems().at(1)->isSelected() && !home->menuItems().at(2)->isSelected());
        QVERIFY(qobject_cast<DiagnoseLayout*>(home->currentPage()) != nullptr);

        // The frame: title, the user button while no user is loaded, the dashboard captions.
        const QStringList texts = labelsOf(*home);
        for (const char* text : {"Verdalis KErnvista", "User", "Logout", "Diagnosis", "Crop Stress"}) {
            QVERIFY2(texts.contains(QString::fromLatin1(text)), text);
        }
        QCOMPARE(home->userNameText(), QStringLiteral("User"));
        QCOMPARE(home->findChild<QWidget*>(QStringLiteral("sideMenu"))->width(), 300);
    }

    void menuTapsSwitchPagesAndResetTheHistoryPage() {
        const auto home = shownHome();
        QVERIFY(home);
        controller().appState().historyStackIndex = 1; // the History page's detail view was open
        QPointer<QWidget> diagnose = home->currentPage();

        QTest::mouseClick(home->menuItems().at(1), Qt::LeftButton);
        QCOMPARE(controller().appState().sideMenuStackIndex, 1);
        QCOMPARE(controller().appState().historyStackIndex, 0);
        QVERIFY(qobject_cast<HistoryLayout*>(home->currentPage()) != nullptr);
        QVERIFY(home->menuItems().at(1)->isSelected() && !home->menuItems().at(0)->isSelected());
        QTRY_VERIFY(diagnose.isNull()); // only the selected page exists

        QTest::mouseClick(home->menuItems().at(2), Qt::LeftButton);
        QVERIFY(qobject_cast<AboutLayout*>(home->currentPage()) != nullptr);
        QVERIFY(home->menuItems().at(2)->isSelected());
        QTest::mouseClick(home->menuItems().at(0), Qt::LeftButton);
        QCOMPARE(controller().appState().sideMenuStackIndex, 0);
        QVERIFY(qobject_cast<DiagnoseLayout*>(home->currentPage()) != nullptr);
    }

    void storedScansFillTheDashboardAndOpenOnHistory() {
        bool saved = false;
        QCoro::connect(saveScans({2, 0, 5}), this, [&] { saved = true; });
        QTRY_VERIFY_WITH_TIMEOUT(saved, 20000);
        // A new shared controller, as after a start: its first load decides the page.
        delete &controller();

        const auto home = shownHome();
        QVERIFY(home);
        QTRY_COMPARE(home->totalDiagnosisText(), QStringLiteral("3"));
        QTRY_COMPARE(home->totalCropStressText(), QStringLiteral("7"));
        QTRY_VERIFY(home->menuItems().at(1)->isSelected());
        QVERIFY(qobject_cast<HistoryLayout*>(home->currentPage()) != nullptr);

        // Later loads refresh the totals but leave the page alone.
        QTest::mouseClick(home->menuItems().at(0), Qt::LeftButton);
        bool more = false;
        QCoro::connect(saveScans({4}), this, [&] { more = true; });
        QTRY_VERIFY_WITH_TIMEOUT(more, 20000);
        QSignalSpy loaded(home.get(), &HomeLayout::scansLoaded);
        home->rebuild();
        // The read may finish inside rebuild() when the store answers at once.
        QVERIFY(!loaded.isEmpty() || loaded.wait(20000));
        QTRY_COMPARE(home->totalDiagnosisText(), QStringLiteral("4"));
        QTRY_COMPARE(home->totalCropStressText(), QStringLiteral("11"));
        QCOMPARE(controller().appState().sideMenuStackIndex, 0);
        QVERIFY(home->menuItems().at(0)->isSelected());
    }

    // A scan stored while the home screen shows counts at once, on any page, without a new read.
    void countersFollowAStoredScan_data() {
        QTest::addColumn<int>("page");
        QTest::newRow("Diagnose") << 0;
        QTest::newRow("History") << 1;
        QTest::newRow("About") << 2;
    }

    void countersFollowAStoredScan() {
        QFETCH(int, page);
        const auto home = shownHome();
        QVERIFY(home);
        QTest::mouseClick(home->menuItems().at(page), Qt::LeftButton);
        QTRY_VERIFY(home->scanHistory()->hasHistory());
        QTest::qWait(50); // the totals of the read land after its frame
        const qint64 scans = home->totalDiagnosisText().toLongLong();
        const qint64 conditions = home->totalCropStressText().toLongLong();
        QSignalSpy loaded(home.get(), &HomeLayout::scansLoaded);
        await(saveScans({3}));
        QTRY_COMPARE(home->totalDiagnosisText(), QString::number(scans + 1));
        QTRY_COMPARE(home->totalCropStressText(), QString::number(conditions + 3));
        QCOMPARE(loaded.count(), 0);
    }

    // The History page lists the scans the home screen read: one read for both.
    void historyPageSharesTheHomeScreensScans() {
        await(saveScans({1}));
        const auto home = shownHome();
        QVERIFY(home);
        QTest::mouseClick(home->menuItems().at(1), Qt::LeftButton);
        auto* history = qobject_cast<HistoryLayout*>(home->currentPage());
        QVERIFY(history != nullptr);
        QCOMPARE(history->historyList()->model(), home->scanHistory());
        QTRY_VERIFY(!history->historyList()->isLoading());
        QTRY_COMPARE(home->totalDiagnosisText().toInt(), history->historyList()->model()->rowCount());
    }

    // Long totals stay apart, each whole within its half of the menu.
    void longFiguresStayApart_data() {
        QTest::addColumn<qint64>("scans");
        QTest::addColumn<qint64>("conditions");
        QTest::newRow("six digits") << qint64(100000) << qint64(549989);
        QTest::newRow("seven and eight digits") << qint64(1000000) << qint64(54998911);
        QTest::newRow("ten digits") << qint64(1234567890) << qint64(9876543210);
        QTest::newRow("short again") << qint64(3) << qint64(7);
    }

    void longFiguresStayApart() {
        QFETCH(qint64, scans);
        QFETCH(qint64, conditions);
        const auto home = shownHome();
        QVERIFY(home);
        controller().appState().totalDiagnosis = scans;
        controller().appState().totalCropStress = conditions;
        controller().updateApplicationState();
        auto* diagnosis = home->findChild<QLabel*>(QStringLiteral("totalDiagnosis"));
        auto* stress = home->findChild<QLabel*>(QStringLiteral("totalCropStress"));
        QVERIFY(diagnosis != nullptr && stress != nullptr);
        QCOMPARE(diagnosis->text(), QString::number(scans));
        QCOMPARE(stress->text(), QString::number(conditions));
        QWidget* menu = home->findChild<QWidget*>(QStringLiteral("sideMenu"));
        const QRect left(diagnosis->mapTo(menu, QPoint(0, 0)), diagnosis->size());
        const QRect right(stress->mapTo(menu, QPoint(0, 0)), stress->size());
        QVERIFY2(left.right() + 8 < right.left(), "the two figures touch");
        for (QLabel* label : {diagnosis, stress}) {
            const int drawn = QFontMetrics(label->font()).horizontalAdvance(label->text());
            QVERIFY2(drawn <= label->contentsRect().width(), qPrintable(label->text()));
            QVERIFY(label->font().pixelSize() >= 12);
        }
        if (conditions < 100) {
            QCOMPARE(stress->font().pixelSize(), 34); // the theme's size where it fits
        }
    }

    void screenGoneBeforeItsLoadFinishesIsLeftAlone() {
        const qint64 before = controller().appState().totalCropStress;
        delete new HomeLayout();
        // The load and the post-frame steps complete without the screen.
        QTest::qWait(200);
        QCOMPARE(controller().appState().totalCropStress, before);
    }

    void backgroundWorkStartsAndStopsWithTheScreen() {
        {
            const auto home = shownHome();
            QVERIFY(home);
            QVERIFY(connectivityWatch().isListening());
            // After the first frame the health poll runs, with the status animation of the form.
            QTRY_VERIFY(home->aiService()->isPolling());
            QVERIFY(controller().appState().hasAiServiceAnimationController());
            QCOMPARE(controller().appState().aiServiceAnimationController().state(),
                     QAbstractAnimation::Running);
        }
        QVERIFY(!connectivityWatch().isListening());
        // The poll's animation went with it.
        QVERIFY(!controller().appState().hasAiServiceAnimationController());
    }

    void rebuildOnSharedStateDoesNotReadTheScansAgain() {
        const auto home = shownHome();
        QVERIFY(home);
        QSignalSpy loaded(home.get(), &HomeLayout::scansLoaded);
        controller().updateApplicationState();
        controller().updateSideMenuStackIndex(2);
        QVERIFY(qobject_cast<AboutLayout*>(home->currentPage()) != nullptr);
        QTest::qWait(50);
        QCOMPARE(loaded.count(), 0);
    }

    // Coming online with an unsynced scan prompts once; a network switch without a gap does not; a
    // swipe hides the prompt but the watch goes on, so the next coming online prompts again.
    void comingOnlineWithUnsyncedScansPromptsOnce() {
        await(saveScans({1}));
        const auto home = shownHome();
        QVERIFY(home);
        QSignalSpy handled(home.get(), &HomeLayout::connectivityChangeHandled);
        m_monitor->report(Status::Wifi);
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        QCOMPARE(handled.takeFirst(), (QVariantList{true, true}));
        QVERIFY(home->isOnline());
        QPointer<SyncDataActionSnackBar> prompt = home->syncPrompt();
        QVERIFY(prompt);
        QCOMPARE(promptsIn(*home), 1);
        // On the Diagnose page it leaves the Scan button and the status lines free.
        controller().updateSideMenuStackIndex(0);
        QVERIFY(qobject_cast<DiagnoseLayout*>(home->currentPage()) != nullptr);
        QTest::qWait(0);
        const QList<QRect> status = home->statusAreas();
        QCOMPARE(status.size(), 3);
        const QRect panel(prompt->panel()->mapTo(home.get(), QPoint(0, 0)), prompt->panel()->size());
        for (const QRect& area : status) {
            QVERIFY2(!area.intersects(panel), "the sync prompt covers the Diagnose page's status");
        }
        QVERIFY(home->rect().contains(panel));
        // For the picture: the History page with its scans behind the prompt.
        controller().updateSideMenuStackIndex(1);
        QTRY_VERIFY(home->currentPage()->findChild<HistoryList*>() != nullptr &&
                    home->currentPage()->findChild<HistoryList*>()->view()->model()->rowCount() > 0);
        QDir().mkpath(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots"));
        QVERIFY(home->grab().save(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/sync_prompt.png")));

        m_monitor->report(Status::Ethernet);
        m_monitor->report(Status::Ethernet);
        QCoreApplication::processEvents();
        QVERIFY(handled.isEmpty());

        support::dragDown(prompt->findChild<QLabel*>(QStringLiteral("syncPromptHeading")),
                          SyncDataActionSnackBar::kSwipeDistance + 30);
        QTRY_VERIFY(prompt.isNull());
        QVERIFY(connectivityWatch().isListening());

        m_monitor->report(Status::None);
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        QCOMPARE(handled.takeFirst(), (QVariantList{false, false}));
        QVERIFY(!home->isOnline());
        m_monitor->report(Status::Wifi);
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        QCOMPARE(handled.takeFirst(), (QVariantList{true, true}));
        QCOMPARE(promptsIn(*home), 1);
    }

    // Acting on the prompt stops the watch: no prompt for the rest of this home screen's life.
    void noPromptAgainAfterActingOnIt_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Dismiss") << QStringLiteral("dismiss");
        QTest::newRow("Sync") << QStringLiteral("sync");
    }
    void noPromptAgainAfterActingOnIt() {
        QFETCH(QString, button);
        await(saveScans({1}));
        const auto home = shownHome();
        QVERIFY(home);
        QSignalSpy handled(home.get(), &HomeLayout::connectivityChangeHandled);
        // What the bar shows when the synchronisation asks for a message: read then, since another
        // message (the AI service's start failing here) may come at any moment after.
        QStringList shown;
        const QMetaObject::Connection watching =
            connect(&SyncController::instance(), &SyncController::messageRequested, home.get(),
                    [&shown, window = home.get()](const SyncMessage&) {
                        const SnackBar* bar = SnackBar::current(window);
                        shown.append(bar ? bar->message() : QString());
                    });
        const auto unwatch = qScopeGuard([watching] { QObject::disconnect(watching); });
        m_monitor->report(Status::Wifi);
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        QPointer<SyncDataActionSnackBar> prompt = home->syncPrompt();
        QVERIFY(prompt);
        QTest::mouseClick(button == u"sync" ? static_cast<QWidget*>(prompt->syncButton())
                                            : static_cast<QWidget*>(prompt->dismissButton()),
                          Qt::LeftButton);
        QTRY_VERIFY(prompt.isNull());
        QVERIFY(!connectivityWatch().isListening());
        if (button == u"sync") {
            // The synchronisation starts from the home screen's action; with no stored user it ends
            // after its first message.
            QTRY_VERIFY(!shown.isEmpty());
            QCOMPARE(shown.first(), QStringLiteral("Syncing data..."));
        }

        handled.clear();
        m_monitor->report(Status::None);
        m_monitor->report(Status::Wifi);
        QCoreApplication::processEvents();
        QVERIFY(handled.isEmpty());
        QCOMPARE(promptsIn(*home), 0);
    }

    void noPromptWhenEveryScanIsSynced() {
        await(saveScans({1}));
        await(markEveryScanSynced(true));
        const auto home = shownHome();
        QVERIFY(home);
        QSignalSpy handled(home.get(), &HomeLayout::connectivityChangeHandled);
        m_monitor->report(Status::Wifi);
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        QCOMPARE(handled.takeFirst(), (QVariantList{true, false}));
        QCOMPARE(promptsIn(*home), 0);
        // Nothing to offer: the screen's online flag is left as it was.
        QVERIFY(!home->isOnline());
        await(markEveryScanSynced(false));
    }

    // A home screen that goes, or that another route covers, takes its prompt along: its "Dismiss" must
    // not stop a later screen's watch, nor offer a sync over the sign-in screen.
    void promptGoesWithItsScreen_data() {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("screen destroyed") << true;
        QTest::newRow("screen covered") << false;
    }
    void promptGoesWithItsScreen() {
        QFETCH(bool, destroyed);
        await(saveScans({1}));
        QWidget window;
        auto* home = new HomeLayout(&window);
        window.resize(1280, 720);
        window.show();
        QSignalSpy handled(home, &HomeLayout::connectivityChangeHandled);
        QTRY_VERIFY(connectivityWatch().isListening());
        m_monitor->report(Status::Wifi);
        QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 20000);
        QPointer<SyncDataActionSnackBar> prompt = home->syncPrompt();
        QVERIFY(prompt);
        QCOMPARE(prompt->parentWidget(), &window);
        if (destroyed) {
            delete home;
        } else {
            home->hide();
        }
        QVERIFY(SyncDataActionSnackBar::current(&window) == nullptr);
        QTRY_VERIFY(prompt.isNull());
    }

private:
    support::FakeConnectivityBackend* m_monitor = nullptr;
};

QTEST_MAIN(TestHomeLayout)
#include "tst_home_layout.moc"
