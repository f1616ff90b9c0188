#pragma once

// What quick add does when the user submits a task: the screenshot (when there is one) is written
// first, then the card goes to the top of the lowest-ordered column of the board the workspace's
// store holds at that moment. The outcome says whether the card is on the board and, when not, why:
// the sheet closes only on success and otherwise stays open with the message, so no task is lost
// silently and no card claims a screenshot that was never written.

#include "model/KanbanCard.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet {

class ConfigurationManager;

struct QuickAddScreenshot {
    QByteArray image;     // the capture's bytes as the browser encoded them (JPEG)
    QByteArray thumbnail; // PNG
};

struct QuickAddOutcome {
    std::optional<KanbanCard> added; // the card as it went onto the board
    std::optional<QString> error;    // why nothing was added
};

// `card.columnId` is chosen here; labels the board does not have are dropped. The change counts as
// on its way to the store until it has landed, so quitting meanwhile waits for it.
QCoro::Task<QuickAddOutcome> saveQuickAddCard(ConfigurationManager &config, QUuid workspaceId, KanbanCard card,
                                              std::optional<QuickAddScreenshot> screenshot);

} // namespace bramblet
