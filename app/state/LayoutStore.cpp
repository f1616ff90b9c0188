#include "state/LayoutStore.h"

#include <algorithm>
#include <utility>

namespace bramblet {

LayoutStore::LayoutStore(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

LayoutStore::~LayoutStore() = default;

void LayoutStore::setLayouts(QList<Layout> layouts)
{
    m_layouts = std::move(layouts);
    Q_EMIT layoutsChanged();
}

void LayoutStore::rebuildIndex()
{
    QHash<QUuid, Layout> index;
    for (const Layout &layout : m_layouts) {
        index.insert(layout.id, layout); // a later duplicate replaces the earlier one
    }
    m_layoutsById = std::move(index);
}

std::optional<Layout> LayoutStore::layoutWithId(const QUuid &id) const
{
    const auto it = m_layoutsById.constFind(id);
    if (it == m_layoutsById.cend()) {
        return std::nullopt;
    }
    return *it;
}

QList<Layout> LayoutStore::layoutsInWorkspace(const QUuid &workspaceId) const
{
    QList<Layout> result;
    for (const Layout &layout : m_layouts) {
        if (layout.workspaceId == workspaceId) {
            result.append(layout);
        }
    }
    std::stable_sort(result.begin(), result.end(), [](const Layout &a, const Layout &b) { return a.order < b.order; });
    return result;
}

void LayoutStore::setLayoutActivationOrder(QList<QUuid> order)
{
    if (order != m_layoutActivationOrder) {
        m_layoutActivationOrder = std::move(order);
        Q_EMIT layoutActivationOrderChanged();
    }
}

} // namespace bramblet
