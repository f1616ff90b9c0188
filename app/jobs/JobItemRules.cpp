// What the review views, the inbox, filing and the runner ask of an item: is it open, does it wait
// for the user, which actions and calls it offers, may it be reopened, and how a newer filing
// differs from it.

#include "jobs/JobItem.h"

#include "jobs/JobFileJson.h"
#include "jobs/JobReportBlock.h"

#include <QFileInfo>

#include <algorithm>

namespace bramblet {

namespace {

// Composed and decomposed spellings of a name count as equal: "é" as one code point matches "e"
// followed by a combining accent. The plain comparison comes first, so identical strings skip the
// normalization. Case still matters.
bool sameName(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The first match wins whatever its kind, so a call action can hide a run action of the same name
// listed after it. The pointer leads into `job.actions` and holds only while that list is
// unchanged.
const JobAction *firstActionNamed(const Job &job, const QString &name)
{
    for (const JobAction &action : job.actions)
        if (sameName(action.name, name))
            return &action;
    return nullptr;
}

// These are the same four states that JobItemWorktree::testsOrProblemNeedAttention lists, so a new
// failing state has to be added in both places.
bool testsFailed(JobWorktreeTests tests)
{
    return tests == JobWorktreeTests::failed || tests == JobWorktreeTests::timedOut ||
        tests == JobWorktreeTests::noSandbox || tests == JobWorktreeTests::couldNotRun;
}

// A planned record already names its folder but has an empty git directory, so that is tested
// before the disk is asked. The answer can change between calls, because the folder is looked up
// each time.
bool worktreeIsThere(const std::optional<JobItemWorktree> &worktree)
{
    return worktree && !worktree->gitDirectory.isEmpty() && QFileInfo(worktree->path).isDir();
}

} // namespace

// A running item counts as open, so callers that need an idle one test for running separately, as
// needsUserAction and reopenRefusal do.
bool isOpen(JobItemStatus status)
{
    return status == JobItemStatus::new_ || status == JobItemStatus::running || status == JobItemStatus::waiting;
}

bool isDraftOrImages(JobItemType type)
{
    return type == JobItemType::draft || type == JobItemType::images;
}

// The base class needs its message before `m_kind` is set, so a lambda called on the spot picks
// the text from the parameter. The last kind leaves the switch and takes the final return, which
// gives every path a text.
JobItemReopenRefusal::JobItemReopenRefusal(Kind kind)
    : Error([kind] {
        switch (kind) {
        case Kind::notClosed:
            return QStringLiteral("This item is already open.");
        case Kind::running:
            return QStringLiteral("An action is running on this item. Stop the run first.");
        case Kind::callMade:
            return QStringLiteral("The closing call on this item went through, so Bramblet doesn't reopen the item.");
        case Kind::diffRejected:
            return QStringLiteral("Reject removed the worktree with these changes, so Bramblet can't reopen the item.");
        case Kind::worktreeGone:
            return QStringLiteral(
                "The worktree with these changes isn't on disk any more, so Bramblet can't reopen the item.");
        case Kind::questionWorktreeGone:
            break;
        }
        return QStringLiteral("Bramblet removed the worktree this question was asked in when you closed the "
                              "question, so the question can't be answered any more.");
    }())
    , m_kind(kind)
{}

QString JobItemReopenRefusal::domain() const
{
    return QStringLiteral("JobItemReopenRefusal");
}

std::optional<QString> jobBlocksPlainText(const std::optional<QList<QJsonValue>> &blocks)
{
    return JobReportBlock::plainText(blocks);
}

// One review time covers the whole list of files; it is tested only for being set and is not
// compared with when a file changed.
bool JobItem::hasUnreviewedCodeFiles() const
{
    return !codeFilesChanged.isEmpty() && !codeFilesReviewedAt;
}

// A waiting draft is prepared even without a prepared call. Anything else must be open and carry
// the id of a prepared call, so a closed item answers false even if the id is still set.
bool JobItem::isPrepared() const
{
    if (status == JobItemStatus::waiting && type == JobItemType::draft)
        return true;
    if (!isOpen(status))
        return false;
    return preparedCallActionId.has_value();
}

// Unlike JobItemWorktree::needsAttention, this takes the user's review into account: files that
// run code stop counting once `codeFilesReviewedAt` is set.
bool JobItem::diffNeedsAttention() const
{
    if (type != JobItemType::diff || !worktree)
        return false;
    return worktree->problem || hasUnreviewedCodeFiles() || testsFailed(worktree->tests);
}

// The result keeps the item's own spelling and order of the names. A name is left out when the
// first action it matches is a call, even if a run action of that name follows.
QStringList JobItem::actionsForRow(const Job &job) const
{
    QStringList names;
    for (const QString &name : actions) {
        const JobAction *action = firstActionNamed(job, name);
        if (action && action->kind == JobActionKind::run)
            names << name;
    }
    return names;
}

// Here the kind is part of the search, so an earlier run action does not hide a call. If a job
// lists the call "Send" and then the run "Send", only this method finds it; with the run listed
// first, actionsForRow finds it too. The actions are returned as copies and do not depend on `job`
// afterwards.
QList<JobAction> JobItem::availableActions(const Job &job) const
{
    QList<JobAction> found;
    for (const QString &name : actions) {
        const auto it = std::find_if(job.actions.begin(), job.actions.end(), [&](const JobAction &action) {
            return sameName(action.name, name) && action.kind == JobActionKind::call && action.call;
        });
        if (it != job.actions.end())
            found << *it;
    }
    return found;
}

bool JobItem::needsUserAction(const Job &job) const
{
    if (!isOpen(status) || status == JobItemStatus::running)
        return false;
    if (type == JobItemType::draft || type == JobItemType::images || type == JobItemType::question)
        return true;
    if (pendingUpdate)
        return true;
    if (type == JobItemType::diff && worktree)
        return true;
    // A closing call that has not succeeded asks for the user only while the job still has that
    // action with a call. If the action is gone, the decision falls to the item's own actions
    // below.
    if (closingCall && closingCall->state != JobCallRecord::State::succeeded) {
        const std::optional<JobAction> action = job.actionWithId(closingCall->actionId);
        if (action && action->call)
            return true;
    }
    return !actionsForRow(job).isEmpty() || !availableActions(job).isEmpty();
}

// No value means the item may be reopened. Running is tested before isOpen because a running item
// is also open and would otherwise get the less useful reason notClosed.
std::optional<JobItemReopenRefusal::Kind> JobItem::reopenRefusal(bool askedInWorktree) const
{
    using Kind = JobItemReopenRefusal::Kind;
    if (status == JobItemStatus::running)
        return Kind::running;
    if (isOpen(status))
        return Kind::notClosed;
    // A call still recorded as calling has no known failure, so it blocks reopening just as a
    // succeeded one does.
    if (closingCall &&
        (closingCall->state == JobCallRecord::State::calling || closingCall->state == JobCallRecord::State::succeeded))
        return Kind::callMade;
    switch (type) {
    case JobItemType::note:
    case JobItemType::draft:
    case JobItemType::images:
    case JobItemType::check:
        return std::nullopt;
    case JobItemType::diff:
        // The decision is tested before the disk, so a rejected diff gets the reason that names
        // the rejection, whether or not its folder still exists.
        if (decision && decision->kind == JobItemDecision::Kind::rejected)
            return Kind::diffRejected;
        return worktreeIsThere(worktree) ? std::nullopt : std::optional(Kind::worktreeGone);
    case JobItemType::question:
        // A question asked outside a worktree has no folder to lose, so it can be reopened without
        // looking at the disk.
        if (!askedInWorktree)
            return std::nullopt;
        return worktreeIsThere(worktree) ? std::nullopt : std::optional(Kind::questionWorktreeGone);
    }
    return std::nullopt;
}

std::optional<QString> JobItem::refiledText() const
{
    if (status != JobItemStatus::dismissed || timesFiledSinceDismissed < 1)
        return std::nullopt;
    if (timesFiledSinceDismissed == 1)
        return QStringLiteral("Filed again 1 time since you dismissed it");
    return QStringLiteral("Filed again %1 times since you dismissed it").arg(timesFiledSinceDismissed);
}

QString JobItem::outcomeText() const
{
    switch (status) {
    case JobItemStatus::new_:
        return QStringLiteral("New");
    case JobItemStatus::running:
        return QStringLiteral("Running");
    case JobItemStatus::waiting:
        return QStringLiteral("Waiting for you");
    case JobItemStatus::done:
    case JobItemStatus::dismissed:
        break;
    }
    // Without a decision only the status can be told, and `reason` and `doneNote` are not shown.
    // With one, the parts are joined: a rejection with the reason "too long" and no note reads
    // "Rejected · Why: too long".
    if (!decision)
        return status == JobItemStatus::done ? QStringLiteral("Done") : QStringLiteral("Dismissed");
    QStringList parts;
    switch (decision->kind) {
    case JobItemDecision::Kind::approvedUnchanged:
        parts << QStringLiteral("Approved");
        break;
    case JobItemDecision::Kind::approvedEdited:
        parts << QStringLiteral("Approved with your edit");
        break;
    case JobItemDecision::Kind::rejected:
        parts << QStringLiteral("Rejected");
        break;
    case JobItemDecision::Kind::dismissed:
        parts << QStringLiteral("Dismissed");
        break;
    case JobItemDecision::Kind::addedToTodo:
        parts << QStringLiteral("Added to To-Do");
        break;
    case JobItemDecision::Kind::doneByAgent:
        parts << QStringLiteral("Done by an agent");
        break;
    }
    if (reason)
        parts << QStringLiteral("Why: ") + *reason;
    if (doneNote)
        parts << *doneNote;
    return parts.join(QStringLiteral(" · "));
}

// Each row pairs the item's present value with the one the pending update would bring, and equal
// pairs are left out. The caller supplies the function that turns blocks into text, so blocks are
// compared by their text.
QList<JobItemChange> JobItem::changeRows(const JobBlocksPlainText &blocksText) const
{
    if (!pendingUpdate)
        return {};
    const JobResultItem &row = pendingUpdate->row;
    QList<JobItemChange> rows;
    const auto compare = [&](const QString &name, std::optional<QString> current, std::optional<QString> next) {
        // Empty and missing count as the same, so an update that sends "" for a value the item
        // lacks makes no row.
        if (current && current->isEmpty())
            current.reset();
        if (next && next->isEmpty())
            next.reset();
        if (current == next)
            return;
        rows.append({name, current, next});
    };
    compare(QStringLiteral("Title"), title, row.title);
    compare(QStringLiteral("Next step"), next, row.next);
    compare(QStringLiteral("Detail"), detail, row.detail);
    compare(QStringLiteral("Blocks"), blocksText(blocks), blocksText(row.blocks));
    compare(QStringLiteral("URL"), url, row.url);
    compare(QStringLiteral("Path"), path, row.path);
    QMap<QString, QString> rowFields;
    // The first of several fields with one name is kept, while a plain insert would keep the last:
    // a=1 followed by a=2 compares as a=1.
    for (const JobResultField &field : row.fields)
        if (!rowFields.contains(field.name))
            rowFields.insert(field.name, field.value);
    // Names from both sides are needed, so that a field only the item has shows as removed and one
    // only the update has shows as added.
    QStringList names = fields.keys() + rowFields.keys();
    // Code point order: UTF-8 bytes sort that way, UTF-16 units do not above U+FFFF.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    // std::unique drops only neighbouring duplicates, so it relies on the sort just before.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const QString &name : names) {
        const auto value = [&](const QMap<QString, QString> &map) -> std::optional<QString> {
            if (!map.contains(name))
                return std::nullopt;
            return map.value(name);
        };
        compare(name, value(fields), value(rowFields));
    }
    compare(QStringLiteral("Actions"), actions.join(QStringLiteral(", ")), row.actions.join(QStringLiteral(", ")));
    // The user's edit, when there is one, stands for the current text, so the row shows what the
    // update would really replace.
    compare(QStringLiteral("Text"), editedText ? editedText : text, row.text);
    compare(QStringLiteral("Pictures"), paths.join(u'\n'), row.paths.join(u'\n'));
    return rows;
}

} // namespace bramblet
