#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

// Placeholder of the sign-in and registration screen until it is built. Like the real one it runs the
// setup check when it is created; with setup complete and no sign-in to offer yet, it goes on to the
// home screen.
class AuthLayout : public QWidget {
    Q_OBJECT
public:
    explicit AuthLayout(QWidget* parent = nullptr);

private:
    QCoro::Task<> checkSetup();
};
