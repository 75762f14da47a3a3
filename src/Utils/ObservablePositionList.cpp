/*
 * Passes edits straight to the QList and emits changed() from refresh() alone.
 */
#include "Utils/ObservablePositionList.h"

ObservablePositionList::ObservablePositionList(QObject* parent) : QObject(parent) {}

void ObservablePositionList::append(const GeoPosition& position) {
    m_values.append(position);
}

void ObservablePositionList::append(const QList<GeoPosition>& positions) {
    m_values.append(positions);
}

void ObservablePositionList::removeLast() {
    // QList::removeLast() must not be called on an empty list, so that case does nothing.
    if (!m_values.isEmpty()) {
        m_values.removeLast();
    }
}

void ObservablePositionList::clear() {
    m_values.clear();
}

void ObservablePositionList::refresh() {
    Q_EMIT changed();
}
