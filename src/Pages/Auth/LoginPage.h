#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class FormField;
class QPushButton;

// The sign-in page: "email" and "password", and the Login button that runs handleLogin.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);

    FormField* emailField() const { return m_email; }
    FormField* passwordField() const { return m_password; }
    QPushButton* loginButton() const { return m_login; }
    QPushButton* signupLink() const { return m_signup; }

    // Validates the form, then signs in, stores the user, hands the controllers over and opens the
    // home screen; any failure shows "Error signing in", with its cause on a second line, and stores
    // nothing.
    QCoro::Task<> handleLogin();

protected:
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    // A press of Login has run to its end (ok: signed in).
    void loginFinished(bool ok);

private:
    FormField* m_email;
    FormField* m_password;
    QPushButton* m_login;
    QPushButton* m_signup;
    bool m_busy = false;
};
