#include "Controllers/MainController.h"
#include "Layouts/AboutLayout.h"
#include "Layouts/DiagnoseLayout.h"
#include "Layouts/HistoryLayout.h"
#include "Layouts/HomeLayout.h"
#include "Utils/RepeatingAnimation.h"
#include "Utils/controller_bindings.h"
#include "Utils/internet_connectivity_checker.h"
#include "controls/MenuItem.h"
#include "services/AIServiceHost.h"
#include "services/LocalDbServices.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

MainController& controller() {
    return ControllerBindings::instance().mainController();
}

// The home screen as the route builds it, shown, with its first load of the scans done.
std::unique_ptr<HomeLayout> shownHome() {
    auto home = std::make_unique<HomeLayout>();
    home->resize(1280, 720);
    home->show();
    if (!QTest::qWaitFor([&] { return home->showing() == HomeLayout::Showing::Frame; }, 20000)) {
        return nullptr;
    }
    return home;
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

} // namespace

class TestHomeLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // A fresh store for every run: nothing has opened it yet.
        QDir(LocalDbServices::dataDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(LocalDbServices::dataDirectory()));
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
};

QTEST_MAIN(TestHomeLayout)
#include "tst_home_layout.moc"
