#include "job_views/JobItemRowModel.h"

#include "jobs/JobInbox.h"

namespace bramblet {

std::optional<JobItem> jobRowOpenItem(const JobItemRowFacts &facts)
{
    if (facts.lastingItem &&
        (facts.lastingItem->status == JobItemStatus::new_ || facts.lastingItem->status == JobItemStatus::waiting)) {
        return facts.lastingItem;
    }
    return std::nullopt;
}

std::optional<JobPendingCall> jobRowPendingCall(const JobItemRowFacts &facts, const Job &job)
{
    const std::optional<JobItem> open = jobRowOpenItem(facts);
    if (!open) {
        return std::nullopt;
    }
    if (facts.state.callActionId) {
        if (std::optional<JobAction> action = job.actionWithId(*facts.state.callActionId)) {
            return JobPendingCall{*action, true};
        }
    }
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
    const bool checkable =
        open->type == JobItemType::note || open->type == JobItemType::diff || open->type == JobItemType::check;
    const bool worktreeDiff = open->type == JobItemType::diff && open->worktree.has_value();
    return checkable && !worktreeDiff && !jobRowPendingCall(facts, job);
}

QString jobRowStatusText(const JobItemRowFacts &facts)
{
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
    return {};
}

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
    return status;
}

JobCheckKind jobRowCheckKind(const JobItemRowFacts &facts)
{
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
    if (item.type == JobItemType::question) {
        return JobCheckKind::question;
    }
    return inboxGroup(item) == JobInboxGroup::failures ? JobCheckKind::failed : JobCheckKind::open;
}

bool jobRowOpensByDefault(const JobItemRowFacts &facts, const Job &job)
{
    const JobItemRowState &state = facts.state;
    if (facts.item.itemId && facts.isJobsFocus) {
        return true;
    }
    if (facts.isOnlyRow || jobRowPendingCall(facts, job) || state.closing || state.isSnoozing || state.callActionId ||
        state.noteAction || state.startError) {
        return true;
    }
    const std::optional<JobItem> open = jobRowOpenItem(facts);
    if (!open) {
        return false;
    }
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
            primary.help = QStringLiteral("Approve and make its call. Bramblet shows the call with ") + object +
                QStringLiteral(" before you make it.");
            return primary;
        }
        return JobRowPrimary{JobRowPrimaryKind::copyAndMarkDone,
                             QStringLiteral("Copy and Mark Done"),
                             images ? QStringLiteral("Copies the paths of the pictures shown and marks the item done")
                                    : QStringLiteral("Copies the text in the box and marks the item done"),
                             std::nullopt,
                             {}};
    }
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
    row.state = JobResultItemState::todo;
    row.itemId = item.id;
    return row;
}

QString jobRowCopyText(const JobItem &item)
{
    if (item.type == JobItemType::images) {
        return item.paths.join(u'\n');
    }
    return item.editedText.value_or(item.text.value_or(item.title));
}

} // namespace bramblet
