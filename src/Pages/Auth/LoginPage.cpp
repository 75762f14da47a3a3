#include "Pages/Auth/LoginPage.h"

#include "Controllers/AuthController.h"
#include "Utils/account_forms.h"
#include "Utils/controller_bindings.h"
#include "app/Navigator.h"
#include "controls/ModalProgress.h"
#include "controls/input_fields.h"
#include "controls/snackbars.h"
#include "services/AccountFlows.h"
#include "services/SignInFailure.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLoginPage, "verdalis.pages.login")

LoginPage::LoginPage(QWidget* parent)
    : QWidget(parent),
      m_email(Components::formField(QStringLiteral("Input email"), QStringLiteral("Email"),
                                    QStringLiteral("email"), AccountForms::email(), false, this)),
      m_password(Components::formField(QStringLiteral("Enter password"), QStringLiteral("Password"),
                                       QStringLiteral("password"), AccountForms::signInPassword(), true,
                                       this)),
      m_login(new QPushButton(QStringLiteral("Login"), this)),
      m_signup(new QPushButton(QStringLiteral("Signup"), this)) {
    setObjectName(QStringLiteral("loginPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 32, 40, 32);
    column->setSpacing(16);
    auto* heading = new QLabel(QStringLiteral("Signin"), this);
    heading->setObjectName(QStringLiteral("authHeading"));
    auto* headingRow = new QHBoxLayout();
    headingRow->addWidget(heading);
    headingRow->addStretch(1);
    m_signup->setObjectName(QStringLiteral("authLink"));
    m_signup->setCursor(Qt::PointingHandCursor);
    headingRow->addWidget(m_signup);
    column->addLayout(headingRow);
    column->addWidget(m_email, 0, Qt::AlignHCenter);
    column->addWidget(m_password, 0, Qt::AlignHCenter);
    m_login->setObjectName(QStringLiteral("authButton"));
    m_login->setCursor(Qt::PointingHandCursor);
    m_login->setFixedWidth(400);
    m_login->setDefault(true);
    column->addSpacing(8);
    column->addWidget(m_login, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_signup, &QPushButton::clicked, this, [] {
        ControllerBindings::instance().authController().updatePageIndex(AuthController::kRegistrationPage);
    });
    connect(m_login, &QPushButton::clicked, this, [this] { handleLogin(); });
    connect(m_password->input(), &QLineEdit::returnPressed, this, [this] { handleLogin(); });
}

void LoginPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Ready to type the address, unless something on the page already has the focus.
    if (focusWidget() == nullptr || !isAncestorOf(focusWidget())) {
        m_email->input()->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<> LoginPage::handleLogin() {
    if (m_busy) {
        co_return;
    }
    // Every field shows its own message; one failing stops the sign-in.
    const bool emailOk = m_email->validate();
    const bool passwordOk = m_password->validate();
    if (!emailOk || !passwordOk) {
        co_return;
    }
    QPointer<LoginPage> self(this);
    QPointer<QWidget> window(this->window());
    m_busy = true;
    ModalProgress* progress = ModalProgress::open(this);
    QPointer<ModalProgress> progressGuard(progress);
    const QString email = m_email->text();
    const QString password = m_password->text();
    bool signedIn = false;
    QString cause;
    try {
        QCoro::Task<User> signingIn = account_flows::signInAndRemember(email, password);
        co_await signingIn;
        account_flows::handOverControllers();
        signedIn = true;
    } catch (const std::exception& error) {
        qCInfo(lcLoginPage) << "signing in failed:" << error.what();
        cause = SignInFailure::causeLine(SignInFailure::causeOf(error));
    }
    if (progressGuard) {
        progressGuard->finish();
    }
    if (self) {
        m_busy = false;
    }
    if (signedIn) {
        if (Navigator* navigator = Navigator::instance()) {
            navigator->offNamed(QStringLiteral("HOME_PAGE"));
        }
        if (window) {
            SnackBar::show(window,
                           Components::snackbar(QStringLiteral("Login successful"), SnackBarColors::green));
        }
    } else if (window) {
        SnackBar* bar = SnackBar::show(
            window, Components::snackbar(QStringLiteral("Error signing in"), SnackBarColors::red));
        bar->setDetail(cause);
    }
    if (self) {
        Q_EMIT loginFinished(signedIn);
    }
}
