#pragma once

// Awaiting a coroutine from a test function: the test's event loop runs until the task ends, and a
// task that does not end within its time limit fails the test instead of hanging it.

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace support {

// Below ctest's own limit, so that a hang is reported with the place that waited.
inline constexpr std::chrono::milliseconds kAwaitLimit = std::chrono::minutes(2);

// Internal linkage keeps these coroutine templates out of COMDAT sections, which clang 14
// cannot compile with UBSan.
namespace {

template <class T> struct AwaitState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    bool done = false;
    // Cleared when the waiting gave up: a task that ends later must not touch the loop.
    QEventLoop* loop = nullptr;
};

// The state is shared, so a task that outlives its time limit finishes into memory that still exists.
template <class T> QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result.emplace(true);
        } else {
            state->result.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop) {
        state->loop->quit();
    }
}

// Runs the event loop until the task completes and gives back its value, or rethrows its failure.
// A task still running after `limit` fails the current test with the caller's place and throws.
template <class T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = kAwaitLimit,
        const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    auto state = std::make_shared<AwaitState<T>>();
    QEventLoop loop;
    state->loop = &loop;
    auto driver = drive(std::move(task), state);
    if (!state->done) {
        QTimer limiter;
        limiter.setSingleShot(true);
        limiter.setTimerType(Qt::PreciseTimer);
        QObject::connect(&limiter, &QTimer::timeout, &loop, &QEventLoop::quit);
        limiter.start(limit);
        loop.exec();
    }
    state->loop = nullptr;
    if (!state->done) {
        const QByteArray message =
            "the awaited task did not finish within " + QByteArray::number(limit.count()) + " ms";
        QTest::qFail(message.constData(), file, line);
        throw std::runtime_error(message.toStdString());
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->result);
    }
}

} // namespace
} // namespace support
