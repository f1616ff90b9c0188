#pragma once

// Board changes on their way to a board store (queued by a board's view model, quick add's save),
// counted for the whole program. Quitting lets them land, for a bounded time, before the stores
// are flushed, so an edit of the last moment is not lost.

#include <QObject>

namespace bramblet {

class KanbanChangesInFlight : public QObject {
    Q_OBJECT
public:
    static KanbanChangesInFlight &instance();

    void begin();
    void end();
    qint64 count() const { return m_count; }
    // Runs the event loop until nothing is in flight or the time is up; true when all landed.
    bool waitUntilLanded(int timeoutMs);

Q_SIGNALS:
    void landed();

private:
    qint64 m_count = 0;
};

} // namespace bramblet
