// The run store on real folders: runs read newest first, damaged files skipped and reported,
// pruning, per-job state with a damaged file kept aside, failed saves reported to the caller,
// private modes, the tightening pass, file tails and disk usage.

#include "jobs/JobRunStore.h"
#include "jobs/JobFileJson.h"
#include "jobs/JobFiles.h"
#include "model/Json.h"
#include "model/Log.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Uses lstat so that a link is not followed. The mask drops the file type and keeps the permission
// and special bits, which lets folders and files be compared with plain octal modes. The struct
// starts zeroed, so a path that can't be read gives 0 and fails the comparisons below.
mode_t runStoreModeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// The start time is a fixed moment plus the given minutes, so a larger number means a newer run.
// Each call makes a new id: two calls with the same number share the start time but are different
// runs.
JobRun runOf(const QUuid &jobId, int minutesAfter, JobRunState state = JobRunState::finished)
{
    JobRun run;
    run.id = QUuid::createUuid();
    run.jobId = jobId;
    run.trigger = JobRunTrigger::scheduled;
    run.startedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(60 * minutesAfter);
    run.state = state;
    run.folder = QStringLiteral("/work/shop");
    run.settingsHash = QStringLiteral("h");
    return run;
}

// Looks for the text anywhere in a line, not just at its start.
int countLines(const LogCapture &capture, const QString &start)
{
    const QStringList lines = capture.lines();
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(start); }));
}

} // namespace

TEST(JobRunStoreRuns, SavedRunsReadBackNewestFirstWithPrivateModes)
{
    const TempDir dir;
    const JobRunStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    const JobRun older = runOf(job, 1), newer = runOf(job, 2);
    // The older run is saved first, so reading back in the order of saving would fail the checks
    // below.
    ASSERT_TRUE(store.saveRun(older));
    ASSERT_TRUE(store.saveRun(newer));
    const QList<JobRun> runs = store.readRuns(job);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0], newer);
    EXPECT_EQ(runs[1], older);
    // Each run has its own folder, named after its id, under the job's runs folder. Folders are
    // expected to have mode 0700 and the run file 0600.
    const QString runFolder = store.jobFolder(job) + QStringLiteral("/runs/") + json::uuidText(newer.id);
    EXPECT_EQ(runStoreModeOf(store.rootPath()), 0700u);
    EXPECT_EQ(runStoreModeOf(store.jobFolder(job)), 0700u);
    EXPECT_EQ(runStoreModeOf(runFolder), 0700u);
    EXPECT_EQ(runStoreModeOf(runFolder + QStringLiteral("/run.json")), 0600u);
    EXPECT_TRUE(QFileInfo(runFolder).fileName() == json::uuidText(newer.id));
}

TEST(JobRunStoreRuns, DamagedAndMissingRunFilesAreSkipped)
{
    const TempDir dir;
    const JobRunStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    ASSERT_TRUE(store.saveRun(runOf(job, 1)));
    const QString runs = store.jobFolder(job) + QStringLiteral("/runs/");
    ASSERT_TRUE(QDir().mkpath(runs + QStringLiteral("empty-folder")));
    // The helper takes a path relative to the temporary folder, so that folder and the slash after
    // it are cut off. The JSON ends too early on purpose.
    dir.write(runs.mid(dir.path().size() + 1) + QStringLiteral("broken/run.json"), "{\"id\": 1");
    dir.write(runs.mid(dir.path().size() + 1) + QStringLiteral(".hidden/run.json"), "{}");
    // Reading twice, each time with a new capture, shows that the damaged file is reported on
    // every read and not only on the first. One line is expected although three entries yield no
    // run: a folder without a run file is no cause for a report.
    for (int round = 0; round < 2; ++round) {
        const LogCapture capture;
        EXPECT_EQ(store.readRuns(job).size(), 1);
        EXPECT_EQ(countLines(capture, QStringLiteral("[JobRunStore] Failed to read ")), 1);
    }
    EXPECT_TRUE(store.readRuns(QUuid::createUuid()).isEmpty());
}

TEST(JobRunStoreRuns, PruningKeepsTheNewest200AndUnfinishedOrNamedRuns)
{
    const TempDir dir;
    const JobRunStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    // The runs start at minutes 0 to 200, one more than the limit of 200, so only minute 0 goes
    // and minute 1 becomes the last in the list.
    for (int i = 0; i < 201; ++i)
        ASSERT_TRUE(store.saveRun(runOf(job, i)));
    store.pruneRuns(job, {});
    const QList<JobRun> left = store.readRuns(job);
    EXPECT_EQ(left.size(), 200);
    EXPECT_EQ(left.last().startedAt, runOf(job, 1).startedAt);

    const QUuid other = QUuid::createUuid();
    QSet<QUuid> keep;
    // The protected runs are the oldest, so age alone would remove them: 0 to 14 are queued, 15 to
    // 29 running, and 30 to 39 finished but named in the keep set. The newest 200 are 50 to 249.
    // Of the 50 older ones 40 are protected and 40 to 49 are removed, which leaves 240.
    for (int i = 0; i < 250; ++i) {
        const JobRunState state = i < 15 ? JobRunState::queued : i < 30 ? JobRunState::running : JobRunState::finished;
        JobRun run = runOf(other, i, state);
        if (i >= 30 && i < 40)
            keep.insert(run.id);
        ASSERT_TRUE(store.saveRun(run));
    }
    // Pruning must leave a folder without a run file alone, as it can't tell its age or state.
    ASSERT_TRUE(QDir().mkpath(store.jobFolder(other) + QStringLiteral("/runs/no-run-file")));
    store.pruneRuns(other, keep);
    EXPECT_EQ(store.readRuns(other).size(), 240);
    EXPECT_TRUE(QFileInfo::exists(store.jobFolder(other) + QStringLiteral("/runs/no-run-file")));
}

TEST(JobRunStoreJobs, OnlyIdentifierEntriesAreJobs)
{
    const TempDir dir;
    const JobRunStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    ASSERT_TRUE(store.saveRun(runOf(job, 1)));
    dir.write(QStringLiteral("jobs/log.jsonl"), "");
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("jobs/notes"))));
    // The name holds a valid identifier behind a dot, and the dot alone must keep it out of the
    // list.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("jobs/.") + json::uuidText(QUuid::createUuid()))));
    EXPECT_EQ(store.jobIds(), QList<QUuid>{job});
    store.removeJob(job);
    EXPECT_TRUE(store.jobIds().isEmpty());
}

TEST(JobRunStoreState, DamagedStateReadsEmptyAndIsKeptAsideWhenReplaced)
{
    const TempDir dir;
    const JobRunStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    const QString relative = QStringLiteral("jobs/") + json::uuidText(job) + QStringLiteral("/state.json");
    dir.write(relative, "not json {\"consecutiveFailures\": 2");
    {
        const LogCapture capture;
        EXPECT_EQ(store.state(job), JobState());
        // Reading a damaged state gives the default and logs nothing. The report comes when a save
        // is about to replace the file.
        EXPECT_TRUE(capture.lines().isEmpty());
    }
    JobState state;
    state.consecutiveFailures = 1;
    const LogCapture capture;
    ASSERT_TRUE(store.saveState(state, job));
    EXPECT_EQ(countLines(capture, QStringLiteral("Kept the unreadable state of job")), 1);
    const QStringList copies =
        QDir(store.jobFolder(job)).entryList({QStringLiteral("state.unreadable-*.json")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(dir.read(QStringLiteral("jobs/") + json::uuidText(job) + u'/' + copies[0]),
              QByteArray("not json {\"consecutiveFailures\": 2"));
    // Parses the file directly, so the check does not depend on anything the store may remember.
    // The new store on the same root below serves the same purpose.
    EXPECT_EQ(JobState::fromJson(jobfile::parse(dir.read(relative))), state);
    EXPECT_EQ(runStoreModeOf(dir.filePath(relative)), 0600u);
    EXPECT_EQ(JobRunStore(store.rootPath()).state(job), state);
}

TEST(JobRunStoreState, AFailedSaveIsReportedAndKeepsTheEarlierState)
{
    const TempDir dir;
    const JobRunStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    JobState before;
    before.consecutiveFailures = 2;
    ASSERT_TRUE(store.saveState(before, job));
    // The job's folder turns into a file: nothing can be written below it.
    ASSERT_TRUE(QDir(store.jobFolder(job)).removeRecursively());
    // A file now has the name of the job's folder, so the store can't create anything beneath it.
    dir.write(QStringLiteral("jobs/") + json::uuidText(job), "a file");
    JobState after;
    after.consecutiveFailures = 3;
    const LogCapture capture;
    EXPECT_FALSE(store.saveState(after, job));
    EXPECT_EQ(countLines(capture, QStringLiteral("[JobRunStore] Failed to save state for job ")), 1);
    // The state file went away with the folder, so the earlier state can only come from what the
    // store holds in memory. A failed save must not overwrite that with the new value.
    EXPECT_EQ(store.state(job), before);
    JobRun run = runOf(job, 1);
    EXPECT_FALSE(store.saveRun(run));
    EXPECT_EQ(countLines(capture, QStringLiteral("[JobRunStore] Failed to save run ") + json::uuidText(run.id)), 1);
}

TEST(JobRunStoreFiles, TighteningPrivateFoldersTailsAndUsage)
{
    const TempDir dir;
    const JobRunStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    ASSERT_TRUE(store.saveRun(runOf(job, 1)));
    const QString loose = dir.write(QStringLiteral("jobs/loose.txt"), "0123456789");
    ::chmod(QFile::encodeName(loose).constData(), 0644);
    const QString openFolder = dir.filePath(QStringLiteral("jobs/open"));
    ASSERT_TRUE(QDir().mkpath(openFolder));
    ::chmod(QFile::encodeName(openFolder).constData(), 0755);
    const QString outside = dir.write(QStringLiteral("outside.txt"), "x");
    ::chmod(QFile::encodeName(outside).constData(), 0644);
    // The link leads to a file outside the store, and the tightening pass must not follow it: that
    // file keeps mode 0644.
    ASSERT_TRUE(QFile::link(outside, dir.filePath(QStringLiteral("jobs/link"))));
    // Counts what was changed: the loose file and the open folder. The saved run is private
    // already, so a second pass finds 0.
    EXPECT_EQ(store.tightenPermissions(), 2);
    EXPECT_EQ(runStoreModeOf(loose), 0600u);
    EXPECT_EQ(runStoreModeOf(openFolder), 0700u);
    EXPECT_EQ(runStoreModeOf(outside), 0644u);
    EXPECT_EQ(store.tightenPermissions(), 0);

    ::chmod(QFile::encodeName(openFolder).constData(), 0755);
    // A folder that exists keeps its mode, here 0755. Only folders the call creates become
    // private, including the parents in between, such as "a" below.
    jobfiles::createPrivateDirectory(openFolder);
    EXPECT_EQ(runStoreModeOf(openFolder), 0755u);
    jobfiles::createPrivateDirectory(openFolder + QStringLiteral("/a/b"));
    EXPECT_EQ(runStoreModeOf(openFolder + QStringLiteral("/a")), 0700u);
    // A file stands where a parent folder is needed, and this is reported by an exception and not
    // by a return value.
    EXPECT_THROW(jobfiles::createPrivateDirectory(loose + QStringLiteral("/x")), Error);

    EXPECT_EQ(jobfiles::readFileTail(loose, 4), QStringLiteral("6789"));
    // A tail of zero bytes is an empty text, while a missing file gives no value at all, so
    // callers can tell the two apart.
    EXPECT_EQ(jobfiles::readFileTail(loose, 0), QString());
    EXPECT_EQ(jobfiles::readFileTail(loose, 100), QStringLiteral("0123456789"));
    EXPECT_FALSE(jobfiles::readFileTail(dir.filePath(QStringLiteral("missing")), 4));
    const QString utf8 = dir.write(QStringLiteral("utf8.txt"), "ab\xc3\xa9");
    // The length counts bytes, not characters. The last character takes two bytes, c3 a9, and a
    // tail of one byte cuts it in half, so the rest is decoded as the replacement character.
    EXPECT_EQ(jobfiles::readFileTail(utf8, 1), QString(QChar(0xFFFD)));
    EXPECT_GT(store.diskUsage(), 0);
    // A store whose folder was never created uses 0 bytes and raises no error.
    EXPECT_EQ(JobRunStore(dir.filePath(QStringLiteral("none"))).diskUsage(), 0);
}
