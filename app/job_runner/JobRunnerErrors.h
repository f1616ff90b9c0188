#pragma once

// The runner's refusals of user and agent requests, each with the sentence the caller shows as it
// is (a banner of the job pages, the error text of the job routes), and where an answer to a
// question item goes. Equal by case and payload.

#include "job_runner/JobRunner.h"

#include <QStringList>

namespace bramblet {

// The label of an item status in lower case, as the sentences below use it.
QString jobItemStatusPhrase(JobItemStatus status);

// Why an item can't be changed now.
class JobRunner::ItemChangeError : public Error {
public:
    enum class Kind { changedSinceRun, running, testsRunning, calling };
    static ItemChangeError changedSinceRun(const QStringList &problems);
    static ItemChangeError running();
    static ItemChangeError testsRunning();
    static ItemChangeError calling();
    Kind kind() const { return m_kind; }
    const QStringList &problems() const { return m_problems; }
    QString domain() const override { return QStringLiteral("JobRunner.ItemChangeError"); }
    qint64 code() const override { return qint64(m_kind); }
    bool operator==(const ItemChangeError &other) const
    {
        return m_kind == other.m_kind && m_problems == other.m_problems;
    }

private:
    ItemChangeError(Kind kind, QString description, QStringList problems = {});
    Kind m_kind;
    QStringList m_problems;
};

// Why an action can't start on an item.
class JobRunner::ActionStartError : public Error {
public:
    enum class Kind { notRunAction, itemClosed, unknownAction, actionNotOnItem, worktree, itemRunning, noteTooLong };
    static ActionStartError notRunAction(const QString &actionName);
    static ActionStartError itemClosed(JobItemStatus status);
    static ActionStartError unknownAction(const QString &actionName);
    static ActionStartError actionNotOnItem(const QString &actionName);
    static ActionStartError worktree(const QString &text);
    static ActionStartError itemRunning();
    static ActionStartError noteTooLong();
    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("JobRunner.ActionStartError"); }
    qint64 code() const override { return qint64(m_kind); }
    bool operator==(const ActionStartError &other) const
    {
        return m_kind == other.m_kind && description() == other.description();
    }

private:
    ActionStartError(Kind kind, QString description);
    Kind m_kind;
};

// Why Run Agent is refused.
class JobRunner::RunAgentError : public Error {
public:
    enum class Kind { notWaiting, jobMissing };
    explicit RunAgentError(Kind kind);
    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("JobRunner.RunAgentError"); }
    qint64 code() const override { return qint64(m_kind); }
    bool operator==(const RunAgentError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

inline size_t qHash(const JobRunner::RunAgentError &error, size_t seed = 0)
{
    return ::qHash(int(error.kind()), seed);
}

// Why an answer can't go to the agent that asked.
class JobRunner::AnswerError : public Error {
public:
    enum class Kind {
        itemClosed,
        cantResume,
        worktree,
        worktreeChanged,
        notQuestion,
        notFromActionRun,
        emptyAnswer,
        answerTooLong,
        itemRunning,
        actionGone,
        settingsChanged,
        notApproved,
        noConversation,
        conversationInUse,
        openInPane
    };
    static AnswerError itemClosed(JobItemStatus status);
    static AnswerError cantResume(const QString &programName);
    static AnswerError worktree(const QString &text);
    static AnswerError worktreeChanged(const QStringList &problems);
    // The cases without a payload.
    static AnswerError simple(Kind kind);
    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("JobRunner.AnswerError"); }
    qint64 code() const override { return qint64(m_kind); }
    bool operator==(const AnswerError &other) const
    {
        return m_kind == other.m_kind && description() == other.description();
    }

private:
    AnswerError(Kind kind, QString description);
    Kind m_kind;
};

// Where an answer goes: the question, the action run that filed it, that run's action as the job
// holds it now, and the conversation to continue.
struct JobRunner::AnswerTarget {
    JobItem item;
    JobRun asking;
    JobAction action;
    QString sessionId;
};

} // namespace bramblet
