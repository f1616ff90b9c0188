/*
 * Walks the requirements depth first and appends a service once its moved requirements are in the
 * list, so moved [A, B] with A requiring B gives [B, A].
 */
#include "worktrees/RunFolderOrder.h"

#include <QSet>

namespace bramblet {

QList<QUuid> runFolderRestartOrder(const QList<QUuid> &moved,
                                   const std::function<std::optional<QList<QUuid>>(const QUuid &)> &requiresOf)
{
    const QSet<QUuid> keys(moved.cbegin(), moved.cend());
    QSet<QUuid> visited;
    QList<QUuid> order;
    const std::function<void(const QUuid &)> add = [&](const QUuid &id) {
        if (!keys.contains(id) || visited.contains(id))
            return;
        // Marked before the recursion, so services that require each other end the walk instead of
        // looping.
        visited.insert(id);
        if (const std::optional<QList<QUuid>> requirements = requiresOf(id)) {
            for (const QUuid &required : *requirements)
                add(required);
        }
        order.append(id);
    };
    for (const QUuid &id : moved)
        add(id);
    return order;
}

} // namespace bramblet
