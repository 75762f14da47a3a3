#pragma once

#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

// The sign-out question behind the home screen's user button. "Logout" deletes the local users, scans
// and images in that order and then opens the sign-in screen in the dialog's place; a failed deletion
// stops there and leaves the dialog open. When scans have not been synced, one line says how many
// will be lost.
class LogoutDialog : public QDialog {
    Q_OBJECT
public:
    explicit LogoutDialog(QWidget* parent = nullptr);

    QPushButton* logoutButton() const { return m_logout; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString text() const;
    // The count line; empty while no unsynced scan is known.
    QString unsyncedText() const;
    // The unsynced scans counted, once the count has been read.
    std::optional<qsizetype> unsyncedCount() const { return m_unsyncedCount; }

    void reject() override;

Q_SIGNALS:
    // A press of Logout has run to its end.
    void logoutFinished(bool ok);

private:
    QCoro::Task<> countUnsynced();
    QCoro::Task<> logout();

    QLabel* m_text;
    QLabel* m_unsynced;
    QPushButton* m_cancel;
    QPushButton* m_logout;
    bool m_busy = false;
    std::optional<qsizetype> m_unsyncedCount;
};
