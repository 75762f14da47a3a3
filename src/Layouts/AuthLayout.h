#pragma once

#include <QWidget>
#include <functional>

// Placeholder of the sign-in and registration screen until it is built.
class AuthLayout : public QWidget {
    Q_OBJECT
public:
    explicit AuthLayout(QWidget* parent = nullptr);
};
