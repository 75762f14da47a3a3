#pragma once

#include "services/LocalDbServices.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "controls/HistoryDialogs.h"
class DeseaseNameCard;
class MainController;
class ElidedLabel;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The edit page of the selected scan: rename it, or delete its device images.
class HistoryEdit : public QWidget {
    Q_OBJECT
public:
    explicit HistoryEdit(MainController& controller, QWidget* parent = nullptr);

    void refresh();
    bool isEditing() const { return m_isEditing; }
    QLineEdit* nameField() const { return m_nameField; }
    QToolButton* pencilButton() const { return m_pencil; }
    QPushButton* editButton() const { return m_editButton; }
    QPushButton* deleteImagesButton() const;
    DeleteConfirmationDialog* openDeleteDialog() const { return m_deleteDialog; }

    void showDeleteAlertDialog(qint64 scanId);
    // True when the images are gone; a failure has shown its message.
    QCoro::Task<bool> deleteDeviceImages(qint64 scanId);

private:
    void startEditing();
    void rename();

    MainController& m_controller;
    LocalDbServices m_localDb;
    bool m_isEditing = false;
    // A long name is cut with an ellipsis (whole in its tooltip) rather than widening the window.
    ElidedLabel* m_name;
    QToolButton* m_pencil;
    QLineEdit* m_nameField;
    QPushButton* m_editButton;
    DeseaseNameCard* m_abiotic;
    DeseaseNameCard* m_diseased;
    QLabel* m_timestamp;
    class HistoryDetail* m_deviceImages;
    QPointer<DeleteConfirmationDialog> m_deleteDialog;
};
