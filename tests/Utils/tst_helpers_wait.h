#pragma once

// Runs a task to its end in a nested event loop, passing its failure on (QCoro::waitFor would hang).

#include <QEventLoop>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace testing {

template <typename T> T await(QCoro::Task<T>& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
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
    return std::move(*result);
}

inline void await(QCoro::Task<>& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            co_await task;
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

template <typename T> T await(QCoro::Task<T>&& task) {
    return await(task);
}

inline void await(QCoro::Task<>&& task) {
    await(task);
}

} // namespace testing
