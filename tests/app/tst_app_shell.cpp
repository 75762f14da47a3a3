#include "Layouts/HomeLayout.h"
#include "Utils/PageInits.h"
#include "app/AppEntry.h"
#include "app/MyApp.h"
#include "app/Navigator.h"

#include <QApplication>
#include <QLocale>
#include <QTest>

class TestAppShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
