#pragma once

// Why an operation on a job's item is refused: an action run that can't start, an item that can't
// be changed now, an answer that can't be sent. Each description is the whole sentence the user
// reads; callers show it unchanged. Two errors are equal when their case and what it carries are.

#include "jobs/JobItem.h"
#include "model/Error.h"

#include <QString>
#include <QStringList>

namespace bramblet {

// "New", "Running", "Waiting for you", "Done", "Dismissed".
QString jobItemStatusLabel(JobItemStatus status);

class JobActionStartError : public Error {
public:
    enum class Kind { notRunAction, itemClosed, unknownAction, actionNotOnItem, worktree, itemRunning, noteTooLong };
    static JobActionStartError notRunAction(const QString &actionName);
    static JobActionStartError itemClosed(JobItemStatus status);
    static JobActionStartError unknownAction(const QString &name);
    static JobActionStartError actionNotOnItem(const QString &name);
    static JobActionStartError worktree(const QString &text);
    static JobActionStartError itemRunning();
    static JobActionStartError noteTooLong();

    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("JobRunner.ActionStartError"); }
    qint64 code() const override { return qint64(m_kind); }
    bool operator==(const JobActionStartError &other) const
    {
        return m_kind == other.m_kind && description() == other.description();
    }

private:
    JobActionStartError(Kind kind, QString description);
    Kind m_kind;
};

class JobItemChangeError : public Error {
public:
    enum class Kind { changedSinceRun, running, testsRunning, calling };
    static JobItemChangeError changedSinceRun(const QStringList &reasons);
    static JobItemChangeError running();
    static JobItemChangeError testsRunning();
    static JobItemChangeError calling();

    Kind kind() const { return m_kind; }
    const QStringList &reasons() const { return m_reasons; }
    QString domain() const override { return QStringLiteral("JobRunner.ItemChangeError"); }
    qint64 code() const override { return qint64(m_kind); }
    bool operator==(const JobItemChangeError &other) const
    {
        return m_kind == other.m_kind && m_reasons == other.m_reasons;
    }

private:
    JobItemChangeError(Kind kind, QString description, QStringList reasons = {});
    Kind m_kind;
    QStringList m_reasons;
};

class JobAnswerError : public Error {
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
    static JobAnswerError itemClosed(JobItemStatus status);
    static JobAnswerError cantResume(const QString &harnessName);
    static JobAnswerError worktree(const QString &text);
    static JobAnswerError worktreeChanged(const QStringList &problems);
    // Every case that carries nothing.
    static JobAnswerError plain(Kind kind);

    Kind kind() const { return m_kind; }
    QString domain() const override { return QStringLiteral("JobRunner.AnswerError"); }
    qint64 code() const override { return qint64(m_kind); }
    bool operator==(const JobAnswerError &other) const
    {
        return m_kind == other.m_kind && description() == other.description();
    }

private:
    JobAnswerError(Kind kind, QString description);
    Kind m_kind;
};

} // namespace bramblet
