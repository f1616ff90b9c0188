// The worktree record: its JSON form (strict about the fields every record has), the change summary
// and when a worktree needs the user's attention.

#include "jobs/JobItemWorktree.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// Sets only what is known before any work is done; the other members keep their defaults, which
// the first test relies on.
JobItemWorktree plannedWorktreeRecord()
{
    JobItemWorktree w;
    w.path = QStringLiteral("/x/repo-job");
    w.checkout = QStringLiteral("/x/repo");
    w.branch = QStringLiteral("job/a/b-123456");
    w.runFolder = QStringLiteral("/runs/1");
    return w;
}

TEST(JobItemWorktreeRecord, APlanRoundTripsWithoutItsAbsentFields)
{
    const JobItemWorktree planned = plannedWorktreeRecord();
    const QJsonObject json = planned.toJson();
    // Values that are not set leave no key, not even a null one.
    for (const char *absent : {"baseBranch", "headCommit", "diffPath", "testExitCode", "testsPath", "problem",
                               "copiedIgnoredPaths", "skippedIgnoredPaths"})
        EXPECT_FALSE(json.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(JobItemWorktree::fromJson(json), planned);

    JobItemWorktree full = planned;
    full.headCommit = QStringLiteral("abc");
    full.files = {JobWorktreeFile{QStringLiteral("a"), QStringLiteral("M"), 1, std::nullopt, true, true}};
    full.testExitCode = -3;
    // An empty list is not the same as no list: it must be written and come back as an empty list.
    full.copiedIgnoredPaths = QStringList();
    full.skippedIgnoredPaths = QStringList{QStringLiteral("x: y")};
    EXPECT_EQ(JobItemWorktree::fromJson(full.toJson()), full);

    // Each pass removes one key from a fresh copy. A plan writes tests and files even at their
    // defaults, so a record without them is refused.
    for (const char *required : {"runFolder", "tests", "files", "branch"}) {
        QJsonObject broken = json;
        broken.remove(QLatin1String(required));
        EXPECT_ANY_THROW(JobItemWorktree::fromJson(broken)) << required;
    }
    QJsonObject wrongCase = json;
    // Names of test states are matched by case: timedOut is one, timedout is not.
    wrongCase.insert(QStringLiteral("tests"), QStringLiteral("timedout"));
    EXPECT_ANY_THROW(JobItemWorktree::fromJson(wrongCase));
}

TEST(JobItemWorktreeRecord, SummaryAndAttention)
{
    JobItemWorktree w = plannedWorktreeRecord();
    // The minus is the character U+2212 and not a hyphen. Only a count of one gives the singular
    // "file".
    EXPECT_EQ(w.changeSummaryText(), QStringLiteral("0 files \u00B7 +0 \u22120"));
    w.files = {JobWorktreeFile{QStringLiteral("a"), QStringLiteral("M"), 12, 4, false, false}};
    w.addedLines = 12;
    w.removedLines = 4;
    EXPECT_EQ(w.changeSummaryText(), QStringLiteral("1 file \u00B7 +12 \u22124"));
    w.tests = JobWorktreeTests::waitingForReview;
    EXPECT_FALSE(w.needsAttention());
    w.tests = JobWorktreeTests::worktreeProblem;
    EXPECT_FALSE(w.needsAttention());
    // The tests state is still worktreeProblem, which needed nothing a moment ago, so the file
    // that runs code is the only cause.
    w.files.first().runsCode = true;
    EXPECT_TRUE(w.needsAttention());
    // Cleared again to show that noSandbox calls for attention by itself.
    w.files.first().runsCode = false;
    w.tests = JobWorktreeTests::noSandbox;
    EXPECT_TRUE(w.needsAttention());
    EXPECT_EQ(jobWorktreeTestsStatusText(JobWorktreeTests::noSandbox),
              QStringLiteral("The tests couldn't run in a sandbox"));
}

} // namespace
