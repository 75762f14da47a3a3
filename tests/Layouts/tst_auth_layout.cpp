// The sign-in screen in the running shell, against the real emulators: a start without a stored user,
// registration, sign-in and the hand-over to the home screen, sign-out and its dialog.

#include "Controllers/MainController.h"
#include "Controllers/SetupDone.h"
#include "Layouts/AuthLayout.h"
#include "Layouts/HomeLayout.h"
#include "Pages/Auth/LoginPage.h"
#include "Pages/Auth/RegisterAccount.h"
#include "Pages/tst_history_layout_support.h"
#include "Utils/controller_bindings.h"
#include "app/MyApp.h"
#include "app/Navigator.h"
#include "controls/LogoutDialog.h"
#include "controls/input_fields.h"
#include "controls/snackbars.h"
#include "peers/CloudEmulators.h"
#include "services/AccountFlows.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirestoreClient.h"
#include "services/LocalDbServices.h"
#include "support/Await.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using support::await;

namespace {

// The registration form, the accepted sign-in and the users saved straight into the local store
// all use this one value.
const QString password = QStringLiteral("cashew-grove-2291");

// Gives null both when the top route is not an AuthLayout and when that layout shows another page.
// The null result therefore tells which page is showing, and a caller that uses it unchecked must
// have waited with onRoute() first.
template <typename Page> Page* currentAuthPage(MyApp& app) {
    auto* layout = qobject_cast<AuthLayout*>(app.navigator()->currentPage());
    return layout != nullptr ? qobject_cast<Page*>(layout->currentPage()) : nullptr;
}

// Runs the event loop until the route matches or 30 seconds pass. It returns the outcome instead
// of asserting, so the caller can still tidy up before its own QVERIFY.
bool onRoute(MyApp& app, const QString& route) {
    return QTest::qWaitFor([&] { return app.navigator()->currentRoute() == route; }, 30'000);
}

// Serves accepted and refused sign-ins alike: it waits only for loginFinished and leaves the
// outcome to the caller. A failing QVERIFY in here leaves just this helper, so the calling test
// runs on to its own checks. wait() counts only signals emitted after it starts, so the login has
// to finish through the event loop and not inside the click.
void signIn(LoginPage* login, const QString& email, const QString& typed) {
    login->emailField()->setText(email);
    login->passwordField()->setText(typed);
    QSignalSpy finished(login, &LoginPage::loginFinished);
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    QVERIFY(finished.wait(30'000));
}

} // namespace

// Both emulators are started once and shared by all the tests, so init() empties them before each
// one. Each test then builds its own MyApp, after the local store holds what that start should
// find: no user leads to the sign-in screen, a saved user leads to the home screen.
class AuthLayoutTest : public QObject {
    Q_OBJECT

    cloud_peers::AuthEmulator m_auth;
    cloud_peers::FirestoreEmulator m_firestore;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_auth.start(), qPrintable(m_auth.failure()));
        QVERIFY2(m_firestore.start(), qPrintable(m_firestore.failure()));
        // The hosts are taken from the running emulators, so this comes after both starts. It also
        // comes before the settings are loaded and the clients are set up, so that both happen
        // with the emulator addresses in place.
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", m_auth.host().toUtf8());
        qputenv("FIRESTORE_EMULATOR_HOST", m_firestore.host().toUtf8());
        const FirebaseSettings settings = FirebaseSettings::load();
        FirebaseAuthClient::initialize(settings, std::make_shared<InMemoryTokenStore>());
        // Takes the auth client's instance, so FirebaseAuthClient::initialize() has to run first.
        FirestoreClient::initialize(settings, FirebaseAuthClient::instance());
    }

    void init() {
        m_auth.reset();
        m_firestore.reset();
        // A test that stops at a failed check while deletes are refused never reaches its own call
        // to allow them again. This has to come before the local account is forgotten, since that
        // step needs its deletes to work.
        history_test::refuseDeletes(QStringLiteral("History"), false);
        await(account_flows::forgetLocalAccount());
        // Past the first-run setup, which would otherwise take the sign-in screen's place.
        setup_done::record();
    }

    void aStartWithoutAStoredUserOpensSignIn() {
        // As the run script starts it, with the folder that keeps the local cloud's data.
        qputenv("VERDALIS_LOCAL_CLOUD_DIR", "/srv/build/local-cloud");
        MyApp app;
        app.resize(1280, 720);
        app.show();
        const bool onSignIn = onRoute(app, QStringLiteral("/AUTH_LAYOUT"));
        // The wait's result is kept in a bool so that the variable is removed before QVERIFY can
        // leave the function. Otherwise a failure here would pass the folder on to the later
        // tests.
        qunsetenv("VERDALIS_LOCAL_CLOUD_DIR");
        QVERIFY(onSignIn);
        auto* layout = qobject_cast<AuthLayout*>(app.navigator()->currentPage());
        QVERIFY(layout);
        QVERIFY(currentAuthPage<LoginPage>(app));
        // The emulators stand in for the cloud, and the screen says so in one line.
        QVERIFY(layout->localServicesNotice()->isVisible());
        QCOMPARE(
            layout->localServicesNotice()->text(),
            QStringLiteral("Local test services: accounts and cloud documents stay on this machine, kept in "
                           "/srv/build/local-cloud between runs; remove that folder to start afresh"));
        // Without a folder the sentence ends after "this machine": the part about where the data
        // is kept and how to start afresh is left out.
        QCOMPARE(AuthLayout::localServicesNoticeText(QString()),
                 QStringLiteral("Local test services: accounts and cloud documents stay on this machine"));
    }

    // One account goes through the whole cycle, and each step builds on the one before: the second
    // registration needs the first to have taken the address, and the sign-in needs the account it
    // made. The page pointers are kept and used again as the links switch between the two pages.
    void registerSignInAndSignOut() {
        MyApp app;
        app.resize(1280, 720);
        app.show();
        QVERIFY(onRoute(app, QStringLiteral("/AUTH_LAYOUT")));
        QTest::mouseClick(currentAuthPage<LoginPage>(app)->signupLink(), Qt::LeftButton);
        auto* registration = currentAuthPage<RegisterAccount>(app);
        QVERIFY(registration);

        registration->nameField()->setText(QStringLiteral("Ama Mensah"));
        registration->emailField()->setText(QStringLiteral("ama@example.com"));
        registration->passwordField()->setText(password);
        registration->confirmPasswordField()->setText(password);
        registration->agreedField()->checkBox()->setChecked(true);
        // This spy covers both attempts. The first is read with first() and the second with
        // last(); the signal's first argument tells whether the registration succeeded.
        QSignalSpy registered(registration, &RegisterAccount::registrationFinished);
        QTest::mouseClick(registration->signupButton(), Qt::LeftButton);
        QVERIFY(registered.wait(30'000));
        QCOMPARE(registered.first().first().toBool(), true);
        QCOMPARE(SnackBar::current(&app)->message(), QStringLiteral("Registeration successful"));
        QCOMPARE(SnackBar::current(&app)->backgroundColor(), SnackBarColors::green);
        auto* login = currentAuthPage<LoginPage>(app);
        QVERIFY2(login, "registration leads back to the sign-in page");
        // Registering alone stores no local user; the record appears only after the sign-in
        // further down.
        QVERIFY(await(LocalDbServices().getUsers()).isEmpty());

        // The same address a second time.
        QTest::mouseClick(login->signupLink(), Qt::LeftButton);
        // Has to be announced before the click that causes it, and the text must match exactly,
        // odd spelling included. The test also fails if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg, "Ërror");
        // Nothing is typed again: the page still holds the name, address, passwords and ticked box
        // of the first attempt, so the address already being taken is what differs.
        QTest::mouseClick(registration->signupButton(), Qt::LeftButton);
        QVERIFY(registered.wait(30'000));
        QCOMPARE(registered.last().first().toBool(), false);
        QCOMPARE(SnackBar::current(&app)->message(), QStringLiteral("Error registering"));
        QCOMPARE(SnackBar::current(&app)->backgroundColor(), SnackBarColors::red);
        QTest::mouseClick(registration->signinLink(), Qt::LeftButton);

        signIn(login, QStringLiteral("ama@example.com"), QStringLiteral("wrong-password"));
        QCOMPARE(SnackBar::current(&app)->message(), QStringLiteral("Error signing in"));
        QCOMPARE(SnackBar::current(&app)->detail(), QStringLiteral("Wrong e-mail or password"));
        QVERIFY(SnackBar::current(&app)->findChild<QLabel*>(QStringLiteral("snackBarDetail"))->isVisible());
        // QPixmap::save() does not create missing folders, so the folder is made first.
        QDir().mkpath(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots"));
        QVERIFY(app.grab().save(QStringLiteral(VERDALIS_BINARY_DIR "/screenshots/signin_failure.png")));
        QCOMPARE(SnackBar::current(&app)->backgroundColor(), SnackBarColors::red);
        QCOMPARE(app.navigator()->currentRoute(), QStringLiteral("/AUTH_LAYOUT"));
        QVERIFY(await(LocalDbServices().getUsers()).isEmpty());

        // Only the address is kept, to show after the sign-in that the same controller object is
        // still registered.
        MainController* before = &ControllerBindings::instance().mainController();
        signIn(login, QStringLiteral("ama@example.com"), password);
        QVERIFY(onRoute(app, QStringLiteral("/HOME_PAGE")));
        QCOMPARE(SnackBar::current(&app)->message(), QStringLiteral("Login successful"));
        // A controller was registered already: it stays, now signed in.
        QCOMPARE(&ControllerBindings::instance().mainController(), before);
        QVERIFY(before->isFirestoreAuthenticated());
        auto* home = qobject_cast<HomeLayout*>(app.navigator()->currentPage());
        QVERIFY(home);
        // The route changes before the name is sure to be loaded, so the text is polled instead of
        // compared once.
        QTRY_COMPARE_WITH_TIMEOUT(home->userNameText(), QStringLiteral("Ama Mensah"), 30'000);
        // The whole name shows on the user button.
        auto* nameLabel = home->findChild<QLabel*>(QStringLiteral("userName"));
        // Compares the label's width with the width its text needs in its own font. It is retried
        // because the layout may settle only after the new text is set.
        QTRY_VERIFY(nameLabel->width() >= nameLabel->fontMetrics().horizontalAdvance(nameLabel->text()));
        const QList<User> users = await(LocalDbServices().getUsers());
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.first().name, QStringLiteral("Ama Mensah"));

        // Sign-out from the user button; an unsynced scan is counted in the dialog.
        await(LocalDbServices().saveScan(History(QStringLiteral("North block"), 1, 1, 0, 0)));
        QTest::mouseClick(home->findChild<QPushButton*>(QStringLiteral("userButton")), Qt::LeftButton);
        LogoutDialog* dialog = nullptr;
        // The predicate stores what it finds, so the wait ends with dialog already pointing at the
        // open dialog.
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = app.window()->findChild<LogoutDialog*>()) != nullptr; }, 5'000));
        QCOMPARE(
            dialog->text(),
            QStringLiteral("Logging out will clear all your history. Are you sure \nyou want to logout?"));
        QTRY_COMPARE(dialog->unsyncedText(), QStringLiteral("1 unsynced scan will be lost."));
        QTest::mouseClick(dialog->logoutButton(), Qt::LeftButton);
        QVERIFY(onRoute(app, QStringLiteral("/AUTH_LAYOUT")));
        QVERIFY(await(LocalDbServices().getUsers()).isEmpty());
        QVERIFY(await(LocalDbServices().getAllHistory()).isEmpty());
        // The home screen stays beneath the sign-in screen.
        const QList<RouteStack::Entry> routes = app.navigator()->routes().entries();
        // The entries run from the bottom of the stack to the top: /HOME_PAGE comes first, while
        // the current route is /AUTH_LAYOUT.
        QCOMPARE(routes.size(), 2);
        QCOMPARE(routes.first().name, QStringLiteral("/HOME_PAGE"));
    }

    void cancelKeepsEverything() {
        // Saved before MyApp is built, so the app opens on the home screen with no sign-in. The
        // record has no id yet, hence the nullopt.
        await(LocalDbServices().saveUser(User{std::nullopt, QStringLiteral("Yaw"),
                                              QStringLiteral("yaw@example.com"), password,
                                              QStringLiteral("d")}));
        MyApp app;
        app.show();
        QVERIFY(onRoute(app, QStringLiteral("/HOME_PAGE")));
        auto* home = qobject_cast<HomeLayout*>(app.navigator()->currentPage());
        QTRY_COMPARE_WITH_TIMEOUT(home->userNameText(), QStringLiteral("Yaw"), 30'000);
        QTest::mouseClick(home->findChild<QPushButton*>(QStringLiteral("userButton")), Qt::LeftButton);
        LogoutDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = app.window()->findChild<LogoutDialog*>()) != nullptr; }, 5'000));
        // Waits for a count of 0, which differs from an optional that holds no count yet. Only
        // then does the empty text below mean that there is nothing to lose.
        QTRY_COMPARE(dialog->unsyncedCount(), std::optional<qsizetype>(0));
        QCOMPARE(dialog->unsyncedText(), QString());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // Cancelling must remove the dialog from the window's children, not just hide it. That can
        // take a turn of the event loop, so it is polled.
        QTRY_VERIFY(app.window()->findChild<LogoutDialog*>() == nullptr);
        QCOMPARE(app.navigator()->currentRoute(), QStringLiteral("/HOME_PAGE"));
        QCOMPARE(await(LocalDbServices().getUsers()).size(), 1);
    }

    void aFailedDeletionStopsSignOutWithTheDialogOpen() {
        await(LocalDbServices().saveUser(User{std::nullopt, QStringLiteral("Yaw"),
                                              QStringLiteral("yaw@example.com"), password,
                                              QStringLiteral("d")}));
        const History scan = history_test::storeScan(QStringLiteral("East block"), 1, 0, 0);
        // The image belongs to the scan through its id, which the last check uses to look it up
        // again.
        history_test::storeImage(scan, {});
        MyApp app;
        app.show();
        QVERIFY(onRoute(app, QStringLiteral("/HOME_PAGE")));
        auto* home = qobject_cast<HomeLayout*>(app.navigator()->currentPage());
        QTRY_COMPARE_WITH_TIMEOUT(home->userNameText(), QStringLiteral("Yaw"), 30'000);
        QTest::mouseClick(home->findChild<QPushButton*>(QStringLiteral("userButton")), Qt::LeftButton);
        LogoutDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (dialog = app.window()->findChild<LogoutDialog*>()) != nullptr; }, 5'000));

        // The scans cannot be deleted: the users are gone, the scans and images stay, nothing moves on.
        history_test::refuseDeletes(QStringLiteral("History"), true);
        QSignalSpy finished(dialog, &LogoutDialog::logoutFinished);
        QTest::mouseClick(dialog->logoutButton(), Qt::LeftButton);
        QVERIFY(finished.wait(10'000));
        // Lifted as soon as the sign-out has ended, before the checks, so that a failing check
        // does not leave the refusal on.
        history_test::refuseDeletes(QStringLiteral("History"), false);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(dialog->isVisible());
        QCOMPARE(app.navigator()->currentRoute(), QStringLiteral("/HOME_PAGE"));
        QVERIFY(await(LocalDbServices().getUsers()).isEmpty());
        QCOMPARE(await(LocalDbServices().getAllHistory()).size(), 1);
        QCOMPARE(await(LocalDbServices().getImagesForHistory(*scan.id)).size(), 1);
        // The failed sign-out left the dialog open, so the test closes it itself before the app
        // goes out of scope.
        dialog->reject();
    }

    void cleanupTestCase() {
        m_auth.stop();
        m_firestore.stop();
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output is included below it.
QTEST_MAIN(AuthLayoutTest)
#include "tst_auth_layout.moc"
