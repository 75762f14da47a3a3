/*
 * Asks whether to sign out and, once confirmed, runs the deletion of the local account as a
 * coroutine while the dialog stays open. The constructor also starts the count of unsynced scans
 * without waiting for it, so the warning line can appear after the dialog does. Both coroutines
 * keep a QPointer to the dialog and test it after waiting, because the dialog may be destroyed in
 * the meantime. m_busy marks a running deletion; during it reject and a second logout have no
 * effect.
 */
#include "controls/LogoutDialog.h"

#include "app/Navigator.h"
#include "controls/DialogButtonRow.h"
#include "services/AccountFlows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLogout, "verdalis.controls.logout")

LogoutDialog::LogoutDialog(QWidget* parent)
    : QDialog(parent),
      m_text(new QLabel(
          QStringLiteral("Logging out will clear all your history. Are you sure \nyou want to logout?"),
          this)),
      m_unsynced(new QLabel(this)), m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_logout(new QPushButton(QStringLiteral("Logout"), this)) {
    setObjectName(QStringLiteral("logoutDialog"));
    setWindowTitle(QStringLiteral("Logout"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    auto* title = new QLabel(QStringLiteral("Logout"), this);
    title->setObjectName(QStringLiteral("logoutDialogTitle"));
    layout->addWidget(title);
    m_text->setObjectName(QStringLiteral("logoutDialogText"));
    layout->addWidget(m_text);
    m_unsynced->setObjectName(QStringLiteral("logoutDialogUnsynced"));
    // Stays hidden until the count is known and above zero.
    m_unsynced->hide();
    layout->addWidget(m_unsynced);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    layout->addLayout(dialogButtonRow(m_cancel, m_logout));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_logout, &QPushButton::clicked, this, [this] { logout(); });
    countUnsynced();
}

QString LogoutDialog::text() const {
    return m_text->text();
}

// isHidden looks at the label's own hidden flag, so the line can be read even before the dialog is
// on screen.
QString LogoutDialog::unsyncedText() const {
    return m_unsynced->isHidden() ? QString() : m_unsynced->text();
}

void LogoutDialog::reject() {
    // While the deletions run the dialog stays, so that it can show where they stopped.
    if (!m_busy) {
        QDialog::reject();
    }
}

QCoro::Task<> LogoutDialog::countUnsynced() {
    QPointer<LogoutDialog> self(this);
    qsizetype count = 0;
    try {
        QCoro::Task<qsizetype> counting = account_flows::countUnsyncedScans();
        count = co_await counting;
    } catch (const std::exception& error) {
        // A failed count is only logged; count stays zero, the line stays hidden and signing out
        // remains possible.
        qCWarning(lcLogout) << "the scans could not be counted:" << error.what();
    }
    // From here on members are used, so a dialog destroyed during the wait must end the coroutine
    // first.
    if (!self) {
        co_return;
    }
    m_unsyncedCount = count;
    m_unsynced->setText(account_flows::unsyncedScansLine(count));
    m_unsynced->setVisible(count > 0);
}

QCoro::Task<> LogoutDialog::logout() {
    if (m_busy) {
        co_return;
    }
    QPointer<LogoutDialog> self(this);
    m_busy = true;
    m_logout->setEnabled(false);
    m_cancel->setEnabled(false);
    // Becomes true only after the deletion has completed; an exception skips that line and leaves
    // it false.
    bool ok = false;
    try {
        QCoro::Task<void> forgetting = account_flows::forgetLocalAccount();
        co_await forgetting;
        ok = true;
    } catch (const std::exception& error) {
        qCWarning(lcLogout) << "signing out stopped:" << error.what();
    }
    if (!self) {
        co_return;
    }
    m_busy = false;
    m_logout->setEnabled(true);
    m_cancel->setEnabled(true);
    // The buttons are enabled again before the signal, so after a failure the dialog is ready for
    // another try.
    Q_EMIT logoutFinished(ok);
    if (!ok) {
        co_return;
    }
    // The sign-in screen takes the dialog's place; the home screen stays beneath it.
    Navigator* navigator = Navigator::instance();
    // With no navigator, or when it does not open the screen, the dialog closes itself.
    if (navigator == nullptr || !navigator->offNamed(QStringLiteral("AUTH_LAYOUT"))) {
        accept();
    }
}
