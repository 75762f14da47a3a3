#include "Pages/Auth/RegisterAccount.h"

#include "Controllers/AuthController.h"
#include "Utils/account_forms.h"
#include "Utils/controller_bindings.h"
#include "controls/ModalProgress.h"
#include "controls/input_fields.h"
#include "controls/snackbars.h"
#include "services/AccountFlows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRegisterAccount, "verdalis.pages.register")

RegisterAccount::RegisterAccount(QWidget* parent)
    : QWidget(parent),
      m_name(Components::formField(QStringLiteral("Input full name"), QStringLiteral("Name"),
                                   QStringLiteral("name"), AccountForms::name(), false, this)),
      m_email(Components::formField(QStringLiteral("Input email"), QStringLiteral("Email"),
                                    QStringLiteral("email"), AccountForms::email(), false, this)),
      m_password(Components::formField(QStringLiteral("Enter password"), QStringLiteral("Enter Password"),
                                       QStringLiteral("password"), AccountForms::newPassword(), true, this)),
      m_confirmPassword(nullptr), m_agreed(nullptr),
      m_signup(new QPushButton(QStringLiteral("Signup"), this)),
      m_signin(new QPushButton(QStringLiteral("Signin"), this)) {
    setObjectName(QStringLiteral("registerAccount"));
    // Compared with what the password field holds when the form is validated, not when typed.
    m_confirmPassword = Components::formField(
        QStringLiteral("Enter password"), QStringLiteral("Re-enter Password"),
        QStringLiteral("confirmPassword"),
        AccountForms::confirmPassword([password = m_password] { return password->value(); }), true, this);
    // A "did not match" on show goes once the password is changed to match it.
    connect(m_password->input(), &QLineEdit::textChanged, m_confirmPassword, &FormField::revalidateIfShowing);
    m_agreed = new FormCheckboxField(QStringLiteral("agreed"), AccountForms::agreed(), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 32, 40, 32);
    column->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Signup"), this);
    heading->setObjectName(QStringLiteral("authHeading"));
    auto* headingRow = new QHBoxLayout();
    headingRow->addWidget(heading);
    headingRow->addStretch(1);
    m_signin->setObjectName(QStringLiteral("authLink"));
    m_signin->setCursor(Qt::PointingHandCursor);
    headingRow->addWidget(m_signin);
    column->addLayout(headingRow);
    for (QWidget* field : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_email),
                           static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_confirmPassword)}) {
        column->addWidget(field, 0, Qt::AlignHCenter);
    }
    m_agreed->setFixedWidth(400);
    column->addWidget(m_agreed, 0, Qt::AlignHCenter);
    m_signup->setObjectName(QStringLiteral("authButton"));
    m_signup->setCursor(Qt::PointingHandCursor);
    m_signup->setFixedWidth(400);
    column->addSpacing(4);
    column->addWidget(m_signup, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_signin, &QPushButton::clicked, this, [] {
        ControllerBindings::instance().authController().updatePageIndex(AuthController::kSignInPage);
    });
    connect(m_signup, &QPushButton::clicked, this, [this] { handleRegistration(); });
}

bool RegisterAccount::validateForm() {
    bool ok = true;
    for (FormField* field : {m_name, m_email, m_password, m_confirmPassword}) {
        ok = field->validate() && ok;
    }
    return m_agreed->validate() && ok;
}

QCoro::Task<> RegisterAccount::handleRegistration() {
    if (m_busy || !validateForm()) {
        co_return;
    }
    QPointer<RegisterAccount> self(this);
    QPointer<QWidget> window(this->window());
    m_busy = true;
    QPointer<ModalProgress> progress(ModalProgress::open(this));
    bool registered = false;
    try {
        QCoro::Task<void> registering =
            account_flows::registerAccount(m_name->text(), m_email->text(), m_password->text());
        co_await registering;
        registered = true;
    } catch (const std::exception& error) {
        qWarning("%s", "Ërror");
        qCInfo(lcRegisterAccount) << "registering failed:" << error.what();
    }
    if (progress) {
        progress->finish();
    }
    if (self) {
        m_busy = false;
    }
    if (registered) {
        ControllerBindings::instance().authController().updatePageIndex(AuthController::kSignInPage);
    }
    if (window) {
        SnackBar::show(window, registered ? Components::snackbar(QStringLiteral("Registeration successful"),
                                                                 SnackBarColors::green)
                                          : Components::snackbar(QStringLiteral("Error registering"),
                                                                 SnackBarColors::red));
    }
    if (self) {
        Q_EMIT registrationFinished(registered);
    }
}
