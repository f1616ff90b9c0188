#pragma once

#include "terminal/core/TerminalScheduler.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace bramblet {

// The terminal layer's timer service on a Qt thread: every callback runs on the thread of the
// context object, through its event loop. scheduleAfter() and cancel() may be called from any
// thread (a pseudo-terminal's reader thread posts its deliveries here). Work still queued when the
// scheduler or its context goes away is dropped.
class QtTerminalScheduler : public Gossamvex::TerminalScheduler {
public:
    explicit QtTerminalScheduler(QObject *context);
    ~QtTerminalScheduler() override;

    uint64_t scheduleAfter(double seconds, std::function<void()> fn) override;
    void cancel(uint64_t id) override;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace bramblet
