/*
 * Turns refusals of runner requests into error objects, each holding a kind for code to branch on
 * and a finished sentence for people. The static factories pair the kind with its text and pass
 * both to a constructor, which hands the text to the Error base. Those constructors are private,
 * except that of RunAgentError, which picks its own sentence from the kind. Item statuses enter
 * the sentences through jobItemStatusPhrase, so its wording has to fit in the middle of a
 * sentence. Nothing is shared between the errors, and they can be built in any order.
 */
#include "job_runner/JobRunnerErrors.h"

namespace bramblet {

QString jobItemStatusPhrase(JobItemStatus status)
{
    switch (status) {
    case JobItemStatus::new_:
        return QStringLiteral("new");
    case JobItemStatus::running:
        return QStringLiteral("running");
    case JobItemStatus::waiting:
        return QStringLiteral("waiting for you");
    case JobItemStatus::done:
        return QStringLiteral("done");
    // Dismissed leaves the switch and shares the final return, so a value outside the enum still
    // gets a phrase. With no default label, a compiler can warn when a new status has no case
    // here.
    case JobItemStatus::dismissed:
        break;
    }
    return QStringLiteral("dismissed");
}

// The problems are kept as a list beside the finished sentence because operator== compares kind
// and list, not the text.
JobRunner::ItemChangeError::ItemChangeError(Kind kind, QString description, QStringList problems)
    : Error(std::move(description))
    , m_kind(kind)
    , m_problems(std::move(problems))
{}

// Joins the problems into the middle of the sentence: "A" and "B" become "... isn't marked
// reviewed. A. B. Review Changes shows ...". The separators bring the periods, so a problem comes
// without its own final one, and the list needs at least one entry.
JobRunner::ItemChangeError JobRunner::ItemChangeError::changedSinceRun(const QStringList &problems)
{
    return ItemChangeError(Kind::changedSinceRun,
                           QStringLiteral("The worktree isn't what you reviewed, so it isn't marked reviewed. ") +
                               problems.join(QStringLiteral(". ")) +
                               QStringLiteral(". Review Changes shows Bramblet's commit; look at the other changes "
                                              "in the worktree, or reject the item."),
                           problems);
}

JobRunner::ItemChangeError JobRunner::ItemChangeError::running()
{
    return ItemChangeError(Kind::running, QStringLiteral("An action is running on this item. Stop the run first."));
}

JobRunner::ItemChangeError JobRunner::ItemChangeError::testsRunning()
{
    return ItemChangeError(
        Kind::testsRunning,
        QStringLiteral("The tests are running in the worktree. Mark Reviewed and Review Changes wait until they end."));
}

JobRunner::ItemChangeError JobRunner::ItemChangeError::calling()
{
    return ItemChangeError(Kind::calling,
                           QStringLiteral("A closing call is running on this item. Wait until it ends."));
}

// The payload, such as an action name, lives on only inside the description. operator== therefore
// compares descriptions: two unknownAction errors are equal when they name the same action.
JobRunner::ActionStartError::ActionStartError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{}

JobRunner::ActionStartError JobRunner::ActionStartError::notRunAction(const QString &actionName)
{
    return ActionStartError(Kind::notRunAction,
                            actionName + QStringLiteral(" is a closing call; the user approves it in Bramblet."));
}

// For a done item this reads "The item is done, so no action runs on it". The status itself isn't
// stored, only its phrase in the text.
JobRunner::ActionStartError JobRunner::ActionStartError::itemClosed(JobItemStatus status)
{
    return ActionStartError(Kind::itemClosed,
                            QStringLiteral("The item is ") + jobItemStatusPhrase(status) +
                                QStringLiteral(", so no action runs on it"));
}

JobRunner::ActionStartError JobRunner::ActionStartError::unknownAction(const QString &actionName)
{
    return ActionStartError(Kind::unknownAction, QStringLiteral("The job has no action named ") + actionName);
}

JobRunner::ActionStartError JobRunner::ActionStartError::actionNotOnItem(const QString &actionName)
{
    return ActionStartError(Kind::actionNotOnItem, QStringLiteral("The item doesn't offer the action ") + actionName);
}

// The text passes through unchanged, so the caller has to supply a complete sentence.
JobRunner::ActionStartError JobRunner::ActionStartError::worktree(const QString &text)
{
    return ActionStartError(Kind::worktree, text);
}

JobRunner::ActionStartError JobRunner::ActionStartError::itemRunning()
{
    return ActionStartError(Kind::itemRunning, QStringLiteral("An action is already running on this item"));
}

JobRunner::ActionStartError JobRunner::ActionStartError::noteTooLong()
{
    return ActionStartError(Kind::noteTooLong, QStringLiteral("The note is longer than 8 KB"));
}

// The conditional gives every kind other than notWaiting the sentence about the missing job. A
// third kind would need its own branch here, and nothing would warn about it.
JobRunner::RunAgentError::RunAgentError(Kind kind)
    : Error(kind == Kind::notWaiting ? QStringLiteral("The run doesn't wait for Run Agent")
                                     : QStringLiteral("The job of the run doesn't exist anymore"))
    , m_kind(kind)
{}

JobRunner::AnswerError::AnswerError(Kind kind, QString description)
    : Error(std::move(description))
    , m_kind(kind)
{}

JobRunner::AnswerError JobRunner::AnswerError::itemClosed(JobItemStatus status)
{
    return AnswerError(Kind::itemClosed,
                       QStringLiteral("The question is ") + jobItemStatusPhrase(status) +
                           QStringLiteral(", so it takes no answer."));
}

JobRunner::AnswerError JobRunner::AnswerError::cantResume(const QString &programName)
{
    return AnswerError(Kind::cantResume,
                       programName +
                           QStringLiteral(" can't continue a job's conversation with the run's own sandbox, "
                                          "so Bramblet doesn't answer its questions."));
}

JobRunner::AnswerError JobRunner::AnswerError::worktree(const QString &text)
{
    return AnswerError(Kind::worktree, text);
}

// Unlike ItemChangeError::changedSinceRun, this keeps no list: "A" and "B" are stored as the text
// "A. B", and equality rests on that text. No final period is added.
JobRunner::AnswerError JobRunner::AnswerError::worktreeChanged(const QStringList &problems)
{
    return AnswerError(Kind::worktreeChanged, problems.join(QStringLiteral(". ")));
}

// Serves the kinds whose sentence is fixed. The kinds that need a status, a name or a text have
// factories of their own and get an empty description here, so they must not be built through this
// one.
JobRunner::AnswerError JobRunner::AnswerError::simple(Kind kind)
{
    switch (kind) {
    case Kind::notQuestion:
        return AnswerError(kind, QStringLiteral("Only a question takes an answer."));
    case Kind::notFromActionRun:
        return AnswerError(kind,
                           QStringLiteral("The job's own run asked this, so there is no action run to "
                                          "continue. Run the job again instead."));
    case Kind::emptyAnswer:
        return AnswerError(kind, QStringLiteral("The answer is empty."));
    case Kind::answerTooLong:
        return AnswerError(kind, QStringLiteral("The answer is longer than 8 KB."));
    case Kind::itemRunning:
        return AnswerError(kind, QStringLiteral("A run is working on this question now."));
    case Kind::actionGone:
        return AnswerError(kind, QStringLiteral("The job no longer has the action that asked this."));
    case Kind::settingsChanged:
        return AnswerError(kind,
                           QStringLiteral("The action's settings or folder changed since it asked, so the "
                                          "answer can't continue that run."));
    case Kind::notApproved:
        return AnswerError(kind, QStringLiteral("The job changed since you approved it. Review it first."));
    case Kind::noConversation:
        return AnswerError(kind,
                           QStringLiteral("The conversation of the run that asked isn't on this computer anymore."));
    case Kind::conversationInUse:
        return AnswerError(kind, QStringLiteral("Another run is using the conversation now."));
    case Kind::openInPane:
        return AnswerError(kind, QStringLiteral("The conversation is open in a pane."));
    // These kinds are listed rather than caught by a default label, so that a compiler can point
    // out a new kind that has no sentence yet.
    case Kind::itemClosed:
    case Kind::cantResume:
    case Kind::worktree:
    case Kind::worktreeChanged:
        break;
    }
    return AnswerError(kind, QString());
}

} // namespace bramblet
