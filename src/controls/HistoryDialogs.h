#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class ElidedLabel;
class QPushButton;

// The confirmation of a deletion: a title, two lines and the amber "Cancel" and "Delete" buttons.
// "Cancel" closes it; "Delete" runs the caller's deletion, and the dialog closes when that succeeded.
class DeleteConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    // True when the deletion succeeded; a failure has shown its message.
    using Deletion = std::function<QCoro::Task<bool>()>;

    DeleteConfirmationDialog(const QString& firstLine, const QString& secondLine, Deletion deletion,
                             QWidget* parent);

    // Opens a dialog over `owner`'s window, kept in `current`, unless the one there is still deleting
    // (it is modal; this only matters when a page is driven directly). The deletion runs only while
    // `owner` exists; `subject` as in setSubject.
    static void ask(QPointer<DeleteConfirmationDialog>& current, QWidget* owner, const QString& firstLine,
                    const QString& secondLine, const QString& subject, Deletion deletion);

    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString text() const;
    // The name of what is deleted, shown under the title (a scan's name); empty hides it.
    void setSubject(const QString& subject);
    QString subject() const;
    // While the deletion runs both buttons are disabled and the dialog does not close, so a
    // second press cannot start a second deletion.
    bool isDeleting() const { return m_deleting; }

    void reject() override;

private:
    QCoro::Task<> runDeletion();
    void setDeleting(bool deleting);

    QString m_text;
    Deletion m_deletion;
    bool m_deleting = false;
    QPushButton* m_delete;
    QPushButton* m_cancel;
    ElidedLabel* m_subject;
};
