#pragma once

// Lets one asynchronous procedure run at a time: a second caller of enter() waits until the first
// has left, then goes on. Used for the profile load and the resume, which the start-up, the
// settings window and the resume sheet may each start while another is suspended. GUI thread only.

#include <QObject>

#include <qcoro/qcorotask.h>

namespace bramblet {

class AsyncGate : public QObject {
    Q_OBJECT

public:
    // Leaves the gate when it goes.
    class Hold {
    public:
        explicit Hold(AsyncGate *gate)
            : m_gate(gate)
        {}
        Hold(Hold &&other) noexcept
            : m_gate(std::exchange(other.m_gate, nullptr))
        {}
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        Hold &operator=(Hold &&) = delete;
        ~Hold()
        {
            if (m_gate) {
                m_gate->leave();
            }
        }

    private:
        AsyncGate *m_gate;
    };

    bool isBusy() const { return m_busy; }
    int waiting() const { return m_waiting; }
    // Resumes once the gate is free and has been taken for the caller.
    QCoro::Task<Hold> enter();

Q_SIGNALS:
    void released();

private:
    void leave();
    bool m_busy = false;
    int m_waiting = 0;
};

} // namespace bramblet
