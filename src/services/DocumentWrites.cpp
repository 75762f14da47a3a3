/*
 * Collects single document writes, commits them in batches and hands each caller its own result.
 * write() queues a Waiting entry and suspends on it; a full queue or the gathering timer runs
 * sendPending(), which starts one send() per batch, and send() fills in the entries and wakes
 * their callers. The queue, the timer flag and the batch count live in State, which suspended
 * writes and running sends hold by shared pointer, so both can finish after the DocumentWrites
 * object is gone.
 */
#include "services/DocumentWrites.h"

#include "services/HttpError.h"
#include "services/SyncRequests.h"

#include <QTimer>
#include <coroutine>
#include <exception>
#include <vector>

namespace {

struct Waiting {
    FirestoreWrite write;
    bool done = false;
    FirestoreDocument written;
    std::exception_ptr error;
    std::coroutine_handle<> resume;

    // A batch answered before write() suspends leaves no handle here; await_ready() then sees
    // `done` and the caller goes straight on.
    void finish() {
        done = true;
        if (resume) {
            // From the event loop, never from inside the answer that finished it.
            QTimer::singleShot(0, [handle = std::exchange(resume, {})] { handle.resume(); });
        }
    }

    struct Awaiter {
        Waiting& waiting;
        bool await_ready() const { return waiting.done; }
        void await_suspend(std::coroutine_handle<> handle) { waiting.resume = handle; }
        void await_resume() const {}
    };
};

using Batch = std::vector<std::shared_ptr<Waiting>>;

// An exception_ptr can only be inspected by throwing it again. An error that is no HttpError gives
// false, so its batch fails as a whole.
bool holds(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& failure) {
        return !SyncRequests::isTransient(failure);
    } catch (...) {
        return false;
    }
}

} // namespace

struct DocumentWrites::State : std::enable_shared_from_this<DocumentWrites::State> {
    Commit commit;
    int maxBatch = 100;
    std::chrono::milliseconds gathering{100};
    Batch pending;
    bool gatheringStarted = false;
    int batches = 0;

    void sendPending() {
        // Cleared first, so that the next write queued starts a timer of its own.
        gatheringStarted = false;
        while (!pending.empty()) {
            const auto end = pending.begin() + std::min<qsizetype>(maxBatch, qsizetype(pending.size()));
            Batch batch(pending.begin(), end);
            pending.erase(pending.begin(), end);
            // Runs on by itself; the state lives as long as a batch is under way.
            [[maybe_unused]] QCoro::Task<void> sending = send(shared_from_this(), std::move(batch), true);
        }
    }

    static QCoro::Task<void> send(std::shared_ptr<State> state, Batch batch, bool mayDivide) {
        QList<FirestoreWrite> writes;
        for (const std::shared_ptr<Waiting>& waiting : batch) {
            writes.append(waiting->write);
        }
        // Counts resends too: a refused batch of three that is divided adds four.
        ++state->batches;
        std::exception_ptr failure;
        QList<FirestoreDocument> written;
        try {
            QCoro::Task<QList<FirestoreDocument>> committing = state->commit(writes);
            written = co_await std::move(committing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && mayDivide && batch.size() > 1 && holds(failure)) {
            std::vector<QCoro::Task<void>> alone;
            // Tasks start when called, so the single writes are all under way before the first is
            // awaited. Passing false keeps them from dividing again.
            for (const std::shared_ptr<Waiting>& waiting : batch) {
                alone.push_back(send(state, Batch{waiting}, false));
            }
            for (QCoro::Task<void>& task : alone) {
                co_await std::move(task);
            }
            co_return;
        }
        for (qsizetype i = 0; i < qsizetype(batch.size()); ++i) {
            if (failure) {
                batch[i]->error = failure;
            } else {
                // An answer shorter than the batch gives the writes beyond its end an empty
                // document.
                batch[i]->written = written.value(i);
            }
            batch[i]->finish();
        }
    }
};

DocumentWrites::DocumentWrites(Commit commit, int maxBatch, std::chrono::milliseconds gathering)
    : m_state(std::make_shared<State>()) {
    m_state->commit = std::move(commit);
    // With 0 the loop in sendPending() would take empty batches and never end.
    m_state->maxBatch = std::max(1, maxBatch);
    m_state->gathering = gathering;
}

int DocumentWrites::batchesSent() const {
    return m_state->batches;
}

QCoro::Task<FirestoreDocument> DocumentWrites::write(FirestoreWrite write) {
    const std::shared_ptr<State> state = m_state;
    auto waiting = std::make_shared<Waiting>();
    waiting->write = std::move(write);
    state->pending.push_back(waiting);
    if (qsizetype(state->pending.size()) >= state->maxBatch) {
        state->sendPending();
    } else if (!state->gatheringStarted) {
        state->gatheringStarted = true;
        // The timer holds the state weakly, so an idle timer does not keep it alive.
        QTimer::singleShot(state->gathering, [weak = std::weak_ptr<State>(state)] {
            if (const std::shared_ptr<State> alive = weak.lock()) {
                alive->sendPending();
            }
        });
    }
    co_await Waiting::Awaiter{*waiting};
    if (waiting->error) {
        std::rethrow_exception(waiting->error);
    }
    co_return waiting->written;
}
