// The machine's process groups: a real group is found, signalled and gone once its member is
// reaped; ids that would reach this program's own group, init or every process are refused.

#include "processes/ProcessGroups.h"

#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>

using namespace bramblet;

TEST(ProcessGroups, IdsOfOneAndBelowAreRefused)
{
    const std::shared_ptr<ProcessGroups> groups = ProcessGroups::machine();
    for (const std::int32_t id : {1, 0, -1, -4242}) {
        EXPECT_EQ(groups->signalGroup(id, 0), EINVAL) << id;
        EXPECT_FALSE(groups->hasLiveMember(id)) << id;
    }
}

TEST(ProcessGroups, ARealGroupIsSignalledAndGoneOnceReaped)
{
    QProcess child;
    child.setProgram(QStringLiteral("/bin/sh"));
    child.setArguments({QStringLiteral("-c"), QStringLiteral("echo ready; exec sleep 30")});
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    child.start();
    ASSERT_TRUE(child.waitForStarted(test::kProgramDeadlineMs));
    ASSERT_TRUE(test::waitUntil([&] { return child.canReadLine(); }, test::kProgramDeadlineMs));
    const auto group = std::int32_t(child.processId());
    const std::shared_ptr<ProcessGroups> groups = ProcessGroups::machine();
    EXPECT_TRUE(groups->hasLiveMember(group));
    EXPECT_TRUE(groups->startTicks(group).has_value());

    EXPECT_EQ(groups->signalGroup(group, SIGTERM), 0);
    ASSERT_TRUE(child.waitForFinished(test::kProgramDeadlineMs));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(groups->hasLiveMember(group));
    EXPECT_EQ(groups->signalGroup(group, 0), ESRCH);
}
