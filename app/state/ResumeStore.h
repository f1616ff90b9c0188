#pragma once

// What can come back: the services that ran at the last quit, while the load resumes them or the
// resume sheet offers them, and the views and panes closed in this run, for Reopen Closed Pane.
// AppState owns the one store (resumeStore()); the load, the resume scheduler and the view
// switch fill it, and the main window's resume sheet follows `pendingResumeChanged`.

#include "model/Service.h"
#include "model/Workspace.h"
#include "state/ClosedLayout.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// Services offered for resume, grouped by workspace.
struct ResumeGroup {
    Workspace workspace;
    QList<Service> projects;
};

class ResumeStore : public QObject {
    Q_OBJECT

public:
    static constexpr int kClosedLayoutLimit = 20;

    explicit ResumeStore(QObject *parent = nullptr);
    ~ResumeStore() override;

    // From the reaping of old process groups until the load's resume has run; `resumingChanged`
    // when it changes (AppState passes it on as a change of the load flags).
    bool isResumingProjects() const { return m_isResumingProjects; }
    void setResumingProjects(bool resuming);

    // The services still waiting for their resumed start.
    const QSet<QUuid> &pendingResumeProjectIds() const { return m_pendingResumeProjectIds; }
    bool isPendingResume(const QUuid &id) const { return m_pendingResumeProjectIds.contains(id); }
    void setPendingResumeProjectIds(QSet<QUuid> ids);
    // What the resume sheet offers; none when it shows nothing.
    const std::optional<QList<ResumeGroup>> &pendingResumeData() const { return m_pendingResumeData; }
    void setPendingResumeData(std::optional<QList<ResumeGroup>> data);

    // The view shown during the resume whose services the scheduler serves next; taking it clears it.
    void setPrioritizedResumeLayoutId(std::optional<QUuid> layoutId) { m_prioritizedResumeLayoutId = layoutId; }
    std::optional<QUuid> takePrioritizedResumeLayoutId();

    // Newest last, at most kClosedLayoutLimit; never saved.
    const QList<ClosedLayout> &closedLayouts() const { return m_closedLayouts; }
    void rememberClosedLayout(ClosedLayout record);
    // Drops the records `forget` picks (a removed folder's views and panes can no longer come back).
    void forgetClosedLayouts(const std::function<bool(const ClosedLayout &)> &forget);
    // The newest record, taken off the list; none when the list is empty.
    std::optional<ClosedLayout> takeNewestClosedLayout();

Q_SIGNALS:
    void resumingChanged();
    void pendingResumeChanged();

private:
    bool m_isResumingProjects = false;
    QSet<QUuid> m_pendingResumeProjectIds;
    std::optional<QList<ResumeGroup>> m_pendingResumeData;
    std::optional<QUuid> m_prioritizedResumeLayoutId;
    QList<ClosedLayout> m_closedLayouts;
};

} // namespace bramblet
