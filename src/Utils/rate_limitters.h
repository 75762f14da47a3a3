#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

inline constexpr std::chrono::milliseconds kDebounceWindow{300};

// Wraps a one-argument callback so that, of a burst of calls, only the last one runs,
// `window` after it was made. Each call cancels the pending one and starts the window
// again. The returned callback owns its timer: once every copy of it is gone, a pending
// call is dropped, so a screen that goes away is not called back.
// Call it and let the timer fire on the thread with the event loop that created it.
template <typename T>
std::function<void(T)> debounce(std::function<void(T)> callback,
                                std::chrono::milliseconds window = kDebounceWindow) {
    using Value = std::decay_t<T>;
    struct Pending : QObject {
        QTimer timer;
        std::optional<Value> value;
    };
    // Deleted later rather than at once: the last copy may go while its own timeout runs.
    std::shared_ptr<Pending> pending(new Pending, [](Pending* p) {
        p->timer.stop();
        p->deleteLater();
    });
    pending->timer.setSingleShot(true);
    pending->timer.setTimerType(Qt::PreciseTimer);
    pending->timer.setInterval(window);
    Pending* raw = pending.get();
    QObject::connect(&pending->timer, &QTimer::timeout, raw, [raw, callback] {
        if (!raw->value) {
            return;
        }
        Value value = std::move(*raw->value);
        raw->value.reset();
        callback(std::move(value));
    });
    return [pending](T value) {
        pending->value = std::forward<T>(value);
        pending->timer.start();
    };
}
