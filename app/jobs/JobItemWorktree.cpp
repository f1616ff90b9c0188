/*
 * Converts worktree records to and from JSON and puts their state into words for the user. The
 * record's conversion hands each changed file to the file type's own pair of methods. Test states
 * have two independent texts, a fixed name for storage and a sentence for display. The attention
 * checks build on each other: the wider one looks for files that run code and then asks the
 * narrower one about tests and problems.
 */
#include "jobs/JobItemWorktree.h"

#include "model/Json.h"

namespace bramblet {

// The argument only selects the overload by its type; its value is not used. The names belong to
// the stored form, so renaming one would leave saved records with a state that no longer matches.
// The table is static so that it outlives the call.
EnumNames<JobWorktreeTests> enumNames(JobWorktreeTests)
{
    static constexpr EnumName<JobWorktreeTests> names[] = {{JobWorktreeTests::notRun, "notRun"},
                                                           {JobWorktreeTests::runDidNotFinish, "runDidNotFinish"},
                                                           {JobWorktreeTests::worktreeProblem, "worktreeProblem"},
                                                           {JobWorktreeTests::waitingForReview, "waitingForReview"},
                                                           {JobWorktreeTests::running, "running"},
                                                           {JobWorktreeTests::passed, "passed"},
                                                           {JobWorktreeTests::failed, "failed"},
                                                           {JobWorktreeTests::timedOut, "timedOut"},
                                                           {JobWorktreeTests::noSandbox, "noSandbox"},
                                                           {JobWorktreeTests::couldNotRun, "couldNotRun"}};
    return names;
}

// Every state has its own case, and the empty text at the end is reached only by a value outside
// the enum. These sentences are for display and can be reworded without touching stored records.
QString jobWorktreeTestsStatusText(JobWorktreeTests tests)
{
    switch (tests) {
    case JobWorktreeTests::notRun:
        return QStringLiteral("No test command");
    case JobWorktreeTests::runDidNotFinish:
        return QStringLiteral("Tests not run: the run didn't finish");
    case JobWorktreeTests::worktreeProblem:
        return QStringLiteral("Tests not run: the worktree has a problem");
    case JobWorktreeTests::waitingForReview:
        return QStringLiteral("Tests wait for your review of the files that run code");
    case JobWorktreeTests::running:
        return QStringLiteral("Running tests");
    case JobWorktreeTests::passed:
        return QStringLiteral("Tests passed");
    case JobWorktreeTests::failed:
        return QStringLiteral("Tests failed");
    case JobWorktreeTests::timedOut:
        return QStringLiteral("Tests stopped at the time limit");
    case JobWorktreeTests::noSandbox:
        return QStringLiteral("The tests couldn't run in a sandbox");
    case JobWorktreeTests::couldNotRun:
        return QStringLiteral("The tests couldn't start");
    }
    return {};
}

JobWorktreeFile JobWorktreeFile::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobWorktreeFile file;
    file.path = r.string("path");
    file.status = r.string("status");
    // Both counts stay optional, so a file without line counts is not mistaken for one with zero
    // changed lines.
    file.addedLines = r.optionalInt64("addedLines");
    file.removedLines = r.optionalInt64("removedLines");
    file.isNewSymlink = r.boolean("isNewSymlink");
    file.runsCode = r.boolean("runsCode");
    return file;
}

QJsonObject JobWorktreeFile::toJson() const
{
    return json::Writer()
        .set("path", path)
        .set("status", status)
        .set("addedLines", addedLines)
        .set("removedLines", removedLines)
        .set("isNewSymlink", isNewSymlink)
        .set("runsCode", runsCode);
}

// The line counts are the record's own totals, not a sum over `files`. One file with 12 added and
// 4 removed lines gives "1 file · +12 −4", written with a true minus sign; no files gives "0
// files".
QString JobItemWorktree::changeSummaryText() const
{
    const QString count = files.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files.size());
    return count + QStringLiteral(" \u00B7 +%1 \u2212%2").arg(addedLines).arg(removedLines);
}

// One file that runs code is enough, even if the user has already reviewed it, because the
// worktree record knows nothing of reviews. JobItem::diffNeedsAttention is the check that takes
// them into account.
bool JobItemWorktree::needsAttention() const
{
    for (const JobWorktreeFile &file : files)
        if (file.runsCode)
            return true;
    return testsOrProblemNeedAttention();
}

bool JobItemWorktree::testsOrProblemNeedAttention() const
{
    switch (tests) {
    case JobWorktreeTests::failed:
    case JobWorktreeTests::timedOut:
    case JobWorktreeTests::noSandbox:
    case JobWorktreeTests::couldNotRun:
        return true;
    // All other states depend on the recorded problem alone, so runDidNotFinish without a problem
    // answers false. A state added to the enum lands here too, unless it gets a case above.
    default:
        return problem.has_value();
    }
}

// The required readers throw, so a caller gets a complete record or none, not a partly filled one.
JobItemWorktree JobItemWorktree::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobItemWorktree worktree;
    worktree.path = r.string("path");
    worktree.checkout = r.string("checkout");
    worktree.branch = r.string("branch");
    worktree.baseCommit = r.string("baseCommit");
    worktree.baseBranch = r.optionalString("baseBranch");
    worktree.gitDirectory = r.string("gitDirectory");
    worktree.commonDirectory = r.string("commonDirectory");
    worktree.headCommit = r.optionalString("headCommit");
    worktree.files = r.requiredList("files", &JobWorktreeFile::fromJson);
    worktree.addedLines = r.int64("addedLines");
    worktree.removedLines = r.int64("removedLines");
    worktree.diffPath = r.optionalString("diffPath");
    worktree.runFolder = r.string("runFolder");
    worktree.tests = r.requiredEnum<JobWorktreeTests>("tests");
    worktree.testExitCode = r.optionalInt32("testExitCode");
    worktree.testsPath = r.optionalString("testsPath");
    worktree.problem = r.optionalString("problem");
    // Records without these two keys still load, and the lists then stay unset, which differs from
    // an empty list. A key that is present goes through the required reader.
    if (r.has(QStringLiteral("copiedIgnoredPaths")))
        worktree.copiedIgnoredPaths = r.requiredStringList("copiedIgnoredPaths");
    if (r.has(QStringLiteral("skippedIgnoredPaths")))
        worktree.skippedIgnoredPaths = r.requiredStringList("skippedIgnoredPaths");
    return worktree;
}

// Each key here is read back under the same name in fromJson, so a rename has to be made in both
// and would still cut off records already saved. A new key needs a presence test when reading,
// like the two ignored-path lists, or older records would fail to load.
QJsonObject JobItemWorktree::toJson() const
{
    json::Writer w;
    w.set("path", path)
        .set("checkout", checkout)
        .set("branch", branch)
        .set("baseCommit", baseCommit)
        .set("baseBranch", baseBranch)
        .set("gitDirectory", gitDirectory)
        .set("commonDirectory", commonDirectory)
        .set("headCommit", headCommit)
        .list("files", files, &JobWorktreeFile::toJson)
        .set("addedLines", addedLines)
        .set("removedLines", removedLines)
        .set("diffPath", diffPath)
        .set("runFolder", runFolder)
        .set("tests", tests)
        .set("testExitCode", testExitCode)
        .set("testsPath", testsPath)
        .set("problem", problem)
        .set("copiedIgnoredPaths", copiedIgnoredPaths)
        .set("skippedIgnoredPaths", skippedIgnoredPaths);
    return w;
}

} // namespace bramblet
