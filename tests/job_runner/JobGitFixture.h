#pragma once

// Real git repositories for the job worktree tests: git run with a fixed identity, files written
// and read, and a job worktree made through the code under test.

#include "job_runner/JobWorktreeError.h"
#include "jobs/JobItemWorktree.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet::test {

// What an operation gave, or the message of the JobWorktreeError it threw.
template<typename T>
struct JobOutcome {
    std::optional<T> value;
    std::optional<QString> failure;
};

template<typename T>
QCoro::Task<JobOutcome<T>> jobCatching(QCoro::Task<T> task)
{
    JobOutcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const JobWorktreeError &error) {
        outcome.failure = error.message();
    }
    co_return outcome;
}

inline QCoro::Task<std::optional<QString>> jobFailureOf(QCoro::Task<> task)
{
    std::optional<QString> failure;
    try {
        co_await std::move(task);
    } catch (const JobWorktreeError &error) {
        failure = error.message();
    }
    co_return failure;
}

class JobGitFixture : public ::testing::Test {
protected:
    TempDir temp;

    QString root() const { return QFileInfo(temp.path()).canonicalFilePath(); }
    QString at(const QString &relative) const { return root() + u'/' + relative; }

    QString git(const QString &folder, const QStringList &arguments, bool mustSucceed = true) const
    {
        QStringList all{QStringLiteral("-c"), QStringLiteral("user.name=Test"),
                        QStringLiteral("-c"), QStringLiteral("user.email=test@example.com"),
                        QStringLiteral("-c"), QStringLiteral("init.defaultBranch=main"),
                        QStringLiteral("-c"), QStringLiteral("commit.gpgsign=false"),
                        QStringLiteral("-C"), folder};
        all += arguments;
        const ProgramResult result = runProgram(QStringLiteral("git"), all);
        if (mustSucceed) {
            EXPECT_EQ(result.exitCode, 0)
                << "git " << arguments.join(u' ').toStdString() << ": " << result.err.toStdString();
        }
        return QString::fromUtf8(result.out).trimmed();
    }

    static void write(const QString &path, const QByteArray &contents)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A repository on main with one commit of README, with an identity of its own (the job code's
    // git reads no test-only options).
    QString makeRepository(const QString &relative = QStringLiteral("shop"))
    {
        const QString folder = at(relative);
        QDir().mkpath(folder);
        git(folder, {QStringLiteral("init"), QStringLiteral("-q")});
        git(folder, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test")});
        git(folder, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@example.com")});
        write(folder + QStringLiteral("/README"), "hello\n");
        commitAll(folder, QStringLiteral("first"));
        return folder;
    }

    void commitAll(const QString &folder, const QString &message)
    {
        git(folder, {QStringLiteral("add"), QStringLiteral("-A")});
        git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
    }

    static JobItemWorktree plan(const QString &checkout, const QString &branch, const QString &path,
                                const QString &runFolder)
    {
        JobItemWorktree planned;
        planned.path = path;
        planned.checkout = checkout;
        planned.branch = branch;
        planned.runFolder = runFolder;
        return planned;
    }
};

} // namespace bramblet::test

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
