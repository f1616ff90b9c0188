#pragma once

// Helpers of the git sync tests: a clock the test moves by hand, and real git repositories in
// the test's temporary folder.

#include "ManualClock.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace bramblet::test {

inline QCoro::Task<void> settle(QCoro::Task<void> task, std::exception_ptr *error, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

// Runs a task to its end on the event loop; its exception is thrown here.
inline void runTask(QCoro::Task<void> task, int timeoutMs = 60000)
{
    std::exception_ptr error;
    bool done = false;
    auto running = settle(std::move(task), &error, &done);
    if (!waitUntil([&] { return done; }, timeoutMs)) {
        ADD_FAILURE() << "task did not finish";
        return;
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

// Runs git in a folder and returns its standard output; a failure fails the test.
inline QString git(const QString &folder, const QStringList &arguments)
{
    QStringList full{QStringLiteral("-C"), folder};
    full += arguments;
    const ProgramResult result = runProgram(QStringLiteral("git"), full);
    EXPECT_EQ(result.exitCode, 0) << "git " << arguments.join(u' ').toStdString() << ": " << result.err.toStdString();
    return QString::fromUtf8(result.out);
}

} // namespace bramblet::test
