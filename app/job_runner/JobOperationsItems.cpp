// What the job pages do with one result item: turn it into a To-Do card, show its pictures, open a
// file or folder it or its run names (only inside the run's folders), and decide whether its link
// may be shown as a link.

#include "job_runner/JobOperations.h"

#include "config/ConfigurationManager.h"
#include "config/KanbanBoardStore.h"
#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"
#include "jobs/JobItemFiling.h"
#include "jobs/JobItemImages.h"
#include "jobs/JobReportBlock.h"
#include "jobs/JobTexts.h"
#include "model/KanbanOperations.h"
#include "state/PanelUIStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"

#include <QFileInfo>

namespace bramblet {

namespace {

// The switch has no default, so a compiler can warn about a new kind. noColumns leaves it for the
// return below, which also covers the end of the function.
QString todoErrorText(JobTodoError::Kind kind)
{
    switch (kind) {
    case JobTodoError::Kind::jobGone:
        return QStringLiteral("The job of this item was deleted.");
    case JobTodoError::Kind::itemClosed:
        return QStringLiteral("This item is already done or dismissed.");
    case JobTodoError::Kind::noColumns:
        break;
    }
    return QStringLiteral("The workspace's To-Do board has no columns to add the card to.");
}

bool isCalling(const JobItem &item)
{
    return item.closingCall && item.closingCall->state == JobCallRecord::State::calling;
}

// Spaces and tabs trimmed, line breaks kept: a link is blank only when nothing else is left.
QString trimmedOfSpaces(const QString &text)
{
    // Trims from both ends and stops at a line break, so "\t\n " becomes "\n", which itemLinkURL
    // doesn't treat as blank. Text made of spaces alone ends with begin equal to end and gives an
    // empty string.
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto isSpace = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

JobTodoError::JobTodoError(Kind kind)
    : Error(todoErrorText(kind))
    , m_kind(kind)
{}

// Adds the card to the first column of the workspace's board, then marks the item done, and
// returns the column's name. Everything that can be checked beforehand is checked before the board
// is touched. Arguments are taken by value because the coroutine waits for the board.
QCoro::Task<QString> JobOperations::addItemToTodo(JobItem given, QDateTime now)
{
    const std::optional<Job> job = jobWithId(given.jobId);
    if (!job)
        throw JobTodoError(JobTodoError::Kind::jobGone);
    JobRunner &runner = *m_parts.runner;
    // The runner's copy is preferred, since the page may hold an older state of the item. The
    // given one serves only when the runner no longer has it.
    const JobItem item = runner.itemWithId(job->id, given.id).value_or(given);
    JobRunner::checkItemMayChange(item);
    if (item.status == JobItemStatus::done || item.status == JobItemStatus::dismissed)
        throw JobTodoError(JobTodoError::Kind::itemClosed);
    KanbanBoardStore *store = configManagerOf(m_state).kanbanBoardStore(job->workspaceId);
    if (!store)
        throw JobTodoError(JobTodoError::Kind::noColumns);

    const std::optional<JobRun> lastRun = runner.runWithId(item.lastRunId);
    // The card names the start of the run that last reported the item; if that run is no longer
    // kept, the item's own update time stands in.
    const QDateTime sourceDate = lastRun ? lastRun->startedAt : item.updatedAt;
    QStringList parts;
    // The order here is the order on the card: next step, detail, report blocks, then the text,
    // where an edited version replaces the original. Missing and blank pieces are dropped, so no
    // empty paragraphs appear.
    const QList<std::optional<QString>> pieces{item.next, item.detail, JobReportBlock::plainText(item.blocks),
                                               item.editedText ? item.editedText : item.text};
    for (const std::optional<QString> &piece : pieces) {
        if (!piece)
            continue;
        const QString trimmed = piece->trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    parts.append(QStringLiteral("From ") + job->name + QStringLiteral(", ") +
                 localizedJobDateText(sourceDate, QStringLiteral("yMMMdjmm")));

    KanbanCard card;
    card.id = QUuid::createUuid();
    card.title = item.title;
    card.description = parts.join(QStringLiteral("\n\n"));
    card.projectId = job->projectId;
    card.createdAt = QDateTime::currentDateTimeUtc();
    card.updatedAt = card.createdAt;

    QPointer<JobOperations> self(this);
    // The board store may be destroyed while it loads, so it is held weakly and checked before its
    // next use.
    QPointer<KanbanBoardStore> board(store);
    co_await store->loadBoard();
    if (!board)
        throw JobTodoError(JobTodoError::Kind::noColumns);
    KanbanBoard changed = store->cachedBoard().value_or(KanbanBoard{});
    // Sorting works on a copy of the columns; the board that is saved keeps its own sequence.
    QList<KanbanColumn> columns = changed.columns;
    sortKanbanColumnsByOrder(columns);
    if (columns.isEmpty())
        throw JobTodoError(JobTodoError::Kind::noColumns);
    card.columnId = columns.first().id;
    const QString columnName = columns.first().name;
    kanban::addCard(changed, card, false);
    changed.updatedAt = now;
    store->setBoard(std::move(changed));

    // The card is already on the board, so the call still reports its column even though the item
    // can no longer be updated.
    if (!self)
        co_return columnName;
    // The item is read again because it may have changed or vanished during the wait. Writing back
    // the earlier copy would undo such a change.
    std::optional<JobItem> current = runner.itemWithId(job->id, item.id);
    if (!current)
        co_return columnName;
    if (current->status == JobItemStatus::running)
        throw JobRunner::ItemChangeError::running();
    if (isCalling(*current))
        throw JobRunner::ItemChangeError::calling();
    // Something else finished the item meanwhile; its decision and dates are left as they are.
    if (current->status == JobItemStatus::done)
        co_return columnName;
    current->status = JobItemStatus::done;
    current->decision = JobItemDecision{JobItemDecision::Kind::addedToTodo, now};
    // Notes from an earlier state and any snooze are cleared, so that the item carries only the
    // new decision.
    current->reason.reset();
    current->doneNote.reset();
    current->snoozedUntil.reset();
    runner.trackItemDecision(*current, JobItemDecision::Kind::addedToTodo, now);
    current->updatedAt = now;
    runner.storeItem(*current);
    // A closed question gives its worktree back; the release runs on by itself.
    runner.releaseQuestionWorktree(*current);
    co_return columnName;
}

// The pictures are sorted against the folders of the item's last run. If that run is gone, the
// folder list is empty.
void JobOperations::showItemImages(const JobItem &item)
{
    const std::optional<JobRun> run = m_parts.runner->runWithId(item.lastRunId);
    const QStringList folders = run ? m_parts.runner->runFolders(*run) : QStringList();
    const JobItemImages images = JobItemImages::sorted(item.paths, item.checks.outsidePaths, folders);
    // Without a gallery in the window nothing is shown, and the dashboard stays where it is.
    if (images.shown.isEmpty() || !canShowItemImages())
        return;
    PanelUIStore &panes = panelUIStoreOf(m_state);
    panes.hideDashboard();
    panes.restoreKeyboardFocusAfterDashboard();
    m_hooks.showInGallery(images.shown, item.title);
}

// Returns a path only if the item was recorded as pointing inside and its last run is still known.
// The path is then resolved again against that run's folders, so the recorded check alone doesn't
// decide.
std::optional<QString> JobOperations::openItemPath(const JobItem &item) const
{
    if (!item.checks.pathIsInside || !item.path)
        return std::nullopt;
    const std::optional<JobRun> run = m_parts.runner->runWithId(item.lastRunId);
    if (!run)
        return std::nullopt;
    return JobItemFiling::resolvePath(item.path, m_parts.runner->runFolders(*run));
}

// A path that doesn't resolve within the run's folders is ignored. Folders and files take
// different ways: a folder is revealed, a file opens in the drawer.
void JobOperations::openJobPath(const QString &path, const JobRun &run)
{
    const std::optional<QString> resolved = JobItemFiling::resolvePath(path, m_parts.runner->runFolders(run));
    if (!resolved)
        return;
    const QFileInfo info(*resolved);
    if (info.isDir()) {
        // Without a hook for revealing folders, the desktop opens the folder through a file URL.
        if (m_hooks.revealFolder)
            m_hooks.revealFolder(*resolved);
        else
            neighboursOf(m_state).desktop->openUrl(QUrl::fromLocalFile(*resolved));
        return;
    }
    // isDir is also false for a path that doesn't exist, so a deleted file gets this far and must
    // be stopped before the dashboard closes.
    if (!info.exists())
        return;
    openFileInSidebar(*resolved);
}

void JobOperations::openFileInSidebar(const QString &path)
{
    PanelUIStore &panes = panelUIStoreOf(m_state);
    // The dashboard is hidden before the drawer opens the file, and keyboard focus is given back
    // as in showItemImages.
    panes.hideDashboard();
    panes.restoreKeyboardFocusAfterDashboard();
    neighboursOf(m_state).drawer->openFile(path);
    settingsStoreOf(m_state).completeGuideTask(GuideTask::openFile);
    neighboursOf(m_state).telemetry->trackFeatureUse(QStringLiteral("fileDrawer"), QStringLiteral("ui"));
}

// Returns the item's URL exactly as stored, or null if it must not be shown as a link. linkURL
// only decides; its own result isn't passed on.
std::optional<QString> JobOperations::itemLinkURL(const JobItem &item, const Job &job) const
{
    if (!item.url || trimmedOfSpaces(*item.url).isEmpty())
        return std::nullopt;
    QStringList hosts;
    for (const QString &host : job.linkHosts) {
        // Blank entries in the job's host list are dropped, so they can't take part in the match.
        // The others are passed on untrimmed.
        if (!trimmedOfSpaces(host).isEmpty())
            hosts.append(host);
    }
    if (!JobItemFiling::linkURL(item.url, true, item.checks.urlIsLink, hosts))
        return std::nullopt;
    return item.url;
}

} // namespace bramblet
