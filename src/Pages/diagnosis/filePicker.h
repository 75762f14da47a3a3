#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class MainController;
class QLabel;

// The diagnosis form's image area: a click opens the file dialog, a drop takes files or a folder's
// images. Either way the new selection replaces the previous one in the shared controller.
class filePicker : public QWidget {
    Q_OBJECT
public:
    explicit filePicker(MainController& controller, QWidget* parent = nullptr);

    // Shows the controller's selection and drop flag again.
    void refresh();

    QString text() const;
    QColor backgroundColor() const;
    // What the file dialog offers, in order: JPEG images first, then all files.
    static QStringList nameFilters();

Q_SIGNALS:
    // A drop or a dialog choice has been applied to the controller (or found to change nothing).
    void dropHandled();
    void dialogHandled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QCoro::Task<> chooseFiles();
    QCoro::Task<> takeDrop(QStringList paths);

    MainController& m_controller;
    QLabel* m_label;
    bool m_pressed = false;
    bool m_dialogOpen = false;
    // Only the latest drop is applied when listings finish out of order.
    int m_dropGeneration = 0;
};
