#include "state/SelectionStore.h"

#include "state/AppState.h"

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

} // namespace bramblet
