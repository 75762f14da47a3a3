/*
 * Checks the registry that hands the screens their main and auth controllers. A lookup creates a
 * controller when none is held, later lookups return the same object, and a sign-in that brings
 * its own main controller must give way to one already held. Apart from the last test, each builds
 * a local registry, so no state passes between them; the last one uses the shared instance.
 */
#include "Controllers/AuthController.h"
#include "Controllers/MainController.h"
#include "Utils/controller_bindings.h"

#include <QPointer>
#include <QTest>

class TestControllerBindings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachControllerIsCreatedAtItsFirstLookup() {
        ControllerBindings bindings;
        QVERIFY(!bindings.hasMainController());
        QVERIFY(!bindings.hasAuthController());

        // Addresses are compared throughout, since two controllers with equal state would hide a
        // second creation.
        MainController* main = &bindings.mainController();
        QVERIFY(bindings.hasMainController());
        QVERIFY(!bindings.hasAuthController());
        QCOMPARE(&bindings.mainController(), main);

        AuthController* auth = &bindings.authController();
        QCOMPARE(&bindings.authController(), auth);
    }

    void aControllerChangedByOneScreenIsSeenByTheNext() {
        ControllerBindings bindings;
        bindings.mainController().updateSideMenuStackIndex(2);
        bindings.authController().updatePageIndex(1);
        QCOMPARE(bindings.mainController().appState().sideMenuStackIndex, 2);
        QCOMPARE(bindings.authController().pageIndex(), 1);
    }

    void signInKeepsTheRegisteredController() {
        ControllerBindings bindings;
        MainController& registered = bindings.mainController();
        registered.appState().markAIServiceOnline();
        registered.appState().isAIServiceStartFailed = true;
        registered.updateSideMenuStackIndex(1);

        auto fresh = std::make_unique<MainController>();
        // The QPointer must be taken before the move. It turns null when its object is destroyed,
        // which is how the test sees that the refused controller was deleted and not leaked.
        QPointer<MainController> dropped = fresh.get();
        MainController& result = bindings.registerMainControllerIfAbsent(std::move(fresh));
        result.updateFirestoreAuthentication();

        QCOMPARE(&result, &registered);
        QCOMPARE(&bindings.mainController(), &registered);
        QVERIFY(dropped.isNull());
        QVERIFY(registered.isFirestoreAuthenticated());
        QVERIFY(registered.appState().isAIServiceOnline());
        QVERIFY(registered.appState().isAIServiceStartFailed);
        QCOMPARE(registered.appState().sideMenuStackIndex, 1);
    }

    void signInRegistersTheNewControllerWhenNoneIsHeld() {
        ControllerBindings bindings;
        auto fresh = std::make_unique<MainController>();
        // Taken before the move, because fresh is empty afterwards.
        MainController* candidate = fresh.get();
        MainController& result = bindings.registerMainControllerIfAbsent(std::move(fresh));
        QCOMPARE(&result, candidate);
        QCOMPARE(&bindings.mainController(), candidate);
        QCOMPARE(candidate->parent(), &bindings);
    }

    void aControllerDeletedElsewhereIsCreatedAgain() {
        ControllerBindings bindings;
        QPointer<MainController> first = &bindings.mainController();
        // Deletes the controller behind the registry's back, which must then report none instead
        // of returning a dangling reference.
        delete first.data();
        QVERIFY(!bindings.hasMainController());
        MainController& second = bindings.mainController();
        // Looks at state and not at the address, as the allocator may place the new controller
        // where the old one was.
        QVERIFY(!second.appState().isDefaultHomeSet());
        QVERIFY(bindings.hasMainController());
    }

    void theApplicationRegistryIsOneAndOwnedByTheApplication() {
        ControllerBindings& shared = ControllerBindings::instance();
        QCOMPARE(&ControllerBindings::instance(), &shared);
        QCOMPARE(shared.parent(), QCoreApplication::instance());
        QCOMPARE(&shared.mainController(), &ControllerBindings::instance().mainController());
    }
};

QTEST_GUILESS_MAIN(TestControllerBindings)
#include "tst_controller_bindings.moc"
