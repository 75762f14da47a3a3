#include "Controllers/MainController.h"
#include "Controllers/SetupDone.h"
#include "Layouts/AboutLayout.h"
#include "Layouts/HomeLayout.h"
#include "Pages/tst_history_layout_support.h"
#include "Utils/PageInits.h"
#include "Utils/controller_bindings.h"
#include "app/AppEntry.h"
#include "app/MyApp.h"
#include "app/Navigator.h"

#include <QApplication>
#include <QLocale>
#include <QTest>

class TestAppShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The shell's checks below start where the first-run setup has completed.
    void initTestCase() { setup_done::record(); }

    void routeTableHasTheThreePages() {
        QStringList names;
        for (const GetPage& page : Pages::pageList()) {
            names.append(page.name);
        }
        QCOMPARE(names, (QStringList{QStringLiteral("/AUTH_LAYOUT"), QStringLiteral("/HOME_PAGE"),
                                     QStringLiteral("/SETUP_LAYOUT")}));
    }

    void entryBuildsTheShellOnTheHomeRoute() {
        QWidget host;
        const char* const arguments[] = {"--ignored", nullptr};
        QWidget* view = verdalis_app_create_view(&host, 1, arguments);
        QVERIFY(qobject_cast<MyApp*>(view) != nullptr);
        QCOMPARE(view->parentWidget(), &host);
        auto* shell = static_cast<MyApp*>(view);
        QCOMPARE(shell->navigator()->currentRoute(), QStringLiteral("/HOME_PAGE"));
        QVERIFY(qobject_cast<HomeLayout*>(shell->navigator()->currentPage()) != nullptr);
        QCOMPARE(Navigator::instance(), shell->navigator());

        // Dark whatever the system's mode, English (United States), empty application title.
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 80);
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QVERIFY(shell->windowTitle().isEmpty());
    }

    void windowKeepsItsSizeWhateverThePageShows_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("menuPage");
        QTest::addColumn<int>("historyPage");
        QTest::newRow("Diagnose at 900 x 600") << QSize(900, 600) << 0 << 0;
        QTest::newRow("About at 900 x 600") << QSize(900, 600) << 2 << 0;
        QTest::newRow("details of a long name at 1280 x 720") << QSize(1280, 720) << 1 << 1;
        QTest::newRow("edit page of a long name at 1280 x 720") << QSize(1280, 720) << 1 << 2;
        QTest::newRow("edit page of a long name at 900 x 600") << QSize(900, 600) << 1 << 2;
    }
    void windowKeepsItsSizeWhateverThePageShows() {
        QFETCH(QSize, size);
        QFETCH(int, menuPage);
        QFETCH(int, historyPage);
        history_test::keepMapsOffline();
        history_test::clearStore();
        // Someone signed in before: without a stored user the shell opens the sign-in screen.
        LocalDbServices local;
        history_test::await(local.deleteUsers());
        history_test::await(
            local.saveUser(User{std::nullopt, QStringLiteral("Ama"), QStringLiteral("ama@example.com"),
                                QStringLiteral("stored-password"), QStringLiteral("user-document")}));
        const History scan = history_test::storeScan(
            QStringLiteral("North block after the long rains, rows 4 to 19, east"), 1, 2, 0);
        QVERIFY(scan.scanName.size() >= 50);
        QWidget host;
        QWidget* view = verdalis_app_create_view(&host, 0, nullptr);
        QVERIFY(view);
        host.resize(size);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto* home = qobject_cast<HomeLayout*>(static_cast<MyApp*>(view)->navigator()->currentPage());
        QVERIFY(home);
        QTRY_VERIFY_WITH_TIMEOUT(home->showing() == HomeLayout::Showing::Frame, 20000);

        MainController& controller = ControllerBindings::instance().mainController();
        controller.updateSelectedHistory(scan);
        controller.updateSideMenuStackIndex(menuPage);
        controller.updateHistoryStackIndex(historyPage);
        if (auto* about = qobject_cast<AboutLayout*>(home->currentPage())) {
            QTRY_VERIFY(about->isReady());
        }
        // Let layouts settle and any resize reach the window.
        QTest::qWait(300);
        QCOMPARE(host.size(), size);
        QVERIFY2(
            host.minimumSize().width() <= size.width() && host.minimumSize().height() <= size.height(),
            qPrintable(
                QStringLiteral("%1 x %2").arg(host.minimumSize().width()).arg(host.minimumSize().height())));
        QVERIFY(host.minimumSizeHint().width() <= size.width());
    }

    void entryWithoutHostCreatesNoView() { QCOMPARE(verdalis_app_create_view(nullptr, 0, nullptr), nullptr); }

    void runnerPluginsAreKnown_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("known");
        for (const char* name :
             {"connectivity", "desktop_drop", "object_database", "inference_support", "url_launcher"}) {
            QTest::newRow(name) << QByteArray(name) << true;
        }
        QTest::newRow("unknown") << QByteArrayLiteral("camera") << false;
    }
    void runnerPluginsAreKnown() {
        QFETCH(QByteArray, name);
        QFETCH(bool, known);
        QCOMPARE(verdalis_app_register_plugin(name.constData()), known);
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
