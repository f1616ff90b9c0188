#pragma once

// Redraws a view once per burst of changes: `schedule` posts one call of `redraw` to the event
// loop however often it is asked before that call runs; `begin`, at the top of the redraw, ends
// the burst, so a redraw made directly also drops the posted one.

#include <QObject>

#include <functional>

namespace bramblet {

class RedrawBurst {
public:
    RedrawBurst(QObject *owner, std::function<void()> redraw);

    void schedule();
    void begin() { m_pending = false; }
    bool isPending() const { return m_pending; }

private:
    QObject *m_owner;
    std::function<void()> m_redraw;
    bool m_pending = false;
};

} // namespace bramblet
