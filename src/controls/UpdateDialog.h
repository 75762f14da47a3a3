#pragma once

#include <QDialog>
#include <QString>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

// Tells that a newer installer build is listed: a heading, the two versions,
// and "Later" and "Update", each of which only closes it. A click anywhere
// outside it closes it too; it does not wait for the person.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 400;

    UpdateDialog(const QString& runningVersion, const QString& newestVersion, QWidget* parent);

    QString heading() const;
    QString message() const;
    QString currentVersionText() const;
    QPushButton* laterButton() const { return m_later; }
    QPushButton* updateButton() const { return m_update; }
    // The layer over the parent's window that closes the dialog when clicked.
    QWidget* outsideLayer() const { return m_outside; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_heading;
    QLabel* m_message;
    QLabel* m_current;
    QPushButton* m_later;
    QPushButton* m_update;
    QWidget* m_outside;
};

// Opens the update dialog over the parent's window and returns at once; the
// dialog deletes itself when closed.
UpdateDialog* showUpdateDialog(QWidget* parent, const QString& runningVersion, const QString& newestVersion);

// The start-up check's update step: the newest listed build and the running
// version, fetched at the same time; when the build is newer, the update dialog
// over the parent (returned), else none. Fails with the first failure (listing,
// no build, a version that does not parse), showing nothing.
QCoro::Task<UpdateDialog*> offerNewerBuild(QWidget* parent);
