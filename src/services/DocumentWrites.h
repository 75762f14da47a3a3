#pragma once

#include "services/FirestoreClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

// Writes of cloud documents gathered into batches, one request a batch: a write waits at most the
// gathering time for others to join it, and a full batch goes at once. A batch is applied all or none,
// so when one is refused for a reason that holds (not a passing one), its writes are sent again one by
// one and only the refused write fails. Every write is a set of named fields, so a batch sent twice
// leaves what one send leaves. For the UI thread.
class DocumentWrites {
public:
    using Commit = std::function<QCoro::Task<QList<FirestoreDocument>>(QList<FirestoreWrite>)>;

    explicit DocumentWrites(Commit commit, int maxBatch = 100,
                            std::chrono::milliseconds gathering = std::chrono::milliseconds(100));
    DocumentWrites(const DocumentWrites&) = delete;
    DocumentWrites& operator=(const DocumentWrites&) = delete;

    // Completes with the written document (its update time as the store gave it) once its batch has
    // been answered, or fails with the batch's error, or its own.
    QCoro::Task<FirestoreDocument> write(FirestoreWrite write);
    // Batches sent so far, for progress and the benchmark.
    int batchesSent() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
