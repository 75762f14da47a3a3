// The sign-in and registration forms: labels, validators in their order, and when they run.

#include "Controllers/AuthController.h"
#include "Pages/Auth/LoginPage.h"
#include "Pages/Auth/RegisterAccount.h"
#include "Utils/controller_bindings.h"
#include "controls/input_fields.h"
#include "controls/snackbars.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// Every case builds its own pages, so no typed text carries over from one case to the next. The
// page index is different: it belongs to the controller reached through
// ControllerBindings::instance(), which outlives a case.
class AuthPagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row names a form, a field on it, the text to put in and the exact message expected. An
    // empty message means the field accepts the text.
    void fieldsShowTheirFirstFailingMessage_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString login = QStringLiteral("login");
        const QString reg = QStringLiteral("registration");
        QTest::newRow("sign-in email empty")
            << login << QStringLiteral("email") << QString() << QStringLiteral("Email is required");
        // Blanks count as no input, and the required check has to come before the format check, or
        // three spaces would read as a malformed address.
        QTest::newRow("sign-in email blanks") << login << QStringLiteral("email") << QStringLiteral("   ")
                                              << QStringLiteral("Email is required");
        QTest::newRow("sign-in email malformed")
            << login << QStringLiteral("email") << QStringLiteral("ama@orchard")
            << QStringLiteral("Enter valid email");
        // Capitals are accepted both before and after the @, so the format check must not depend
        // on case.
        QTest::newRow("sign-in email in capitals")
            << login << QStringLiteral("email") << QStringLiteral("Ama.Mensah@Example.COM") << QString();
        QTest::newRow("sign-in password blanks only")
            << login << QStringLiteral("password") << QStringLiteral("    ")
            << QStringLiteral("Password is required");
        // Sign-in asks only for something that is not blank. The minimum of four characters
        // belongs to the registration form.
        QTest::newRow("sign-in password short is fine")
            << login << QStringLiteral("password") << QStringLiteral("a") << QString();
        QTest::newRow("name blanks") << reg << QStringLiteral("name") << QStringLiteral(" ")
                                     << QStringLiteral("Name is required");
        // Four characters is the smallest length accepted; with the next row, which has three, it
        // pins the limit from both sides.
        QTest::newRow("registration password of 4")
            << reg << QStringLiteral("password") << QStringLiteral("abcd") << QString();
        // The trailing space is part of the message, and QCOMPARE matches the whole string.
        QTest::newRow("registration password of 3")
            << reg << QStringLiteral("password") << QStringLiteral("abc")
            << QStringLiteral("Minimum of four(4) characters ");
        // An empty password is also shorter than four characters, so this row fails if the length
        // check runs before the required one.
        QTest::newRow("registration password empty")
            << reg << QStringLiteral("password") << QString() << QStringLiteral("Password is required");
        // The password is empty here too, so the two fields match: the message has to come from
        // the required check, not from the comparison.
        QTest::newRow("confirmation empty") << reg << QStringLiteral("confirmPassword") << QString()
                                            << QStringLiteral("Confirm password is required");
    }

    void fieldsShowTheirFirstFailingMessage() {
        QFETCH(QString, page);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        LoginPage login;
        RegisterAccount registration;
        // The two pages are different classes, so one pointer is cast to QWidget* to give the
        // conditional a common type.
        QWidget* form = page == QStringLiteral("login") ? static_cast<QWidget*>(&login) : &registration;
        // The object name is the field column plus "Field", so "email" finds emailField. A name
        // that matches nothing gives null, which the next check catches before it is used.
        auto* input = form->findChild<FormField*>(field + QStringLiteral("Field"));
        QVERIFY(input);
        input->setText(text);
        // Called directly because setting text in a field that was never checked brings up no
        // message by itself.
        input->validate();
        QCOMPARE(input->errorText(), message);
    }

    void labelsReadWithOneCapital() {
        RegisterAccount registration;
        QCOMPARE(registration.passwordField()->labelText(), QStringLiteral("Enter password"));
        QCOMPARE(registration.confirmPasswordField()->labelText(), QStringLiteral("Re-enter password"));
        QCOMPARE(registration.passwordField()->input()->echoMode(), QLineEdit::Password);
        QCOMPARE(registration.nameField()->input()->placeholderText(), QStringLiteral("Input full name"));
    }

    // The confirmation must read the password at each validate() call. A copy taken when the
    // confirmation was typed would still match after the password changed.
    void confirmationIsComparedWithThePasswordWhenValidated() {
        RegisterAccount registration;
        registration.passwordField()->setText(QStringLiteral("abcd"));
        registration.confirmPasswordField()->setText(QStringLiteral("abcd"));
        QVERIFY(registration.confirmPasswordField()->validate());
        // The password changes after the confirmation was typed.
        registration.passwordField()->setText(QStringLiteral("abcde"));
        // Now "abcd" is compared with "abcde", though the confirmation itself was not touched.
        QVERIFY(!registration.confirmPasswordField()->validate());
        QCOMPARE(registration.confirmPasswordField()->errorText(), QStringLiteral("Password did not match"));
    }

    void termsBoxChecksItselfOnEveryChange() {
        QWidget window;
        // The window is the parent and deletes the page, so the page is created with new and never
        // deleted here.
        auto* registration = new RegisterAccount(&window);
        window.show();
        // All four text fields get valid values, which leaves the terms box as the only thing that
        // can make validateForm() fail.
        registration->nameField()->setText(QStringLiteral("Ama"));
        registration->emailField()->setText(QStringLiteral("ama@example.com"));
        registration->passwordField()->setText(QStringLiteral("abcd"));
        registration->confirmPasswordField()->setText(QStringLiteral("abcd"));
        QCheckBox* box = registration->agreedField()->checkBox();
        // A box nobody has touched is unticked but shows no message; the message comes only after
        // it has been ticked and unticked.
        QCOMPARE(registration->agreedField()->errorText(), QString());
        box->setChecked(true);
        QCOMPARE(registration->agreedField()->errorText(), QString());
        box->setChecked(false);
        QCOMPARE(registration->agreedField()->errorText(),
                 QStringLiteral("You must check this field to continue"));
        // Pressing Signup with the box unticked goes nowhere: no progress, no message.
        QVERIFY(!registration->validateForm());
        QTest::mouseClick(registration->signupButton(), Qt::LeftButton);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(SnackBar::current(&window) == nullptr);
    }

    void invalidSignInFormStartsNothing() {
        QWidget window;
        auto* login = new LoginPage(&window);
        window.show();
        login->emailField()->setText(QStringLiteral("ama@example.com"));
        // Only the password is wrong, so the click must mark that field and leave the email
        // without a message.
        login->passwordField()->setText(QStringLiteral("  "));
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        QCOMPARE(login->passwordField()->errorText(), QStringLiteral("Password is required"));
        QCOMPARE(login->emailField()->errorText(), QString());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(SnackBar::current(&window) == nullptr);
    }

    // The form keeps its layout as messages come and go, and a message goes once its field is right.
    void registrationKeepsItsLayoutAndClearsFixedFields() {
        QWidget window;
        auto* registration = new RegisterAccount(&window);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(registration);
        window.resize(520, 600);
        window.show();
        // The button's place is measured only after the window is exposed, when the layout has
        // given the widgets their geometry.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPushButton* signup = registration->signupButton();
        // Measured in window coordinates, so a shift of any parent between the button and the
        // window shows up too.
        const int buttonTop = signup->mapTo(&window, QPoint(0, 0)).y();
        // Pending events run first because a layout change is applied through the event loop.
        // Measured at once, the button could still be at its old place and the check would pass
        // for nothing.
        const auto buttonStays = [&] {
            QCoreApplication::processEvents();
            return signup->mapTo(&window, QPoint(0, 0)).y() == buttonTop;
        };

        QTest::mouseClick(signup, Qt::LeftButton);
        QCOMPARE(registration->nameField()->errorText(), QStringLiteral("Name is required"));
        QCOMPARE(registration->passwordField()->errorText(), QStringLiteral("Password is required"));
        QVERIFY(buttonStays());

        // Typing does the checking again only where a message is on show.
        QTest::keyClicks(registration->nameField()->input(), QStringLiteral("Ama"));
        QCOMPARE(registration->nameField()->errorText(), QString());
        QVERIFY(buttonStays());
        // Two characters replace "Password is required" with the length message; the next two keys
        // are appended and make "abcd", which passes.
        QTest::keyClicks(registration->passwordField()->input(), QStringLiteral("ab"));
        QCOMPARE(registration->passwordField()->errorText(),
                 QStringLiteral("Minimum of four(4) characters "));
        QTest::keyClicks(registration->passwordField()->input(), QStringLiteral("cd"));
        QCOMPARE(registration->passwordField()->errorText(), QString());
        QTest::keyClicks(registration->emailField()->input(), QStringLiteral("ama@"));
        QCOMPARE(registration->emailField()->errorText(), QStringLiteral("Enter valid email"));
        QTest::keyClicks(registration->emailField()->input(), QStringLiteral("example.com"));
        QCOMPARE(registration->emailField()->errorText(), QString());

        // A mismatch goes when the password is changed to match the confirmation.
        registration->confirmPasswordField()->setText(QStringLiteral("abcde"));
        // The password is still "abcd" while the confirmation is "abcde", so this click reports
        // the mismatch.
        QTest::mouseClick(signup, Qt::LeftButton);
        QCOMPARE(registration->confirmPasswordField()->errorText(), QStringLiteral("Password did not match"));
        QVERIFY(buttonStays());
        // The key goes to the password, yet the message to clear is on the confirmation, so a
        // password edit must check the other field again.
        QTest::keyClicks(registration->passwordField()->input(), QStringLiteral("e"));
        QCOMPARE(registration->confirmPasswordField()->errorText(), QString());
        registration->agreedField()->checkBox()->setChecked(true);
        QCOMPARE(registration->agreedField()->errorText(), QString());
        QVERIFY(buttonStays());

        // A field never checked shows nothing while it is typed into.
        LoginPage login;
        // The same text brought up "Enter valid email" above, where a message was already showing.
        QTest::keyClicks(login.emailField()->input(), QStringLiteral("ama@"));
        QCOMPARE(login.emailField()->errorText(), QString());
    }

    // Both pages act on the one shared controller. Going to registration first matters: without it
    // the second check could pass on an index that never moved.
    void linksSwitchThePage() {
        AuthController& controller = ControllerBindings::instance().authController();
        LoginPage login;
        RegisterAccount registration;
        QTest::mouseClick(login.signupLink(), Qt::LeftButton);
        QCOMPARE(controller.pageIndex(), AuthController::kRegistrationPage);
        QTest::mouseClick(registration.signinLink(), Qt::LeftButton);
        QCOMPARE(controller.pageIndex(), AuthController::kSignInPage);
    }
};

QTEST_MAIN(AuthPagesTest)
#include "tst_auth_pages.moc"
