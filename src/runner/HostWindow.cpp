#include "runner/HostWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>

HostWindow::HostWindow(const QRect& geometry) {
    setWindowTitle(title);
    setAttribute(Qt::WA_QuitOnClose);
    // The origin is the outer corner of the window, the size that of its content.
    move(geometry.topLeft());
    resize(geometry.size());
}

void HostWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        QCoreApplication::quit();
    }
}
