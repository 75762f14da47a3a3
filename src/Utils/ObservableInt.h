#pragma once

#include <QObject>

// An integer whose watchers are told when it is set to another value or refreshed.
class ObservableInt : public QObject {
    Q_OBJECT
public:
    explicit ObservableInt(int value = 0, QObject* parent = nullptr);

    int value() const { return m_value; }
    // Notifies only when the value differs; refresh() to notify regardless.
    void setValue(int value);
    void refresh();

Q_SIGNALS:
    void changed();

private:
    int m_value;
};
