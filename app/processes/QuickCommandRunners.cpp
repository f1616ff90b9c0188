/*
 * Limits how many quick commands of one owner run at once. A caller asks admit() first and stores
 * the new runner with insert() only after Admitted, as admit() reserves no place.
 */
#include "processes/QuickCommandRunners.h"

namespace bramblet {

int QuickCommandRunners::runningCount(const QList<QUuid> &ownerCommandIds) const
{
    int count = 0;
    for (const QUuid &id : ownerCommandIds) {
        // An unknown id gives a null runner and is not counted.
        if (const auto runner = m_runners.value(id); runner && runner->project().state.isRunningOrStarting()) {
            ++count;
        }
    }
    return count;
}

QuickCommandRunners::Admission QuickCommandRunners::admit(const QUuid &commandId, const QList<QUuid> &ownerCommandIds)
{
    const auto previous = m_runners.value(commandId);
    if (previous && previous->project().state.isRunningOrStarting()) {
        return AlreadyRunning{};
    }
    const int active = runningCount(ownerCommandIds);
    if (active >= parallelLimit) {
        return LimitReached{active, parallelLimit};
    }
    // Done only after the limit check, so a refused start keeps the finished runner and its log.
    if (previous) {
        previous->logBuffer()->clear();
        m_runners.remove(commandId);
    }
    return Admitted{};
}

void QuickCommandRunners::insert(const QUuid &commandId, std::shared_ptr<ServiceViewModel> runner)
{
    m_runners.insert(commandId, std::move(runner));
}

} // namespace bramblet
