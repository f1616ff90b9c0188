/*
 * Works out what a result row displays and offers as plain functions of the facts, the job and,
 * where needed, the current time; nothing is stored between calls. Most offers first go through
 * the test for an open item, so a running, done or dismissed item loses its actions but keeps its
 * status text, link and details. A call waiting in the row takes precedence: it forces the row
 * open and withdraws both the check circle and the menu button. The primary action is worked out
 * first and then handed to the menu, which leaves out the entry the button already offers.
 */
#include "job_views/JobItemRowModel.h"

#include "job_runner/JobRunner.h"
#include "job_runner/JobRunnerErrors.h"
#include "job_views/JobItemReviewKit.h"
#include "jobs/JobCallFilling.h"
#include "jobs/JobInbox.h"
#include "jobs/JobItemFiling.h"
#include "jobs/JobSettingsHash.h"
#include "jobs/JobTexts.h"

namespace bramblet {

// Gives a copy of the item, or none both for a row that filed nothing and for an item that is
// running, done or dismissed. The other functions treat none as "no decision can be made here".
std::optional<JobItem> jobRowOpenItem(const JobItemRowFacts &facts)
{
    if (facts.lastingItem &&
        (facts.lastingItem->status == JobItemStatus::new_ || facts.lastingItem->status == JobItemStatus::waiting)) {
        return facts.lastingItem;
    }
    return std::nullopt;
}

// Looks at two sources in order: the call the row itself chose, then the item's recorded closing
// call. Both are looked up in the job as it is now, so an action that has since been removed
// leaves nothing pending.
std::optional<JobPendingCall> jobRowPendingCall(const JobItemRowFacts &facts, const Job &job)
{
    const std::optional<JobItem> open = jobRowOpenItem(facts);
    if (!open) {
        return std::nullopt;
    }
    // The row's own choice wins over a recorded closing call. If its id no longer names an action
    // of the job, the search goes on below instead of ending here.
    if (facts.state.callActionId) {
        if (std::optional<JobAction> action = job.actionWithId(*facts.state.callActionId)) {
            return JobPendingCall{*action, true};
        }
    }
    // A closing call in any state but succeeded still counts as waiting, so the row keeps offering
    // it until it goes through. The action must also still have a call, since it may have been
    // edited after the record was made.
    if (open->closingCall && open->closingCall->state != JobCallRecord::State::succeeded) {
        if (std::optional<JobAction> action = job.actionWithId(open->closingCall->actionId); action && action->call) {
            return JobPendingCall{*action, false};
        }
    }
    return std::nullopt;
}

bool jobRowCanCheck(const JobItemRowFacts &facts, const Job &job)
{
    const std::optional<JobItem> open = jobRowOpenItem(facts);
    if (!open) {
        return false;
    }
    // Drafts, pictures and questions are left out because they close through approval, rejection
    // or an answer, not through a bare tick.
    const bool checkable =
        open->type == JobItemType::note || open->type == JobItemType::diff || open->type == JobItemType::check;
    // A diff with a worktree closes through its own buttons. A diff without one can be ticked like
    // a note.
    const bool worktreeDiff = open->type == JobItemType::diff && open->worktree.has_value();
    return checkable && !worktreeDiff && !jobRowPendingCall(facts, job);
}

QString jobRowStatusText(const JobItemRowFacts &facts)
{
    // The stored status wins over what the run reported: a row reported as to do whose item was
    // dismissed since reads "Dismissed".
    if (facts.lastingItem) {
        switch (facts.lastingItem->status) {
        case JobItemStatus::new_:
            return QStringLiteral("New");
        case JobItemStatus::running:
            return QStringLiteral("Running");
        case JobItemStatus::waiting:
            return QStringLiteral("Waiting for you");
        case JobItemStatus::done:
            return QStringLiteral("Done");
        case JobItemStatus::dismissed:
            return QStringLiteral("Dismissed");
        }
    }
    switch (facts.item.state) {
    case JobResultItemState::done:
        return QStringLiteral("Done");
    case JobResultItemState::todo:
        return QStringLiteral("To do");
    case JobResultItemState::failed:
        return QStringLiteral("Failed");
    case JobResultItemState::info:
        return QStringLiteral("Info");
    }
    // Reached only if the state holds a value outside the cases above; the switch has no default.
    return {};
}

// Explains the circle: what a click does when it can mark the item done, otherwise the status and,
// for an open item, where the decision is made instead.
QString jobRowCheckHelp(const JobItemRowFacts &facts, const Job &job)
{
    if (jobRowCanCheck(facts, job)) {
        return QStringLiteral("Mark done");
    }
    const QString status = jobRowStatusText(facts);
    const std::optional<JobItem> open = jobRowOpenItem(facts);
    if (!open) {
        return status;
    }
    if (open->type == JobItemType::draft || open->type == JobItemType::images) {
        return status + QStringLiteral(". Approve or reject the item in its row.");
    }
    if (open->type == JobItemType::question) {
        return QStringLiteral("A question for you. Type the answer in the item's row.");
    }
    if (open->type == JobItemType::diff && open->worktree) {
        return status + QStringLiteral(". Mark Reviewed or Reject in the item's row.");
    }
    // An open note, check or diff without a worktree gets here only because a call is pending,
    // which is what made the first test fail.
    return status;
}

JobCheckKind jobRowCheckKind(const JobItemRowFacts &facts)
{
    // Without a filed item the run's report decides. To do and info both show as open, or as a
    // question when the row is of that type; done and failed come first, so a finished question
    // shows as done.
    if (!facts.lastingItem) {
        switch (facts.item.state) {
        case JobResultItemState::done:
            return JobCheckKind::done;
        case JobResultItemState::failed:
            return JobCheckKind::failed;
        default:
            return facts.item.type == JobItemType::question ? JobCheckKind::question : JobCheckKind::open;
        }
    }
    const JobItem &item = *facts.lastingItem;
    switch (item.status) {
    case JobItemStatus::running:
        return JobCheckKind::running;
    case JobItemStatus::done:
        return JobCheckKind::done;
    case JobItemStatus::dismissed:
        return JobCheckKind::dismissed;
    default:
        break;
    }
    // Only new and waiting items are left at this point. The question test comes before the inbox
    // group, so an open question never takes the failed look.
    if (item.type == JobItemType::question) {
        return JobCheckKind::question;
    }
    return inboxGroup(item) == JobInboxGroup::failures ? JobCheckKind::failed : JobCheckKind::open;
}

bool jobRowOpensByDefault(const JobItemRowFacts &facts, const Job &job)
{
    const JobItemRowState &state = facts.state;
    // Focus counts only for a row that filed an item; without an item id the remaining tests
    // decide.
    if (facts.item.itemId && facts.isJobsFocus) {
        return true;
    }
    // Anything begun in the row, such as a closing, a snooze, a note, a chosen call or a start
    // error, keeps it open so that its box or message stays in view. These tests don't depend on
    // the item being open, except for the pending call.
    if (facts.isOnlyRow || jobRowPendingCall(facts, job) || state.closing || state.isSnoozing || state.callActionId ||
        state.noteAction || state.startError) {
        return true;
    }
    const std::optional<JobItem> open = jobRowOpenItem(facts);
    if (!open) {
        return false;
    }
    // Among otherwise idle rows, only those needing a closer look open: questions, worktree diffs
    // and items with a source change waiting. A plain new note stays closed.
    return open->type == JobItemType::question || (open->type == JobItemType::diff && open->worktree) ||
        open->pendingUpdate.has_value();
}

QString jobRowTypeTag(JobItemType type)
{
    switch (type) {
    case JobItemType::diff:
        return QStringLiteral("Diff");
    case JobItemType::draft:
        return QStringLiteral("Draft");
    case JobItemType::images:
        return QStringLiteral("Images");
    case JobItemType::check:
        return QStringLiteral("Check");
    default:
        return {};
    }
}

QString jobRowRunHelp(const Job &job, const QString &actionName)
{
    QString description;
    if (const std::optional<JobAction> action = job.actionNamed(actionName)) {
        description = action->description;
        // Full stops and blanks are trimmed from both ends because a full stop is added below:
        // "Posts a reply. " becomes "Posts a reply" and then "Posts a reply. Alt+click to add a
        // note." A description made only of these characters ends up empty and gets the general
        // wording.
        const auto trimmable = [](QChar c) { return c == u'.' || c == u' ' || c == u'\t'; };
        while (!description.isEmpty() && trimmable(description.front())) {
            description.remove(0, 1);
        }
        while (!description.isEmpty() && trimmable(description.back())) {
            description.chop(1);
        }
    }
    const QString lead =
        description.isEmpty() ? QStringLiteral("Runs ") + actionName + QStringLiteral(" on this item") : description;
    return lead + QStringLiteral(". Alt+click to add a note.");
}

// Picks at most one action. Drafts and pictures always get a way to finish, approval or copying;
// other types get their first available call, then their first run action, then nothing. Questions
// get none, as they are answered in the row.
std::optional<JobRowPrimary> jobRowPrimary(const JobItemRowFacts &facts, const Job &job,
                                           const std::optional<JobAction> &closingCallAction)
{
    const std::optional<JobItem> open = jobRowOpenItem(facts);
    if (!open || open->type == JobItemType::question) {
        return std::nullopt;
    }
    const bool images = open->type == JobItemType::images;
    if (open->type == JobItemType::draft || images) {
        if (closingCallAction) {
            const QString object =
                images ? QStringLiteral("the paths of the pictures") : QStringLiteral("the text in the box");
            JobRowPrimary primary{
                JobRowPrimaryKind::approve, QStringLiteral("Approve"), QString(), closingCallAction, {}};
            // "Approve and call the post tool on slack. …" or "Approve and run gh issue comment …. …".
            QString call = QStringLiteral("make its call");
            // The general wording stays when the action has no call to describe.
            if (closingCallAction->call)
                call = (closingCallAction->call->asMCP() ? QStringLiteral("call ") : QStringLiteral("run ")) +
                    callDisplayText(*closingCallAction->call);
            primary.help = QStringLiteral("Approve and ") + call + QStringLiteral(". Bramblet shows the call with ") +
                object + QStringLiteral(" before you make it.");
            return primary;
        }
        return JobRowPrimary{JobRowPrimaryKind::copyAndMarkDone,
                             QStringLiteral("Copy and Mark Done"),
                             images ? QStringLiteral("Copies the paths of the pictures shown and marks the item done")
                                    : QStringLiteral("Copies the text in the box and marks the item done"),
                             std::nullopt,
                             {}};
    }
    // Calls come before runs, so an item with both has its first call on the button and its run
    // actions in the menu.
    if (const QList<JobAction> calls = open->availableActions(job); !calls.isEmpty()) {
        return JobRowPrimary{JobRowPrimaryKind::call,
                             calls.first().name,
                             QStringLiteral("Shows the call before it is made"),
                             calls.first(),
                             {}};
    }
    if (const QStringList runs = open->actionsForRow(job); !runs.isEmpty()) {
        return JobRowPrimary{JobRowPrimaryKind::run, runs.first(), jobRowRunHelp(job, runs.first()), std::nullopt,
                             runs.first()};
    }
    return std::nullopt;
}

// A row that filed nothing passes false for the stored link check, so the filing rule then has
// only the url and the job's link hosts to go by.
std::optional<QString> jobRowLinkText(const JobItemRowFacts &facts, const Job &job)
{
    const bool urlIsLink = facts.lastingItem && facts.lastingItem->checks.urlIsLink;
    return JobItemFiling::linkURL(facts.item.url, facts.item.itemId.has_value(), urlIsLink, job.linkHosts);
}

std::optional<QString> jobRowUnlinkedURL(const JobItemRowFacts &facts, const Job &job)
{
    const std::optional<QString> &url = facts.item.url;
    if (!facts.item.itemId || !url || url->trimmed().isEmpty() || jobRowLinkText(facts, job))
        return std::nullopt;
    return url;
}

bool jobRowHasDetails(const JobItemRowFacts &facts, const Job &job)
{
    const JobResultItem &item = facts.item;
    const auto present = [](const std::optional<QString> &text) { return text && !text->isEmpty(); };
    // Content from the result row counts whatever the item's status, so a closed item keeps its
    // details.
    if ((item.blocks && !item.blocks->isEmpty()) || present(item.detail) || present(item.path) ||
        jobRowUnlinkedURL(facts, job))
        return true;
    if (facts.lastingItem) {
        const JobItem &lasting = *facts.lastingItem;
        // For a filed item, a check's result or a worktree is enough. A filed question never
        // counts by its worktree or its text; only an unfiled question's text does, below.
        if (lasting.type == JobItemType::check && lasting.checkResult)
            return true;
        return lasting.worktree.has_value() && lasting.type != JobItemType::question;
    }
    return item.type == JobItemType::question && present(item.text);
}

// Builds the entries in display order: actions on the open item, ways to close it, snoozing, then
// the pane, link and run entries, which don't need an open item. `primary` should be the result of
// jobRowPrimary for the same facts; a primary of kind call must carry its action, since its id is
// read without a test.
QList<JobRowMenuEntry> jobRowMenu(const JobItemRowFacts &facts, const Job &job,
                                  const std::optional<JobRowPrimary> &primary, const JobRowMenuFacts &menuFacts)
{
    QList<JobRowMenuEntry> entries;
    // The reference points into the list and may dangle after the next append, so each use sets
    // its extra field in the same statement.
    auto add = [&](JobRowMenuKind kind, const QString &title, const QString &help = {}) -> JobRowMenuEntry & {
        entries.append(JobRowMenuEntry{kind, title, help, true, std::nullopt, {}, {}});
        return entries.last();
    };
    const std::optional<JobItem> open = jobRowOpenItem(facts);
    if (open) {
        const QList<JobAction> calls = open->availableActions(job);
        const QStringList runs = open->actionsForRow(job);
        // Stays empty when the button isn't a call. An id never equals an empty optional, so every
        // call is then listed.
        const std::optional<QUuid> primaryCall =
            primary && primary->kind == JobRowPrimaryKind::call ? std::optional(primary->action->id) : std::nullopt;
        for (const JobAction &call : calls) {
            if (call.id != primaryCall) {
                add(JobRowMenuKind::call, call.name).actionId = call.id;
            }
        }
        const QString primaryRun = primary && primary->kind == JobRowPrimaryKind::run ? primary->actionName : QString();
        for (const QString &name : runs) {
            if (name != primaryRun) {
                add(JobRowMenuKind::runAction, name).actionName = name;
            }
        }
        // Every run action is listed here, the primary one included: the button replaces only its
        // plain run entry. With runs A and B and A on the button, the menu has B, "Run A with
        // Note…" and "Run B with Note…".
        for (const QString &name : runs) {
            add(JobRowMenuKind::runWithNote, QStringLiteral("Run ") + name + QStringLiteral(" with Note…")).actionName =
                name;
        }
        if (!calls.isEmpty() || !runs.isEmpty()) {
            add(JobRowMenuKind::divider, {});
        }
        const bool draftLike = open->type == JobItemType::draft || open->type == JobItemType::images;
        const bool worktreeDiff = open->type == JobItemType::diff && open->worktree.has_value();
        if (draftLike) {
            // Drafts and pictures can only be rejected from here. A worktree diff gets no closing
            // entry at all, because its buttons in the row do that.
            add(JobRowMenuKind::reject, QStringLiteral("Reject"),
                jobItemClosingExplanation(open->type, JobItemClosing::reject));
        } else if (!worktreeDiff) {
            add(JobRowMenuKind::markDone, QStringLiteral("Mark Done"));
            add(JobRowMenuKind::addToTodo, QStringLiteral("Add to To-Do"),
                QStringLiteral("Puts a card with the item's title and text on the workspace's To-Do board and marks "
                               "the item done"));
            add(JobRowMenuKind::dismiss, QStringLiteral("Dismiss"),
                QStringLiteral("Marks the item dismissed, with an optional reason"));
        }
        // A snooze that has run out, or ends exactly now, counts as none, so the entry offers a
        // new one.
        if (open->snoozedUntil && *open->snoozedUntil > menuFacts.now) {
            add(JobRowMenuKind::unsnooze, QStringLiteral("Unsnooze"));
        } else {
            add(JobRowMenuKind::snooze, QStringLiteral("Snooze…"));
        }
    }
    // Needs a filed item but not an open one: a done or dismissed item can still be taken into a
    // pane.
    const bool pane = facts.lastingItem && menuFacts.harnessTakesPrompt;
    if (pane) {
        add(JobRowMenuKind::workInPane, QStringLiteral("Work on This in a Pane"));
    }
    if (open || pane) {
        add(JobRowMenuKind::divider, {});
    }
    if (const std::optional<QString> link = jobRowLinkText(facts, job)) {
        add(JobRowMenuKind::openLink, QStringLiteral("Open Link"), *link).link = *link;
    }
    // The entry stays listed but disabled when the run has no conversation to open.
    if (menuFacts.hasRun) {
        add(JobRowMenuKind::openConversation, QStringLiteral("Open Conversation")).enabled =
            menuFacts.canOpenConversation;
    }
    if (menuFacts.hasShowRun) {
        add(JobRowMenuKind::showRun, QStringLiteral("Show Run"));
    }
    return entries;
}

// Mirrors the conditions under which jobRowMenu adds entries. A new kind of entry there needs a
// matching test here, or a row with only that entry shows no button.
bool jobRowOffersMoreMenu(const JobItemRowFacts &facts, const Job &job, const JobRowMenuFacts &menuFacts)
{
    if (jobRowPendingCall(facts, job))
        return false;
    if (jobRowOpenItem(facts) || jobRowLinkText(facts, job) || menuFacts.hasRun || menuFacts.hasShowRun)
        return true;
    if (!facts.lastingItem)
        return false;
    return menuFacts.harnessTakesPrompt;
}

// The same test as `worktreeDiff` in jobRowCanCheck and jobRowMenu, which withdraw their own ways
// of closing when it holds. Change all of them together, or a row offers two ways to close or
// none.
bool jobRowShowsDiffButtons(const JobItemRowFacts &facts)
{
    const std::optional<JobItem> open = jobRowOpenItem(facts);
    return open && open->type == JobItemType::diff && open->worktree;
}

std::optional<QString> jobRowRunningText(const std::optional<JobItem> &lastingItem, const Job &job,
                                         const std::optional<JobRun> &lastActionRun)
{
    if (!lastingItem || lastingItem->status != JobItemStatus::running)
        return std::nullopt;
    // The run passed in is used only if it is the item's latest action run; with any other run, or
    // an action the job no longer has, the general sentence is shown. The empty test must come
    // first, as last() needs an element.
    if (!lastingItem->actionRunIds.isEmpty() && lastActionRun &&
        lastActionRun->id == lastingItem->actionRunIds.last() && lastActionRun->actionId) {
        if (const std::optional<JobAction> action = job.actionWithId(*lastActionRun->actionId))
            return action->name + QStringLiteral(" is running");
    }
    return QStringLiteral("An action is running on this item");
}

std::optional<QString> jobRowStatusLine(const JobItemRowFacts &facts, const QDateTime &now)
{
    if (!facts.lastingItem)
        return std::nullopt;
    const JobItem &item = *facts.lastingItem;
    QStringList parts;
    const QString label = item.outcomeText();
    // The plain word for the status, to compare with the outcome text. An outcome that says no
    // more than "Done" on a done item is left out, so the line carries only what the status word
    // doesn't already tell.
    const QString bare = [&item] {
        switch (item.status) {
        case JobItemStatus::new_:
            return QStringLiteral("New");
        case JobItemStatus::running:
            return QStringLiteral("Running");
        case JobItemStatus::waiting:
            return QStringLiteral("Waiting for you");
        case JobItemStatus::done:
            return QStringLiteral("Done");
        case JobItemStatus::dismissed:
            break;
        }
        return QStringLiteral("Dismissed");
    }();
    if (label != bare)
        parts << label;
    if (item.note)
        parts << *item.note;
    if (const std::optional<QString> refiled = item.refiledText())
        parts << *refiled;
    if (item.pendingUpdate && !jobRowOpenItem(facts))
        parts << QStringLiteral("The source changed since this was prepared");
    if (item.snoozedUntil && *item.snoozedUntil > now)
        parts << QStringLiteral("Snoozed until ") + relativeJobDateText(*item.snoozedUntil, now);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

std::optional<QDateTime> jobRowSnoozeNextRun(const Job &job, const QDateTime &now)
{
    // A manual schedule has no next run to offer, so it is treated like one that is switched off.
    if (!job.isScheduleOn || !runsOnThisComputer(job) || job.schedule.kind() == JobSchedule::Kind::manual)
        return std::nullopt;
    return job.schedule.nextDate(now);
}

JobResultItem jobResultItemFromItem(const JobItem &item)
{
    JobResultItem row;
    row.title = item.title;
    row.detail = item.detail;
    row.url = item.url;
    row.path = item.path;
    row.key = item.key;
    row.type = item.type;
    row.actions = item.actions;
    row.text = item.text;
    row.paths = item.paths;
    row.next = item.next;
    row.blocks = item.blocks;
    // Set whatever the item's real status. The status text and check kind read the stored item
    // first, so this value shows only if the caller leaves `lastingItem` out of the facts.
    row.state = JobResultItemState::todo;
    // Marks the row as filed, which the link, unlinked url and focus tests rely on.
    row.itemId = item.id;
    return row;
}

} // namespace bramblet
