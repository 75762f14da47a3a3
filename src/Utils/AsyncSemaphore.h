#pragma once

#include <memory>
#include <qcoro/qcorotask.h>

namespace async_semaphore_detail {
struct State;
}

// One permit of an AsyncSemaphore, given back when it is destroyed or released (also when the
// coroutine frame holding it is destroyed). Move-only; a default or moved-from permit holds nothing.
class AsyncPermit {
public:
    AsyncPermit() = default;
    AsyncPermit(AsyncPermit&& other) noexcept;
    AsyncPermit& operator=(AsyncPermit&& other) noexcept;
    AsyncPermit(const AsyncPermit&) = delete;
    AsyncPermit& operator=(const AsyncPermit&) = delete;
    ~AsyncPermit();

    bool isHeld() const { return m_state != nullptr; }
    void release();

private:
    friend class AsyncSemaphore;
    explicit AsyncPermit(std::shared_ptr<async_semaphore_detail::State> state);

    std::shared_ptr<async_semaphore_detail::State> m_state;
};

// A counting semaphore to co_await on, for one thread with an event loop (the UI thread): at most
// `permits` permits out at once, handed out in the order they were asked for. A waiter is resumed
// from the event loop, never from inside the release that freed its permit. Permits and waiters keep
// the shared state alive, so the semaphore object may go before them.
class AsyncSemaphore {
public:
    explicit AsyncSemaphore(int permits);
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // Completes at once while a permit is free and nobody waits; otherwise after those before.
    QCoro::Task<AsyncPermit> acquire();

    int limit() const;
    // Permits neither out nor promised to a waiter.
    int available() const;
    int waiting() const;

private:
    std::shared_ptr<async_semaphore_detail::State> m_state;
};
