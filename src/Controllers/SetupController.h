#pragma once

#include <QObject>

// The first-run setup screens bind to this only to be rebuilt; it holds nothing.
class SetupController : public QObject {
    Q_OBJECT
public:
    explicit SetupController(QObject* parent = nullptr);

    void updateState();

Q_SIGNALS:
    void stateUpdated();
};
