#pragma once

// Runs a task to its end in a nested event loop, passing its failure on (QCoro::waitFor would hang).

#include <QEventLoop>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace testing {

// Awaits `task` inside a nested loop, then rethrows what it threw; a value goes into `result`.
template <typename T, typename Result> void runToEnd(QCoro::Task<T>& task, std::optional<Result>& result) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
            } else {
                result.emplace(co_await task);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        loop.exec();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

template <typename T> T await(QCoro::Task<T>& task) {
    std::optional<T> result;
    runToEnd(task, result);
    return std::move(*result);
}

inline void await(QCoro::Task<>& task) {
    std::optional<bool> unused;
    runToEnd(task, unused);
}

template <typename T> T await(QCoro::Task<T>&& task) {
    return await(task);
}

inline void await(QCoro::Task<>&& task) {
    await(task);
}

} // namespace testing
