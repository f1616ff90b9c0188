#pragma once

// The order in which services moved into or out of worktree folders are restarted: every service
// after the ones it requires, where those are moved too. A required service that is not moved is
// neither restarted nor followed further. Pure.

#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// `requiresOf` gives a moved service's requirements, or none when it has no view model (then it
// is listed without them).
QList<QUuid> runFolderRestartOrder(const QList<QUuid> &moved,
                                   const std::function<std::optional<QList<QUuid>>(const QUuid &)> &requiresOf);

} // namespace bramblet
