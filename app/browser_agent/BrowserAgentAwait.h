#pragma once

// Waiting in a tool call for an answer that comes through a callback (the approval gate's).

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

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
// the wait ends with `fallback`.
template <typename T>
QCoro::Task<T> awaitCallback(std::function<void(std::function<void(T)>)> start, int timeoutMs = -1, T fallback = T())
{
    auto relay = std::make_shared<CallbackRelay>();
    auto answer = std::make_shared<std::optional<T>>();
    start([relay, answer](T value) {
        if (!answer->has_value()) {
            *answer = std::move(value);
            emit relay->done();
        }
    });
    if (!answer->has_value()) {
        co_await qCoro(relay.get(), &CallbackRelay::done, std::chrono::milliseconds(timeoutMs));
    }
    if (!answer->has_value()) {
        co_return fallback;
    }
    co_return std::move(**answer);
}

} // namespace bramblet
