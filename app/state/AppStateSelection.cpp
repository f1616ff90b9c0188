// The selection: its three setters and their observers, the two halves of a workspace switch, the
// theme that follows what is on screen, and the remembered selection of each workspace.

#include "model/Json.h"
#include "state/AppState.h"
#include "state/LayoutStore.h"

#include "state/PerformanceTimingWriter.h"
#include "state/SelectionStore.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

namespace bramblet {

namespace {

// A workspace switch runs in two halves. The setter's observer stores the new workspace's
// remembered view as a pending selection and themes for it at once; the queued
// finishWorkspaceSwitch then settles the real selection and clears the pending one. While a
// selection is pending, applyTheme takes its layout from there and persistSelection writes
// nothing. Selecting a service clears the layout and may itself start a workspace switch.
QString idText(const std::optional<QUuid> &id)
{
    return id ? json::uuidText(*id) : QStringLiteral("none");
}

} // namespace

void AppState::selectedWorkspaceIdDidSet(std::optional<QUuid> old)
{
    const std::optional<QUuid> now = m_selectionStore->selectedWorkspaceId();
    if (now == old) {
        return;
    }
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    m_neighbours.metrics->setActiveWorkspace(now, startedAt);
    if (hasCompletedInitialLoad()) {
        m_neighbours.telemetry->track(QStringLiteral("workspace_selected"));
        if (now == focusWorkspaceId) {
            m_neighbours.telemetry->trackFeatureUse(QStringLiteral("focusMode"), QStringLiteral("ui"));
        }
    }
    // Nothing is saved while an earlier switch is unfinished. Going from A to B and straight on to
    // C, the selected ids can still be A's when C is set, and saving them would overwrite what B
    // remembers.
    if (old && !m_selectionStore->pendingWorkspaceSelection()) {
        m_configManager->saveLastSelection(*old, m_selectionStore->selectedLayoutId(),
                                           m_selectionStore->selectedProjectId());
    }
    // Layout id and content key are captured now, so the second half can tell whether what is
    // shown has really changed.
    const QString signature =
        selectionContentKey(m_selectionStore->selectedLayoutId(), m_selectionStore->selectedProjectId());
    const std::optional<QUuid> carriedLayoutId = m_selectionStore->selectedLayoutId();
    if (now) {
        m_selectionStore->setPendingWorkspaceSelection(selectionForWorkspace(*now));
    }
    // Uses the pending selection set just above, so the new workspace's theme appears before its
    // layout is selected.
    applyTheme();
    QPointer<AppState> self(this);
    // Queued so that the setter returns first, and a view or service chosen in the same pass is in
    // place when the second half looks at the selection.
    QMetaObject::invokeMethod(
        this,
        [self, now, carriedLayoutId, startedAt, old, signature] {
            if (self) {
                self->finishWorkspaceSwitch(now, carriedLayoutId, startedAt, old, signature);
            }
        },
        Qt::QueuedConnection);
}

void AppState::finishWorkspaceSwitch(std::optional<QUuid> now, std::optional<QUuid> carriedLayoutId,
                                     QDateTime startedAt, std::optional<QUuid> old, QString signature)
{
    // A view or service of the new workspace chosen since the change (by the load's rules, or by
    // selecting a service, which moved here) is kept; otherwise the workspace's remembered one.
    if (now && m_selectionStore->selectedWorkspaceId() == now && !selectionBelongsTo(*now)) {
        restoreSelectionForWorkspace(*now);
    }
    // False when a later switch has overtaken this one; the later one's own second half then does
    // this work. The pending selection must be cleared first, or applyTheme would still read it
    // and persistSelection would return without saving.
    if (m_selectionStore->selectedWorkspaceId() == now) {
        m_selectionStore->setPendingWorkspaceSelection(std::nullopt);
        applyTheme();
        persistSelection();
    }
    // Catches a change the layout observer cannot see. If both workspaces show a service and no
    // layout, the layout id is empty before and after, but the key differs, so the panes are told
    // to refresh here.
    if (m_selectionStore->selectedLayoutId() == carriedLayoutId &&
        selectionContentKey(m_selectionStore->selectedLayoutId(), m_selectionStore->selectedProjectId()) != signature) {
        m_neighbours.panels->bumpRefreshEpoch();
    }
    // This is wall-clock time, which may be set back during the switch; a negative difference is
    // recorded as 0.
    const qint64 elapsed = std::max<qint64>(0, startedAt.msecsTo(QDateTime::currentDateTimeUtc()));
    recordWorkspaceSwitchTiming(elapsed, old, now);
    m_neighbours.metrics->recordSample(QStringLiteral("workspace_switch"));
}

// A selected layout decides alone, and the service counts only when there is none. A layout that
// no longer exists, or no selection at all, gives false, which makes finishWorkspaceSwitch restore
// the remembered view.
bool AppState::selectionBelongsTo(const QUuid &workspaceId) const
{
    if (m_selectionStore->selectedLayoutId()) {
        const auto layout = layoutWithId(*m_selectionStore->selectedLayoutId());
        return layout && layout->workspaceId == workspaceId;
    }
    return m_selectionStore->selectedProjectId() &&
        workspaceContainingService(*m_selectionStore->selectedProjectId()) == workspaceId;
}

void AppState::recordWorkspaceSwitchTiming(qint64 elapsedMs, std::optional<QUuid> old, std::optional<QUuid> now)
{
    PerformanceTimingWriter::recordTiming(
        configFolderPath(), m_neighbours.metrics->profilerEnabled(), m_neighbours.metrics->activeRunId(),
        QStringLiteral("workspace_switch"), elapsedMs, true,
        {{QStringLiteral("fromWorkspaceId"), idText(old)}, {QStringLiteral("toWorkspaceId"), idText(now)}});
}

void AppState::selectedLayoutIdDidSet(std::optional<QUuid> old)
{
    if (m_selectionStore->selectedLayoutId() == old) {
        return;
    }
    refreshSelectedLayoutSessionIds();
    applyTheme();
    handleLayoutSwitch(old, m_selectionStore->selectedLayoutId());
}

void AppState::selectedProjectIdDidSet(std::optional<QUuid> old)
{
    // Clearing the service needs no follow-up, so only a new, non-empty id goes on.
    if (m_selectionStore->selectedProjectId() == old || !m_selectionStore->selectedProjectId()) {
        return;
    }
    m_selectionStore->setSelectedLayoutId(std::nullopt);
    if (hasCompletedInitialLoad()) {
        m_neighbours.telemetry->track(QStringLiteral("project_selected"));
    }
    if (const auto workspaceId = workspaceContainingService(*m_selectionStore->selectedProjectId())) {
        // Starts a workspace switch from within this observer. finishWorkspaceSwitch later finds
        // through selectionBelongsTo that the service lives in the new workspace, and keeps it.
        if (workspaceId != m_selectionStore->selectedWorkspaceId()) {
            m_selectionStore->setSelectedWorkspaceId(workspaceId);
        }
    }
}

void AppState::applyTheme(std::optional<ThemeSource> given)
{
    const ThemeSource source = given ? *given : ThemeSource::of(settings());
    const std::optional<WorkspaceSelection> pending = m_selectionStore->pendingWorkspaceSelection();
    // A pending selection wins even if it has no layout; the old layout must not decide the new
    // workspace's theme.
    const std::optional<QUuid> view = pending ? pending->layoutId : m_selectionStore->selectedLayoutId();
    const ThemeDefinition definition = ThemeDefinition::resolve(source.assignments, source.theme, source.customThemes,
                                                                m_selectionStore->selectedWorkspaceId(), view);
    const ThemeColors theme = definition.makeTheme().withAccent(source.accent);
    // An unchanged theme ends here, so repeated calls during a switch neither write the last-used
    // theme nor set it again.
    if (theme == m_settingsStore->theme()) {
        return;
    }
    definition.saveAsLastUsed(*m_userDefaults);
    m_settingsStore->setTheme(theme);
}

void AppState::persistSelection()
{
    // During a switch the workspace id is already new while layout and service may still be the
    // old ones, and saving would pair them wrongly. finishWorkspaceSwitch calls again once the
    // selection has settled.
    if (m_selectionStore->pendingWorkspaceSelection()) {
        return;
    }
    m_configManager->saveSelectedIds(m_selectionStore->selectedWorkspaceId(), m_selectionStore->selectedLayoutId(),
                                     m_selectionStore->selectedProjectId());
    // The Focus list remembers its view under its own id, as a workspace does.
    if (m_selectionStore->selectedWorkspaceId()) {
        m_configManager->saveLastSelection(*m_selectionStore->selectedWorkspaceId(),
                                           m_selectionStore->selectedLayoutId(), m_selectionStore->selectedProjectId());
    }
}

bool AppState::isFocusWorkspaceSelected() const
{
    return m_selectionStore->isFocusWorkspaceSelected();
}

QList<Layout> AppState::layoutsInWorkspace(const QUuid &workspaceId) const
{
    return m_layoutStore->layoutsInWorkspace(workspaceId);
}

} // namespace bramblet
