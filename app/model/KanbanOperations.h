#pragma once

// The operations through which every editor of a task board changes it or looks something up in it:
// the board's view model, the task routes of the HTTP API, quick add and the board store. Each one is
// a plain function of one board value: the changing ones work in place on the caller's copy, the
// resolvers only read. None of them stores the board, stamps the board's own `updatedAt` or tells
// anyone; callers do that after a change. A boolean result says whether the board changed, an empty
// optional that nothing was found. Nothing here throws: ids that name nothing end the operation with
// no change, and positions are clamped.

#include "model/KanbanBoard.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet::kanban {

// Adds the card, unchanged, to the column its `columnId` names, at the top or the bottom. False when
// that column does not exist.
bool addCard(KanbanBoard &board, const KanbanCard &card, bool atTop);

// Copies the editable fields (title, description, project, due date, screenshot flag and the labels
// that exist on the board) onto the stored card of that id and stamps it. Archived cards are not
// searched; the card's column is moveCard's business.
bool updateCard(KanbanBoard &board, const KanbanCard &card, const QDateTime &now);

// Moves a card into a column at `index`, counted among the column's other cards and clamped; no
// index means the bottom.
bool moveCard(KanbanBoard &board, const QUuid &cardId, const QUuid &columnId, std::optional<qsizetype> index,
              const QDateTime &now);

// Takes a card off the board into the archive and returns it as archived.
std::optional<KanbanCard> archiveCard(KanbanBoard &board, const QUuid &cardId, const QDateTime &now);

// Brings an archived card back to the bottom of a column.
bool restoreArchivedCard(KanbanBoard &board, const QUuid &cardId, const QUuid &columnId, const QDateTime &now);

// Removes a card from the board and the archive and strips its id from every column, also when no
// card had it. Returns the card removed (the caller deletes its screenshot files).
std::optional<KanbanCard> deleteCard(KanbanBoard &board, const QUuid &cardId);

// Puts a label on a card or takes every occurrence of it off. A label not on the board is never put
// on a card.
void toggleCardLabel(KanbanBoard &board, const QUuid &labelId, const QUuid &cardId, const QDateTime &now);

// Appends a column after all others, its order one above the largest (0 on an empty board).
void addColumn(KanbanBoard &board, KanbanColumn column);
void renameColumn(KanbanBoard &board, const QUuid &columnId, const QString &name);
void setColumnColor(KanbanBoard &board, const QUuid &columnId, const std::optional<QString> &color);
void setColumnIcon(KanbanBoard &board, const QUuid &columnId, const std::optional<QString> &icon);

// Removes a column; its cards go to the bottom of the first remaining column in the list, or into the
// archive when it was the last column.
void deleteColumn(KanbanBoard &board, const QUuid &columnId, const QDateTime &now);

// Replaces a label by id; cards are not touched.
void updateLabel(KanbanBoard &board, const KanbanLabel &label);
// Removes a label from the board and from every card, archived ones included.
void deleteLabel(KanbanBoard &board, const QUuid &labelId);

// Re-points cards that name a service to that service's project folder. True when a card changed.
bool assignCardsToProjects(KanbanBoard &board, const QHash<QUuid, QUuid> &projectIdByServiceId);

// Find a column or label by id text or, when the text is no UUID, by name regardless of case. The text
// is percent-decoded first unless it holds a malformed sequence.
std::optional<KanbanColumn> resolveColumn(const KanbanBoard &board, const QString &text);
std::optional<KanbanLabel> resolveLabel(const KanbanBoard &board, const QString &text);

// Maps a drop position counted among the cards a filtered column shows onto the column's full list,
// both without the dragged card: before the shown card at that position, else right after the last
// shown card, else at the bottom. Hidden cards thus keep their places around the drop.
qsizetype dropIndexInColumn(const QList<QUuid> &columnCardIds, const QList<QUuid> &shownCardIds,
                            const QUuid &draggedCardId, qsizetype shownIndex);

// A due date is overdue once its local calendar day is over: a card due today is not overdue, at any
// hour.
bool isOverdue(const QDateTime &dueDate, const QDateTime &now);

} // namespace bramblet::kanban

namespace bramblet {

// Sorts columns by ascending `order`; columns of equal order keep their places in the list.
void sortKanbanColumnsByOrder(QList<KanbanColumn> &columns);

} // namespace bramblet
