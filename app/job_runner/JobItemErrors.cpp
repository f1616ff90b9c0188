/*
 * Words the refusals a user reads when an action can't start, an item can't change or an answer
 * can't be sent. Each factory pairs a kind with its sentence through a private constructor, so the
 * two are chosen together here. Nothing is checked in these functions: the caller has already
 * found the reason and passes the status, name or text that goes into the sentence.
 */
#include "job_runner/JobItemErrors.h"

namespace bramblet {

QString jobItemStatusLabel(JobItemStatus status)
{
    // There is no default, so a compiler can warn about a status that gets no label; a value
    // outside the enum falls through to an empty text.
    switch (status) {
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
    return {};
}

// The factories build their result from a braced list, which stops compiling if this constructor
// is made explicit.
JobActionStartError::JobActionStartError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{}

JobActionStartError JobActionStartError::notRunAction(const QString &actionName)
{
    return {Kind::notRunAction, actionName + QStringLiteral(" is a closing call; the user approves it in Bramblet.")};
}

JobActionStartError JobActionStartError::itemClosed(JobItemStatus status)
{
    // The label is lowered to fit inside the sentence: dismissed gives "The item is dismissed, so
    // no action runs on it". A changed label therefore changes this text and the one for a closed
    // question.
    return {Kind::itemClosed,
            QStringLiteral("The item is ") + jobItemStatusLabel(status).toLower() +
                QStringLiteral(", so no action runs on it")};
}

JobActionStartError JobActionStartError::unknownAction(const QString &name)
{
    return {Kind::unknownAction, QStringLiteral("The job has no action named ") + name};
}

JobActionStartError JobActionStartError::actionNotOnItem(const QString &name)
{
    return {Kind::actionNotOnItem, QStringLiteral("The item doesn't offer the action ") + name};
}

JobActionStartError JobActionStartError::worktree(const QString &text)
{
    return {Kind::worktree, text};
}

JobActionStartError JobActionStartError::itemRunning()
{
    return {Kind::itemRunning, QStringLiteral("An action is already running on this item")};
}

JobActionStartError JobActionStartError::noteTooLong()
{
    // The limit is only words here; whoever changes it must change this sentence too, and the one
    // for answerTooLong.
    return {Kind::noteTooLong, QStringLiteral("The note is longer than 8 KB")};
}

JobItemChangeError::JobItemChangeError(Kind kind, QString description, QStringList reasons)
    : Error(std::move(description))
    , m_kind(kind)
    , m_reasons(std::move(reasons))
{}

JobItemChangeError JobItemChangeError::changedSinceRun(const QStringList &reasons)
{
    // The reasons must come without a closing full stop, and at least one is needed, since the
    // text after them begins with one: "A" and "B" give "... marked reviewed. A. B. Review Changes
    // ...". The list is also stored by itself, because equality compares it and not the sentence.
    return {
        Kind::changedSinceRun,
        QStringLiteral("The worktree isn't what you reviewed, so it isn't marked reviewed. ") +
            reasons.join(QStringLiteral(". ")) +
            QStringLiteral(". Review Changes shows Bramblet's commit; look at the other changes in the worktree, or "
                           "reject the item."),
        reasons};
}

JobItemChangeError JobItemChangeError::running()
{
    return {Kind::running, QStringLiteral("An action is running on this item. Stop the run first.")};
}

JobItemChangeError JobItemChangeError::testsRunning()
{
    return {
        Kind::testsRunning,
        QStringLiteral("The tests are running in the worktree. Mark Reviewed and Review Changes wait until they end.")};
}

JobItemChangeError JobItemChangeError::calling()
{
    return {Kind::calling, QStringLiteral("A closing call is running on this item. Wait until it ends.")};
}

JobAnswerError::JobAnswerError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{}

JobAnswerError JobAnswerError::itemClosed(JobItemStatus status)
{
    return {Kind::itemClosed,
            QStringLiteral("The question is ") + jobItemStatusLabel(status).toLower() +
                QStringLiteral(", so it takes no answer.")};
}

JobAnswerError JobAnswerError::cantResume(const QString &harnessName)
{
    return {Kind::cantResume,
            harnessName +
                QStringLiteral(" can't continue a job's conversation with the run's own "
                               "sandbox, so Bramblet doesn't answer its questions.")};
}

JobAnswerError JobAnswerError::worktree(const QString &text)
{
    return {Kind::worktree, text};
}

JobAnswerError JobAnswerError::worktreeChanged(const QStringList &problems)
{
    // No full stop is added after the last problem, so "A" and "B" give "A. B", and an empty list
    // gives an empty description.
    return {Kind::worktreeChanged, problems.join(QStringLiteral(". "))};
}

JobAnswerError JobAnswerError::plain(Kind kind)
{
    switch (kind) {
    case Kind::notQuestion:
        return {kind, QStringLiteral("Only a question takes an answer.")};
    case Kind::notFromActionRun:
        return {kind,
                QStringLiteral("The job's own run asked this, so there is no action run to continue. Run the "
                               "job again instead.")};
    case Kind::emptyAnswer:
        return {kind, QStringLiteral("The answer is empty.")};
    case Kind::answerTooLong:
        return {kind, QStringLiteral("The answer is longer than 8 KB.")};
    case Kind::itemRunning:
        return {kind, QStringLiteral("A run is working on this question now.")};
    case Kind::actionGone:
        return {kind, QStringLiteral("The job no longer has the action that asked this.")};
    case Kind::settingsChanged:
        return {kind,
                QStringLiteral("The action's settings or folder changed since it asked, so the answer can't "
                               "continue that run.")};
    case Kind::notApproved:
        return {kind, QStringLiteral("The job changed since you approved it. Review it first.")};
    case Kind::noConversation:
        return {kind, QStringLiteral("The conversation of the run that asked isn't on this computer anymore.")};
    case Kind::conversationInUse:
        return {kind, QStringLiteral("Another run is using the conversation now.")};
    case Kind::openInPane:
        return {kind, QStringLiteral("The conversation is open in a pane.")};
    // These cases have factories of their own that fill in a status, name or text. Passed to plain
    // they give an error with the right kind but an empty description, so callers must use those
    // factories.
    case Kind::itemClosed:
    case Kind::cantResume:
    case Kind::worktree:
    case Kind::worktreeChanged:
        break;
    }
    return {kind, {}};
}

} // namespace bramblet
