#pragma once

#include "processes/ServiceViewModel.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>
#include <variant>

namespace bramblet {

// The runners of quick commands, one per command id, kept after their run ends so its output and
// status stay visible. Decides whether a command may run now: not while its own runner runs, and
// not beyond the owner's limit of parallel runs. A refused run leaves the previous runner and its
// log exactly as they were; only an admitted run replaces it.
class QuickCommandRunners {
public:
    static constexpr int parallelLimit = 2;

    struct Admitted {};
    struct AlreadyRunning {};
    struct LimitReached {
        int active = 0;
        int limit = parallelLimit;
    };
    using Admission = std::variant<Admitted, AlreadyRunning, LimitReached>;

    ServiceViewModel *runner(const QUuid &commandId) const { return m_runners.value(commandId).get(); }
    // Runs of the owner's commands (their ids) that are starting or running.
    int runningCount(const QList<QUuid> &ownerCommandIds) const;
    // Checks, in this order, the command's own runner and the owner's limit; only when the run is
    // admitted is a finished previous runner cleared and dropped.
    Admission admit(const QUuid &commandId, const QList<QUuid> &ownerCommandIds);
    void insert(const QUuid &commandId, std::shared_ptr<ServiceViewModel> runner);
    void remove(const QUuid &commandId) { m_runners.remove(commandId); }

private:
    QHash<QUuid, std::shared_ptr<ServiceViewModel>> m_runners;
};

} // namespace bramblet
