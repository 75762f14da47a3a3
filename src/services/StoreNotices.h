#pragma once

#include "entities/CheckedClasses.h"
#include "entities/History.h"

#include <QHash>
#include <QList>
#include <QObject>

// What one committed write transaction did to the History collection.
struct HistoryChanges {
    // Records put (new or replaced), with their ids, in the order they were put.
    QList<History> stored;
    // Ids of records deleted by id or by filter.
    QList<qint64> removed;
    // Every record was deleted at once; stored then holds only what was put after that.
    bool cleared = false;
    // The classes recorded for scans put in the same transaction (scans without a record checked all).
    QHash<qint64, CheckedClasses> checkedClasses;

    bool isEmpty() const {
        return stored.isEmpty() && removed.isEmpty() && !cleared && checkedClasses.isEmpty();
    }
};

// The store's change notices. They are sent on the thread that created the store (the UI thread),
// after the transaction has committed and before the operation that wrote it resumes its caller,
// so anyone holding a copy of the records can follow the store without reading it again.
class StoreNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void historyChanged(const HistoryChanges& changes);
};
