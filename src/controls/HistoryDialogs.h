#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

// The confirmation of a deletion: a title, two lines and the amber "Cancel" and "Delete" buttons.
// "Cancel" closes it; what "Delete" does is the caller's, which closes it when that succeeded.
class DeleteConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    DeleteConfirmationDialog(const QString& firstLine, const QString& secondLine, QWidget* parent);

    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString text() const;

private:
    QString m_text;
    QPushButton* m_delete;
    QPushButton* m_cancel;
};
