#pragma once

#include <QWidget>
#include <functional>

// Placeholder of the diagnose screen until it is built.
class DiagnoseLayout : public QWidget {
    Q_OBJECT
public:
    explicit DiagnoseLayout(QWidget* parent = nullptr);
};
