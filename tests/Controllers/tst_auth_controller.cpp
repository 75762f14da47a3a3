/*
 * Checks the notifications of two small controllers: changing the sign-in page index signals once
 * per change, and the setup controller signals once per update. A signal spy attached before the
 * calls does the counting.
 */
#include "Controllers/AuthController.h"
#include "Controllers/SetupController.h"

#include <QSignalSpy>
#include <QTest>

class TestAuthController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pageIndexStartsOnSignInAndNotifiesOnChange() {
        AuthController controller;
        QCOMPARE(controller.pageIndex(), AuthController::kSignInPage);
        QSignalSpy updates(&controller, &AuthController::stateUpdated);
        controller.updatePageIndex(AuthController::kRegistrationPage);
        // Comparing with plain numbers also pins the values of the page constants.
        QCOMPARE(controller.pageIndex(), 1);
        controller.updatePageIndex(AuthController::kSignInPage);
        QCOMPARE(controller.pageIndex(), 0);
        QCOMPARE(updates.count(), 2);
    }

    void setupControllerOnlyNotifies() {
        SetupController controller;
        QSignalSpy updates(&controller, &SetupController::stateUpdated);
        controller.updateState();
        QCOMPARE(updates.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAuthController)
#include "tst_auth_controller.moc"
