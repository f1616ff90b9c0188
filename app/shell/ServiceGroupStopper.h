#pragma once

// Stopping the services' process groups when the program quits: every group gets SIGTERM at once,
// so each service can shut down cleanly in parallel; the stopper then waits, at most a short grace,
// until no live process is left in any of them, and sends SIGKILL to the groups that still have
// one. Only positive ids above 1 that are not this program's own group are ever signalled.

#include "processes/ProcessGroups.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace bramblet {

class ServiceGroupStopper {
public:
    struct Outcome {
        QList<qint32> terminated; // got SIGTERM
        QList<qint32> killed;     // still alive after the grace, got SIGKILL
        bool operator==(const Outcome &) const = default;
    };

    static constexpr std::chrono::milliseconds defaultGrace{3000};

    explicit ServiceGroupStopper(std::shared_ptr<ProcessGroups> groups = {},
                                 std::chrono::milliseconds grace = defaultGrace,
                                 std::chrono::milliseconds pollInterval = std::chrono::milliseconds(25));

    // The groups worth signalling: positive, above 1, not ours, each once, in the given order.
    static QList<qint32> signallable(const QList<qint32> &groups);

    QCoro::Task<Outcome> stop(QList<qint32> groups);

private:
    std::shared_ptr<ProcessGroups> m_groups;
    std::chrono::milliseconds m_grace;
    std::chrono::milliseconds m_poll;
};

} // namespace bramblet
