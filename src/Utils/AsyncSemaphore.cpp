/*
 * Hands out a fixed number of permits to coroutines in first-come order. acquire() takes a free
 * permit at once, or links a Waiter on its own frame into the shared queue and suspends. A
 * released permit raises the free count or, if somebody waits, goes to the first waiter, whose
 * resumption is posted to the event loop. The State they share has no locking, so all calls belong
 * on one thread.
 */
#include "Utils/AsyncSemaphore.h"

#include <QObject>
#include <algorithm>
#include <coroutine>
#include <list>

namespace async_semaphore_detail {

struct Waiter;

struct State {
    int limit = 1;
    int available = 1;
    std::list<Waiter*> queue;
    // Resumptions are queued on it, so they are dropped with the state.
    QObject context;

    void release();
};

// Lives on the frame of the acquire() that waits.
struct Waiter {
    explicit Waiter(std::shared_ptr<State> semaphore) : state(std::move(semaphore)) {}
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Runs at the normal end of acquire() and also when its suspended frame is destroyed. Clearing
    // the flag first turns a resumption still in the event queue into a no-op.
    ~Waiter() {
        *alive = false;
        if (queued) {
            state->queue.erase(position);
        } else if (granted && !resumed) {
            // The frame went between the grant and its resumption: the permit passes on.
            state->release();
        }
    }

    std::shared_ptr<State> state;
    std::coroutine_handle<> handle;
    std::list<Waiter*>::iterator position;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool queued = false;
    bool granted = false;
    bool resumed = false;
};

struct Queueing {
    Waiter* waiter;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        waiter->handle = awaiting;
        waiter->position = waiter->state->queue.insert(waiter->state->queue.end(), waiter);
        waiter->queued = true;
    }
    void await_resume() const noexcept {}
};

// A permit handed to a waiter never passes through available: with limit 1 and one waiter the
// count stays 0, so a newcomer cannot take it before the waiter resumes.
void State::release() {
    if (queue.empty()) {
        available = std::min(limit, available + 1);
        return;
    }
    Waiter* next = queue.front();
    queue.pop_front();
    next->queued = false;
    next->granted = true;
    // The lambda holds its own copy of alive, because next may be gone when it runs and must not
    // be touched before the flag is checked.
    QMetaObject::invokeMethod(
        &context,
        [next, alive = next->alive] {
            if (*alive) {
                next->resumed = true;
                next->handle.resume();
            }
        },
        Qt::QueuedConnection);
}

} // namespace async_semaphore_detail

using async_semaphore_detail::Queueing;
using async_semaphore_detail::State;
using async_semaphore_detail::Waiter;

AsyncPermit::AsyncPermit(std::shared_ptr<State> state) : m_state(std::move(state)) {}

AsyncPermit::AsyncPermit(AsyncPermit&& other) noexcept : m_state(std::move(other.m_state)) {}

AsyncPermit& AsyncPermit::operator=(AsyncPermit&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

AsyncPermit::~AsyncPermit() {
    release();
}

void AsyncPermit::release() {
    if (m_state) {
        // Moving the state out first empties the permit, so a second release() does nothing.
        const std::shared_ptr<State> state = std::move(m_state);
        state->release();
    }
}

AsyncSemaphore::AsyncSemaphore(int permits) : m_state(std::make_shared<State>()) {
    m_state->limit = std::max(1, permits);
    m_state->available = m_state->limit;
}

QCoro::Task<AsyncPermit> AsyncSemaphore::acquire() {
    // A copy on the frame, since the semaphore may be destroyed while this coroutine is suspended.
    const std::shared_ptr<State> state = m_state;
    if (state->available > 0 && state->queue.empty()) {
        --state->available;
        co_return AsyncPermit(state);
    }
    Waiter waiter(state);
    co_await Queueing{&waiter};
    co_return AsyncPermit(state);
}

int AsyncSemaphore::limit() const {
    return m_state->limit;
}

int AsyncSemaphore::available() const {
    return m_state->available;
}

int AsyncSemaphore::waiting() const {
    return int(m_state->queue.size());
}
