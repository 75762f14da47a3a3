#pragma once

#include "Utils/GeoPosition.h"

#include <QList>
#include <QObject>

// A list of positions whose watchers are told when it is refreshed. Changing the
// entries tells nobody, so that a hand-over of several steps reaches the watchers as
// one change, when the caller refreshes at its end.
class ObservablePositionList : public QObject {
    Q_OBJECT
public:
    explicit ObservablePositionList(QObject* parent = nullptr);

    const QList<GeoPosition>& values() const { return m_values; }
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    const GeoPosition& at(qsizetype index) const { return m_values.at(index); }

    void append(const GeoPosition& position);
    void append(const QList<GeoPosition>& positions);
    void removeLast();
    void clear();
    void refresh();

Q_SIGNALS:
    void changed();

private:
    QList<GeoPosition> m_values;
};
