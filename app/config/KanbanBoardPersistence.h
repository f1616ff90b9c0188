#pragma once

#include "model/KanbanBoard.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bramblet {

// The four storage operations of one workspace's task board, bound to that workspace by whoever
// makes the store. Failures are thrown (bramblet::Error or another std::exception).
struct KanbanBoardPersistence {
    // The stored board, or nothing when none is stored; throws when it cannot be read.
    std::function<QCoro::Task<std::optional<KanbanBoard>>()> load;
    std::function<QCoro::Task<void>(KanbanBoard)> save;
    // Service UUID -> project-folder UUID; never fails.
    std::function<QCoro::Task<QHash<QUuid, QUuid>>()> projectIdByServiceId;
    // Copies the stored board aside; names where the copy went, or nothing when there was none.
    std::function<QCoro::Task<std::optional<QString>>()> preserveUnreadable;
};

} // namespace bramblet
