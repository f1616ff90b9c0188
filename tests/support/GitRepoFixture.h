#pragma once

// Real git repositories in a temporary folder: git run with a fixed identity (the test main gives
// every program a private HOME and no system configuration), files written and read, and the
// outcome of an operation that may throw its area's failure.

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace bramblet::test {

// What an operation gave, or the message of the failure it threw. Waiting on a task that throws
// would never return, so the tests wait on this instead.
template<typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<QString> failure;
};

template<typename Failure, typename T>
QCoro::Task<Outcome<T>> catchingAs(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const Failure &failure) {
        outcome.failure = failure.message();
    }
    co_return outcome;
}

template<typename Failure>
QCoro::Task<std::optional<QString>> failureAs(QCoro::Task<> task)
{
    std::optional<QString> failure;
    try {
        co_await std::move(task);
    } catch (const Failure &thrown) {
        failure = thrown.message();
    }
    co_return failure;
}

class GitRepoFixture : public ::testing::Test {
protected:
    TempDir temp;

    QString root() const { return QFileInfo(temp.path()).canonicalFilePath(); }
    QString at(const QString &relative) const { return root() + u'/' + relative; }

    // Runs git in `folder` and fails the test when it fails; gives standard output, trimmed.
    QString git(const QString &folder, const QStringList &arguments, bool mustSucceed = true) const
    {
        QStringList all{QStringLiteral("-c"), QStringLiteral("user.name=Test"),
                        QStringLiteral("-c"), QStringLiteral("user.email=test@example.com"),
                        QStringLiteral("-c"), QStringLiteral("init.defaultBranch=main"),
                        QStringLiteral("-c"), QStringLiteral("commit.gpgsign=false"),
                        QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"),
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

    // A repository at `relative` on main with one commit of README.
    QString makeRepository(const QString &relative = QStringLiteral("shop"))
    {
        const QString folder = at(relative);
        QDir().mkpath(folder);
        git(folder, {QStringLiteral("init"), QStringLiteral("-q")});
        write(folder + QStringLiteral("/README"), "hello\n");
        commitAll(folder, QStringLiteral("first"));
        return folder;
    }

    void commitAll(const QString &folder, const QString &message)
    {
        git(folder, {QStringLiteral("add"), QStringLiteral("-A")});
        git(folder, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
    }
};

} // namespace bramblet::test

// Readable QStrings in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
