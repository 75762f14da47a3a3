#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class AuthController;
class LoginPage;
class QLabel;
class QStackedWidget;
class RegisterAccount;

// The sign-in screen: the orchard picture behind the title and a card with the sign-in or the
// registration page, as the AuthController's page index says. Each time it is created it runs the
// first-run setup check, which may replace it with the setup screen at once. Both pages stay alive, so each
// keeps what was typed while the other shows.
class AuthLayout : public QWidget {
    Q_OBJECT
public:
    explicit AuthLayout(QWidget* parent = nullptr);

    LoginPage* loginPage() const { return m_login; }
    RegisterAccount* registerAccount() const { return m_register; }
    QWidget* currentPage() const;
    // The one small line saying that the cloud services are local test services; hidden otherwise.
    QLabel* localServicesNotice() const { return m_notice; }
    // Its text; keptIn is the folder that keeps their data between runs (VERDALIS_LOCAL_CLOUD_DIR,
    // which the run script sets), empty when none does.
    static QString localServicesNoticeText(const QString& keptIn);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<AuthController> m_controller;
    QPixmap m_background;
    LoginPage* m_login;
    RegisterAccount* m_register;
    QStackedWidget* m_pages;
    QLabel* m_notice;
    bool m_shownOnce = false;
};
