/*
 * Stores the new integer before emitting changed(), so a watcher reading value() gets the current
 * one.
 */
#include "Utils/ObservableInt.h"

ObservableInt::ObservableInt(int value, QObject* parent) : QObject(parent), m_value(value) {}

void ObservableInt::setValue(int value) {
    if (value == m_value) {
        return;
    }
    m_value = value;
    Q_EMIT changed();
}

void ObservableInt::refresh() {
    Q_EMIT changed();
}
