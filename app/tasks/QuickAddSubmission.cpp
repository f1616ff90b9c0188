/*
 * Saves a new card in two steps, screenshot files first and board second, as a coroutine that may
 * be suspended during each. The configuration, the screenshot storage and the board's store can go
 * away during a wait, so they are held through QPointer. A failed screenshot save, a missing board
 * and a board without columns come back as text in the outcome. In the last case the files just
 * written are removed again.
 */
#include "tasks/QuickAddSubmission.h"

#include "config/ConfigurationManager.h"
#include "config/KanbanBoardStore.h"
#include "config/KanbanChangesInFlight.h"
#include "config/ScreenshotStorage.h"
#include "model/Error.h"
#include "model/KanbanOperations.h"
#include "model/Log.h"

#include <QPointer>

namespace bramblet {

namespace {

// Ends the in-flight count however the save ends.
struct InFlight {
    InFlight() { KanbanChangesInFlight::instance().begin(); }
    ~InFlight() { KanbanChangesInFlight::instance().end(); }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;
};

} // namespace

QCoro::Task<QuickAddOutcome> saveQuickAddCard(ConfigurationManager &config, QUuid workspaceId, KanbanCard card,
                                              std::optional<QuickAddScreenshot> screenshot)
{
    // Lives in the coroutine's frame, so the count also covers the time spent suspended and drops
    // at whichever co_return or exception ends the save.
    const InFlight inFlight;
    QPointer<ConfigurationManager> manager(&config);
    card.hasScreenshot = false;
    if (screenshot) {
        QPointer<ScreenshotStorage> storage = config.screenshotStorage();
        std::optional<QString> failure;
        try {
            co_await storage->save(screenshot->image, screenshot->thumbnail, card.id);
        } catch (const std::exception &e) {
            failure = errorDescription(e);
        }
        // The message is carried out of the handler because C++ allows no co_await inside a catch
        // block, and removing the files has to wait.
        if (failure) {
            log(u"QuickAddTask", QStringLiteral("Screenshot save failed: ") + *failure);
            if (storage) {
                co_await storage->deleteFiles(card.id);
            }
            co_return QuickAddOutcome{std::nullopt, QStringLiteral("The screenshot could not be saved: ") + *failure};
        }
        card.hasScreenshot = true;
    }
    if (!manager) {
        co_return QuickAddOutcome{std::nullopt, QStringLiteral("The task board is not available.")};
    }
    QPointer<KanbanBoardStore> store = manager->kanbanBoardStore(workspaceId);
    co_await store->loadBoard();
    if (!store || !store->cachedBoard()) {
        co_return QuickAddOutcome{std::nullopt, QStringLiteral("The task board is not available.")};
    }
    // From here to setBoard nothing suspends: no other change of the store comes in between.
    KanbanBoard board = *store->cachedBoard();
    // Sorted as a copy, so the board keeps its columns in their stored order.
    QList<KanbanColumn> columns = board.columns;
    sortKanbanColumnsByOrder(columns);
    if (columns.isEmpty()) {
        if (card.hasScreenshot && manager) {
            co_await manager->screenshotStorage()->deleteFiles(card.id);
        }
        co_return QuickAddOutcome{std::nullopt,
                                  QStringLiteral("The board has no columns. Add a column to the board first.")};
    }
    card.columnId = columns.first().id;
    // A card with labels A and B, saved to a board that holds only B, keeps B alone.
    card.labelIds.removeIf([&board](const QUuid &label) {
        return std::none_of(board.labels.cbegin(), board.labels.cend(),
                            [&label](const KanbanLabel &known) { return known.id == label; });
    });
    kanban::addCard(board, card, true);
    board.updatedAt = QDateTime::currentDateTimeUtc();
    store->setBoard(std::move(board));
    co_return QuickAddOutcome{card, std::nullopt};
}

} // namespace bramblet
