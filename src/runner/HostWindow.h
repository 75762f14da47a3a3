#pragma once

#include <QWidget>

// The program's main window; closing it ends the event loop.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("verdalis_kernvista");

    // Origin and size in logical pixels; Qt applies the monitor's scale.
    explicit HostWindow(const QRect& geometry);

protected:
    void closeEvent(QCloseEvent* event) override;
};
