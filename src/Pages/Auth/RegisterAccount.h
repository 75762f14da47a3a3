#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class FormCheckboxField;
class FormField;
class QPushButton;

// The registration page: "name", "email", "password", "confirmPassword" and the terms box, and the
// Signup button. Registration does not sign in: on success the sign-in page shows again.
class RegisterAccount : public QWidget {
    Q_OBJECT
public:
    explicit RegisterAccount(QWidget* parent = nullptr);

    FormField* nameField() const { return m_name; }
    FormField* emailField() const { return m_email; }
    FormField* passwordField() const { return m_password; }
    FormField* confirmPasswordField() const { return m_confirmPassword; }
    FormCheckboxField* agreedField() const { return m_agreed; }
    QPushButton* signupButton() const { return m_signup; }
    QPushButton* signinLink() const { return m_signin; }

    // True when every field passes; each shows its own message.
    bool validateForm();
    QCoro::Task<> handleRegistration();

Q_SIGNALS:
    void registrationFinished(bool ok);

private:
    FormField* m_name;
    FormField* m_email;
    FormField* m_password;
    FormField* m_confirmPassword;
    FormCheckboxField* m_agreed;
    QPushButton* m_signup;
    QPushButton* m_signin;
    bool m_busy = false;
};
