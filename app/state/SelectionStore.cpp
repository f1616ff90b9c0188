#include "state/SelectionStore.h"

#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SettingsStore.h"
#include "state/WorkspaceStore.h"

#include <QSet>

namespace bramblet {

SelectionStore::SelectionStore(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

SelectionStore::~SelectionStore() = default;

void SelectionStore::setSelectedWorkspaceId(std::optional<QUuid> id)
{
    const auto old = m_selectedWorkspaceId;
    m_selectedWorkspaceId = id;
    if (old != id) {
        Q_EMIT selectedWorkspaceIdChanged();
    }
    m_state.selectedWorkspaceIdDidSet(old);
}

void SelectionStore::setSelectedLayoutId(std::optional<QUuid> id)
{
    const auto old = m_selectedLayoutId;
    m_selectedLayoutId = id;
    if (old != id) {
        Q_EMIT selectedLayoutIdChanged();
    }
    m_state.selectedLayoutIdDidSet(old);
}

void SelectionStore::setSelectedProjectId(std::optional<QUuid> id)
{
    const auto old = m_selectedProjectId;
    m_selectedProjectId = id;
    if (old != id) {
        Q_EMIT selectedProjectIdChanged();
    }
    m_state.selectedProjectIdDidSet(old);
}

std::optional<Workspace> SelectionStore::selectedWorkspace() const
{
    if (!m_selectedWorkspaceId) {
        return std::nullopt;
    }
    for (const Workspace &workspace : m_state.workspaceStore().workspaces()) {
        if (workspace.id == *m_selectedWorkspaceId) {
            return workspace;
        }
    }
    return std::nullopt;
}

std::optional<Layout> SelectionStore::selectedLayout() const
{
    if (!m_selectedLayoutId) {
        return std::nullopt;
    }
    return m_state.layoutStore().layoutWithId(*m_selectedLayoutId);
}

QList<Layout> SelectionStore::focusLayouts() const
{
    const LayoutStore &layouts = m_state.layoutStore();
    QList<Layout> result;
    QSet<QUuid> listed;
    for (const QUuid &id : m_state.settingsStore().settings().focusLayoutIds) {
        if (const auto it = layouts.index().constFind(id); it != layouts.index().cend()) {
            result.append(*it);
            listed.insert(id);
        }
    }
    for (const Layout &layout : layouts.layouts()) {
        if (layout.workspaceId == focusWorkspaceId && !listed.contains(layout.id)) {
            result.append(layout);
        }
    }
    return result;
}

} // namespace bramblet
