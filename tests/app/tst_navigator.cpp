#include "app/Navigator.h"
#include "app/RouteStack.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QTest>

namespace {
const QStringList routeNames{QStringLiteral("/AUTH_LAYOUT"), QStringLiteral("/HOME_PAGE"),
                             QStringLiteral("/SETUP_LAYOUT")};
}

class TestNavigator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void namesMatchByPathSegment_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("route");
        QTest::newRow("no leading slash") << QStringLiteral("HOME_PAGE") << QStringLiteral("/HOME_PAGE");
        QTest::newRow("with slash") << QStringLiteral("/AUTH_LAYOUT") << QStringLiteral("/AUTH_LAYOUT");
        QTest::newRow("setup") << QStringLiteral("SETUP_LAYOUT") << QStringLiteral("/SETUP_LAYOUT");
        QTest::newRow("part of a name") << QStringLiteral("HOME") << QString();
        QTest::newRow("extra segment") << QStringLiteral("HOME_PAGE/x") << QString();
        QTest::newRow("other case") << QStringLiteral("home_page") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void namesMatchByPathSegment() {
        QFETCH(QString, name);
        QFETCH(QString, route);
        const RouteStack routes(routeNames);
        QCOMPARE(routes.resolve(name).value_or(QString()), route);
    }

    void replacingRemovesTheDialogAndKeepsThePageBeneath() {
        RouteStack routes(routeNames);
        QVERIFY(routes.replaceTop(QStringLiteral("HOME_PAGE")));
        const RouteStack::Entry home = *routes.top();
        const RouteStack::Entry dialog = routes.pushDialog();
        const auto replaced = routes.replaceTop(QStringLiteral("AUTH_LAYOUT"));
        QVERIFY(replaced && replaced->removed);
        QCOMPARE(*replaced->removed, dialog);
        QCOMPARE(routes.entries().size(), 2);
        QCOMPARE(routes.entries().first(), home);
        QCOMPARE(routes.top()->name, QStringLiteral("/AUTH_LAYOUT"));

        // Without a dialog the current page itself is replaced.
        const auto again = routes.replaceTop(QStringLiteral("HOME_PAGE"));
        QCOMPARE(again->removed->name, QStringLiteral("/AUTH_LAYOUT"));
        QCOMPARE(routes.entries().size(), 2);
        QVERIFY(!routes.replaceTop(QStringLiteral("NOWHERE")));
        QCOMPARE(routes.entries().size(), 2);
    }

    void everyEntryBuildsANewScreenAndFadesItIn() {
        int homeBuilds = 0;
        Navigator navigator({GetPage{QStringLiteral("/HOME_PAGE"),
                                     [&] {
                                         ++homeBuilds;
                                         return new QWidget();
                                     }},
                             GetPage{QStringLiteral("/AUTH_LAYOUT"), [] {
                                         return new QWidget();
                                     }}});
        navigator.resize(400, 300);
        navigator.show();
        QVERIFY(navigator.offNamed(QStringLiteral("HOME_PAGE")));
        QPointer<QWidget> firstHome = navigator.currentPage();
        QCOMPARE(navigator.currentRoute(), QStringLiteral("/HOME_PAGE"));
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(firstHome->graphicsEffect());
        QVERIFY(effect != nullptr);
        QVERIFY(effect->opacity() < 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(firstHome->graphicsEffect() == nullptr, 10000);

        QVERIFY(navigator.offNamed(QStringLiteral("HOME_PAGE")));
        QCOMPARE(homeBuilds, 2);
        QVERIFY(navigator.currentPage() != firstHome);
        QTRY_VERIFY(firstHome.isNull()); // the replaced screen goes away
        QVERIFY(!navigator.offNamed(QStringLiteral("MISSING")));
        QCOMPARE(navigator.currentRoute(), QStringLiteral("/HOME_PAGE"));
    }

    void signOutFromADialogKeepsTheHomeScreenBeneath() {
        Navigator navigator({GetPage{QStringLiteral("/HOME_PAGE"),
                                     [] {
                                         return new QWidget();
                                     }},
                             GetPage{QStringLiteral("/AUTH_LAYOUT"), [] {
                                         return new QWidget();
                                     }}});
        navigator.show();
        navigator.offNamed(QStringLiteral("HOME_PAGE"));
        QPointer<QWidget> home = navigator.currentPage();
        QPointer<QDialog> dialog = new QDialog(&navigator);
        navigator.showDialog(dialog);
        QVERIFY(dialog->isVisible());
        navigator.offNamed(QStringLiteral("AUTH_LAYOUT"));
        QTRY_VERIFY(dialog.isNull());
        QCoreApplication::processEvents();
        QVERIFY(!home.isNull());
        QCOMPARE(navigator.currentRoute(), QStringLiteral("/AUTH_LAYOUT"));
        QCOMPARE(navigator.routes().entries().size(), 2);
        QCOMPARE(navigator.routes().entries().first().name, QStringLiteral("/HOME_PAGE"));
    }

    void aClosedDialogLeavesTheStack() {
        Navigator navigator({GetPage{QStringLiteral("/HOME_PAGE"), [] {
                                         return new QWidget();
                                     }}});
        navigator.offNamed(QStringLiteral("HOME_PAGE"));
        auto* dialog = new QDialog(&navigator);
        navigator.showDialog(dialog);
        QCOMPARE(navigator.routes().entries().size(), 2);
        dialog->reject();
        QCOMPARE(navigator.routes().entries().size(), 1);
        QCOMPARE(navigator.routes().top()->kind, RouteStack::Kind::Page);
    }
};

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
