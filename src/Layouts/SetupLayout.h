#pragma once

#include <QWidget>
#include <functional>

// Placeholder of the first-run setup screen until it is built.
class SetupLayout : public QWidget {
    Q_OBJECT
public:
    explicit SetupLayout(QWidget* parent = nullptr);
};
