#pragma once

// Waiting in a tool call for an answer that comes through a callback (the approval gate's).

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class CallbackRelay : public QObject {
    Q_OBJECT
signals:
    void done();
};

// Calls `start` with a function to call once with the answer, and waits for it. An answer given
// before `start` returns is taken as it is; with no answer after `timeoutMs` (when not negative)
// the wait ends with `fallback`. Callers pass named values: a temporary class object in the
// arguments of an awaited call is destroyed twice by the compiler we build with.
template<typename T>
QCoro::Task<T> awaitCallback(std::function<void(std::function<void(T)>)> start, int timeoutMs, T fallback)
{
    auto relay = std::make_shared<CallbackRelay>();
    auto answer = std::make_shared<std::optional<T>>();
    const std::function<void(T)> finish = [relay, answer](T value) {
        if (!answer->has_value()) {
            *answer = std::move(value);
            // Resumed from the event loop, never from inside the caller of `done`.
            QMetaObject::invokeMethod(relay.get(), &CallbackRelay::done, Qt::QueuedConnection);
        }
    };
    if (timeoutMs >= 0) {
        QTimer::singleShot(timeoutMs, relay.get(), [finish, fallback] { finish(fallback); });
    }
    start(finish);
    co_await qCoro(relay.get(), &CallbackRelay::done);
    T value = std::move(**answer);
    co_return value;
}

} // namespace bramblet
