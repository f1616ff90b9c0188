/*
 * Holds state for its callers and makes no decisions about it. The setters replace a whole value
 * at once, and the take functions hand a value over and clear it in the same call.
 */
#include "state/ResumeStore.h"

#include <utility>

namespace bramblet {

ResumeStore::ResumeStore(QObject *parent)
    : QObject(parent)
{}

ResumeStore::~ResumeStore() = default;

void ResumeStore::setResumingProjects(bool resuming)
{
    // Signals only on a real change, unlike the two pending setters below, which signal on every
    // call.
    if (m_isResumingProjects != resuming) {
        m_isResumingProjects = resuming;
        Q_EMIT resumingChanged();
    }
}

void ResumeStore::setPendingResumeProjectIds(QSet<QUuid> ids)
{
    m_pendingResumeProjectIds = std::move(ids);
    Q_EMIT pendingResumeChanged();
}

void ResumeStore::setPendingResumeData(std::optional<QList<ResumeGroup>> data)
{
    m_pendingResumeData = std::move(data);
    Q_EMIT pendingResumeChanged();
}

std::optional<QUuid> ResumeStore::takePrioritizedResumeLayoutId()
{
    return std::exchange(m_prioritizedResumeLayoutId, std::nullopt);
}

void ResumeStore::rememberClosedLayout(ClosedLayout record)
{
    // Room is made before the append, so with 20 records held the front one, the oldest, goes and
    // the size stays 20.
    if (m_closedLayouts.size() >= kClosedLayoutLimit) {
        m_closedLayouts.removeFirst();
    }
    m_closedLayouts.append(std::move(record));
}

void ResumeStore::forgetClosedLayouts(const std::function<bool(const ClosedLayout &)> &forget)
{
    m_closedLayouts.removeIf(forget);
}

std::optional<ClosedLayout> ResumeStore::takeNewestClosedLayout()
{
    if (m_closedLayouts.isEmpty()) {
        return std::nullopt;
    }
    return m_closedLayouts.takeLast();
}

} // namespace bramblet
