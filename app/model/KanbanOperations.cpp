/*
 * Edits and searches one board held in memory, where a card's place is recorded twice: in the
 * card's `columnId` and in the `cardIds` list of that column. Operations that place or move a card
 * therefore write both sides, and those that take it off the board strip its id from the columns.
 * The file-local helpers find, take or strip entries by id; lookups come before the first write
 * where a missing id must leave the board untouched. Text lookups share one path: percent-decode,
 * test for a bare UUID, then compare ids or names.
 */
#include "model/KanbanOperations.h"

#include <QSet>

#include <algorithm>

namespace bramblet::kanban {

namespace {

// The pointer aims into the list itself, so it holds only until that list gains or loses elements.
KanbanCard *findBoardCard(QList<KanbanCard> &cards, const QUuid &id)
{
    const auto it = std::find_if(cards.begin(), cards.end(), [&](const KanbanCard &c) { return c.id == id; });
    return it == cards.end() ? nullptr : &*it;
}

KanbanColumn *findBoardColumn(QList<KanbanColumn> &columns, const QUuid &id)
{
    const auto it = std::find_if(columns.begin(), columns.end(), [&](const KanbanColumn &c) { return c.id == id; });
    return it == columns.end() ? nullptr : &*it;
}

// Goes through all columns, not just the one the card names, and removes repeated entries as well.
void stripCardId(KanbanBoard &board, const QUuid &cardId)
{
    for (KanbanColumn &column : board.columns) {
        column.cardIds.removeAll(cardId);
    }
}

// Removes only the first match and returns at once, so the index is never used after the list has
// shifted.
std::optional<KanbanCard> takeFirstCard(QList<KanbanCard> &cards, const QUuid &id)
{
    for (qsizetype i = 0; i < cards.size(); ++i) {
        if (cards.at(i).id == id) {
            return cards.takeAt(i);
        }
    }
    return std::nullopt;
}

// Gives 0 to 15 for ASCII hex digits, for example 'f' - 'a' + 10 = 15, and -1 for anything else,
// digits of other scripts included.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// Percent-decodes the text; a '%' not followed by two hex digits leaves the whole text as it came.
QString percentDecodedOrSame(const QString &text)
{
    if (!text.contains(u'%')) {
        return text;
    }
    // Decoding works on UTF-8 bytes because one character may span several escapes: "%C3%A9"
    // yields two bytes that together form a single letter.
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) != '%') {
            bytes.append(utf8.at(i));
            continue;
        }
        // Both digits must lie inside the text: in "50%" the sign is at index 2 of 3 bytes, 2 + 2
        // >= 3 holds, and the text is returned unchanged.
        if (i + 2 >= utf8.size()) {
            return text;
        }
        const int high = hexDigitValue(QChar::fromLatin1(utf8.at(i + 1)));
        const int low = hexDigitValue(QChar::fromLatin1(utf8.at(i + 2)));
        if (high < 0 || low < 0) {
            return text;
        }
        // For "%20" this is 2 * 16 + 0 = 32, a space.
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return QString::fromUtf8(bytes);
}

// Only the bare 36-character form counts as an identifier; braces and other forms are names.
std::optional<QUuid> bareUuid(const QString &text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    // Dashes must stand at exactly these four places, which cut the 36 characters into groups of
    // 8, 4, 4, 4 and 12; every other place needs a hex digit.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text.at(i) != u'-' : hexDigitValue(text.at(i)) < 0) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

// Works for any item type with `id` and `name`. The result is a copy, so changing it does not
// change the board.
template<typename Item>
std::optional<Item> resolveByIdOrName(const QList<Item> &items, const QString &text)
{
    const QString decoded = percentDecodedOrSame(text);
    if (const std::optional<QUuid> id = bareUuid(decoded)) {
        for (const Item &item : items) {
            if (item.id == *id) {
                return item;
            }
        }
        // Text shaped like an identifier is never tried as a name, so an unknown id finds nothing
        // even if an item is named that way.
        return std::nullopt;
    }
    const QString wanted = decoded.toLower();
    // When several items share a name, the first in list order wins. Names are compared whole,
    // without trimming.
    for (const Item &item : items) {
        if (item.name.toLower() == wanted) {
            return item;
        }
    }
    return std::nullopt;
}

} // namespace

// Only the column is checked, not whether the card's id is already in use, so the caller must
// bring a fresh id.
bool addCard(KanbanBoard &board, const KanbanCard &card, bool atTop)
{
    KanbanColumn *column = findBoardColumn(board.columns, card.columnId);
    if (!column) {
        return false;
    }
    board.cards.append(card);
    if (atTop) {
        column->cardIds.prepend(card.id);
    } else {
        column->cardIds.append(card.id);
    }
    return true;
}

bool updateCard(KanbanBoard &board, const KanbanCard &card, const QDateTime &now)
{
    KanbanCard *stored = findBoardCard(board.cards, card.id);
    if (!stored) {
        return false;
    }
    // Fields are copied one by one rather than by assigning the whole card, so the stored
    // `columnId` and archive flag stay in step with the lists that hold the card.
    stored->title = card.title;
    stored->description = card.description;
    stored->projectId = card.projectId;
    stored->dueDate = card.dueDate;
    stored->hasScreenshot = card.hasScreenshot;
    // Label ids unknown to the board are dropped; the rest keep the order the caller gave them.
    QSet<QUuid> known;
    for (const KanbanLabel &label : board.labels) {
        known.insert(label.id);
    }
    stored->labelIds.clear();
    for (const QUuid &labelId : card.labelIds) {
        if (known.contains(labelId)) {
            stored->labelIds.append(labelId);
        }
    }
    stored->updatedAt = now;
    return true;
}

bool moveCard(KanbanBoard &board, const QUuid &cardId, const QUuid &columnId, std::optional<qsizetype> index,
              const QDateTime &now)
{
    // Both lookups come before any change. The pointers stay good through stripCardId, which edits
    // the id lists inside the columns but not the list of columns.
    KanbanCard *card = findBoardCard(board.cards, cardId);
    KanbanColumn *target = findBoardColumn(board.columns, columnId);
    if (!card || !target) {
        return false;
    }
    // The card must leave its old place before positions are counted. Moving a to index 2 in [a,
    // b, c] first gives [b, c], then [b, c, a]; otherwise the index would count the card itself.
    stripCardId(board, cardId);
    const qsizetype count = target->cardIds.size();
    // A negative index becomes 0 and one past the end becomes the count, which insert accepts as
    // an append.
    const qsizetype position = index ? std::clamp<qsizetype>(*index, 0, count) : count;
    target->cardIds.insert(position, cardId);
    card->columnId = target->id;
    card->updatedAt = now;
    return true;
}

std::optional<KanbanCard> archiveCard(KanbanBoard &board, const QUuid &cardId, const QDateTime &now)
{
    std::optional<KanbanCard> card = takeFirstCard(board.cards, cardId);
    if (!card) {
        return std::nullopt;
    }
    // The card keeps its `columnId` as a record of where it was, but no column may go on listing
    // it.
    stripCardId(board, cardId);
    card->isArchived = true;
    card->updatedAt = now;
    board.archivedCards.append(*card);
    return card;
}

bool restoreArchivedCard(KanbanBoard &board, const QUuid &cardId, const QUuid &columnId, const QDateTime &now)
{
    KanbanColumn *column = findBoardColumn(board.columns, columnId);
    // Both ids are checked before the card is taken out, so an unknown column leaves the card in
    // the archive.
    if (!column || !findBoardCard(board.archivedCards, cardId)) {
        return false;
    }
    // The check above has proved that the card is there, so the optional holds a value.
    KanbanCard card = *takeFirstCard(board.archivedCards, cardId);
    card.isArchived = false;
    card.columnId = column->id;
    card.updatedAt = now;
    board.cards.append(card);
    column->cardIds.append(cardId);
    return true;
}

std::optional<KanbanCard> deleteCard(KanbanBoard &board, const QUuid &cardId)
{
    // Both lists are searched even when the first has the card, so no second copy stays behind;
    // the board's copy is the one returned if both had it.
    std::optional<KanbanCard> onBoard = takeFirstCard(board.cards, cardId);
    std::optional<KanbanCard> archived = takeFirstCard(board.archivedCards, cardId);
    stripCardId(board, cardId);
    return onBoard ? onBoard : archived;
}

void toggleCardLabel(KanbanBoard &board, const QUuid &labelId, const QUuid &cardId, const QDateTime &now)
{
    KanbanCard *card = findBoardCard(board.cards, cardId);
    // The label must exist for removal as well as for adding; otherwise the card is neither
    // changed nor stamped.
    const bool labelExists = std::any_of(board.labels.cbegin(), board.labels.cend(),
                                         [&](const KanbanLabel &label) { return label.id == labelId; });
    if (!card || !labelExists) {
        return;
    }
    if (card->labelIds.contains(labelId)) {
        card->labelIds.removeAll(labelId);
    } else {
        card->labelIds.append(labelId);
    }
    card->updatedAt = now;
}

void addColumn(KanbanBoard &board, KanbanColumn column)
{
    // Starting at -1 gives the first column order 0; existing orders 0, 1 and 4 give 5, so gaps
    // are not filled.
    qint64 top = -1;
    for (const KanbanColumn &existing : board.columns) {
        top = std::max(top, existing.order);
    }
    column.order = top + 1;
    board.columns.append(std::move(column));
}

// An unknown id is ignored, and with no result the caller is not told.
void renameColumn(KanbanBoard &board, const QUuid &columnId, const QString &name)
{
    if (KanbanColumn *column = findBoardColumn(board.columns, columnId)) {
        column->name = name;
    }
}

// An empty optional clears the colour.
void setColumnColor(KanbanBoard &board, const QUuid &columnId, const std::optional<QString> &color)
{
    if (KanbanColumn *column = findBoardColumn(board.columns, columnId)) {
        column->color = color;
    }
}

void setColumnIcon(KanbanBoard &board, const QUuid &columnId, const std::optional<QString> &icon)
{
    if (KanbanColumn *column = findBoardColumn(board.columns, columnId)) {
        column->icon = icon;
    }
}

void deleteColumn(KanbanBoard &board, const QUuid &columnId, const QDateTime &now)
{
    const auto it = std::find_if(board.columns.begin(), board.columns.end(),
                                 [&](const KanbanColumn &c) { return c.id == columnId; });
    if (it == board.columns.end()) {
        return;
    }
    // The ids are copied first because erasing the column invalidates the iterator and destroys
    // its list.
    const QList<QUuid> cardIds = it->cardIds;
    board.columns.erase(it);
    if (!board.columns.isEmpty()) {
        // The receiver is the first column by list position, not the one with the smallest
        // `order`.
        KanbanColumn &receiver = board.columns.first();
        receiver.cardIds.append(cardIds);
        for (const QUuid &cardId : cardIds) {
            if (KanbanCard *card = findBoardCard(board.cards, cardId)) {
                card->columnId = receiver.id;
                card->updatedAt = now;
            }
        }
        return;
    }
    // No column is left to take the cards, so they are archived in the order the column listed
    // them.
    for (const QUuid &cardId : cardIds) {
        if (std::optional<KanbanCard> card = takeFirstCard(board.cards, cardId)) {
            card->isArchived = true;
            card->updatedAt = now;
            board.archivedCards.append(*card);
        }
    }
}

// Cards refer to labels by id, so one replacement here serves every card carrying the label.
void updateLabel(KanbanBoard &board, const KanbanLabel &label)
{
    for (KanbanLabel &existing : board.labels) {
        if (existing.id == label.id) {
            existing = label;
            return;
        }
    }
}

void deleteLabel(KanbanBoard &board, const QUuid &labelId)
{
    board.labels.removeIf([&](const KanbanLabel &label) { return label.id == labelId; });
    for (KanbanCard &card : board.cards) {
        card.labelIds.removeAll(labelId);
    }
    // Archived cards are cleaned too, so that restoring one does not bring back the id of a
    // deleted label.
    for (KanbanCard &card : board.archivedCards) {
        card.labelIds.removeAll(labelId);
    }
}

bool assignCardsToProjects(KanbanBoard &board, const QHash<QUuid, QUuid> &projectIdByServiceId)
{
    if (projectIdByServiceId.isEmpty()) {
        return false;
    }
    // The ids that are already targets. A card holding one is left alone even if that id is also a
    // key: with S to P and P to Q, a card on S becomes P and stays there on later runs.
    QSet<QUuid> projectIds;
    for (const QUuid &projectId : projectIdByServiceId) {
        projectIds.insert(projectId);
    }
    bool changed = false;
    // Board and archive get the same treatment. The cards' `updatedAt` is left as it was.
    const auto apply = [&](QList<KanbanCard> &cards) {
        for (KanbanCard &card : cards) {
            if (projectIds.contains(card.projectId)) {
                continue;
            }
            const auto it = projectIdByServiceId.constFind(card.projectId);
            if (it != projectIdByServiceId.constEnd() && *it != card.projectId) {
                card.projectId = *it;
                changed = true;
            }
        }
    };
    apply(board.cards);
    apply(board.archivedCards);
    return changed;
}

std::optional<KanbanColumn> resolveColumn(const KanbanBoard &board, const QString &text)
{
    return resolveByIdOrName(board.columns, text);
}

std::optional<KanbanLabel> resolveLabel(const KanbanBoard &board, const QString &text)
{
    return resolveByIdOrName(board.labels, text);
}

qsizetype dropIndexInColumn(const QList<QUuid> &columnCardIds, const QList<QUuid> &shownCardIds,
                            const QUuid &draggedCardId, qsizetype shownIndex)
{
    // The dragged card is left out of both lists because moveCard counts its index the same way.
    // Take column [a, b, c, d] showing a, c and d, with d dragged: the others are [a, b, c], the
    // shown ones [a, c].
    QList<QUuid> others = columnCardIds;
    others.removeAll(draggedCardId);
    QList<QUuid> shownOthers = shownCardIds;
    shownOthers.removeAll(draggedCardId);
    // Shown ids the column does not list (a board changed under the view) cannot anchor a drop.
    shownOthers.removeIf([&](const QUuid &id) { return !others.contains(id); });
    const qsizetype position = std::clamp<qsizetype>(shownIndex, 0, shownOthers.size());
    // In that example shown position 1 is c, which is at 2 in the full list, so the card lands
    // after the hidden b.
    if (position < shownOthers.size()) {
        return others.indexOf(shownOthers.at(position));
    }
    if (shownOthers.isEmpty()) {
        return others.size();
    }
    // Shown position 2 is past the last shown card c, giving 2 + 1 = 3.
    return others.indexOf(shownOthers.last()) + 1;
}

bool isOverdue(const QDateTime &dueDate, const QDateTime &now)
{
    // Both times are turned into local time before the date is taken, since the same instant can
    // fall on different days in different zones.
    return dueDate.toLocalTime().date() < now.toLocalTime().date();
}

} // namespace bramblet::kanban

namespace bramblet {

void sortKanbanColumnsByOrder(QList<KanbanColumn> &columns)
{
    std::stable_sort(columns.begin(), columns.end(),
                     [](const KanbanColumn &a, const KanbanColumn &b) { return a.order < b.order; });
}

} // namespace bramblet
