#pragma once

// Scans for the benchmarks that read many of them, written straight through the store in large
// transactions: the names, counts and half-hourly timestamps vary as a user's would.

#include "entities/History.h"
#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/StoreSession.h"
#include "support/Await.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <memory>

namespace bench_scans {

inline void fill(int count) {
    LocalDbServices local;
    std::shared_ptr<ObjectStore> store = support::await(local.openDB());
    constexpr int batch = 5000;
    for (int first = 0; first < count; first += batch) {
        const int last = std::min(count, first + batch);
        support::await(store->write([first, last](StoreSession& session) {
            for (int i = first; i < last; ++i) {
                History history(QStringLiteral("Block %1 row %2").arg(i / 40).arg(i % 40), 0, i % 7, i % 3,
                                (i / 3) % 4);
                history.totalConditionsCount =
                    history.totalAbiotic + history.totalDiseased + history.totalPest;
                // Half an hour apart: the scans cross the zone's changes of offset, where it has any.
                history.timestamp = QDateTime(QDate(2021, 1, 4), QTime(8, 0)).addSecs(qint64(i) * 1800);
                session.put(history);
            }
        }));
    }
}

} // namespace bench_scans
