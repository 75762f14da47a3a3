#pragma once

#include "Utils/AsyncSemaphore.h"
#include "services/HttpError.h"
#include "services/SyncRequestSettings.h"

#include <QDateTime>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

// The network requests of one synchronisation: at most maxRequestsInFlight attempts under way at
// once, and a request that fails for a passing reason tried again, up to maxAttempts in all. For the
// UI thread; it must outlive every run() it started.
class SyncRequests {
public:
    explicit SyncRequests(SyncRequestSettings settings = SyncRequestSettings::load());
    SyncRequests(const SyncRequests&) = delete;
    SyncRequests& operator=(const SyncRequests&) = delete;

    // Runs request() while it fails with a transient error (see isTransient), at most maxAttempts times
    // in all, waiting retryDelay() between attempts. Each attempt is a fresh call, so it builds and
    // signs its request afresh. A permit of the in-flight limit is held while an attempt runs, none
    // while waiting. Completes with the first success, or rethrows the last error; any other failure
    // than HttpError goes out at once.
    template <typename T> QCoro::Task<T> run(std::function<QCoro::Task<T>()> request);

    AsyncSemaphore& inFlight() { return m_inFlight; }
    // All attempts so far, for tests and progress.
    int attemptsMade() const { return m_attempts; }
    const SyncRequestSettings& settings() const { return m_settings; }

    // No answer (the transport failed, the answer was lost, the time limit passed), or 429, 500, 502,
    // 503 or 504.
    static bool isTransient(const HttpError& error);
    // The wait after the failedAttempts-th failed attempt (from 1): Retry-After where the answer gives
    // one, at most the cap; otherwise uniform in [0, min(cap, base * 2^(failedAttempts - 1))], placed
    // by uniform in [0, 1).
    static std::chrono::milliseconds retryDelay(const SyncRequestSettings& settings, int failedAttempts,
                                                const HttpError& error, double uniform, const QDateTime& now);
    // A Retry-After value (delay seconds or an HTTP date) as a wait from now; none when it is missing
    // or unreadable.
    static std::optional<std::chrono::milliseconds> retryAfter(const QByteArray& value, const QDateTime& now);

private:
    std::chrono::milliseconds nextDelay(int failedAttempts, const HttpError& error) const;
    static QCoro::Task<void> pause(std::chrono::milliseconds wait);

    SyncRequestSettings m_settings;
    AsyncSemaphore m_inFlight;
    int m_attempts = 0;
};

template <typename T> QCoro::Task<T> SyncRequests::run(std::function<QCoro::Task<T>()> request) {
    for (int attempt = 1;; ++attempt) {
        std::chrono::milliseconds wait{0};
        {
            QCoro::Task<AsyncPermit> acquiring = m_inFlight.acquire();
            const AsyncPermit permit = co_await std::move(acquiring);
            ++m_attempts;
            try {
                QCoro::Task<T> attempting = request();
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(attempting);
                    co_return;
                } else {
                    T result = co_await std::move(attempting);
                    co_return result;
                }
            } catch (const HttpError& error) {
                if (attempt >= m_settings.maxAttempts || !isTransient(error)) {
                    throw;
                }
                wait = nextDelay(attempt, error);
            }
        }
        QCoro::Task<void> pausing = pause(wait);
        co_await std::move(pausing);
    }
}
