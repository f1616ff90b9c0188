// The jobs log on real files: the line form read by python3, rotation at the exact size, a torn
// last line, damaged lines, the seen records, pausing, filtering and the entries' detail text.

#include "jobs/JobLog.h"
#include "JobsTestSupport.h"

#include "jobs/JobFileJson.h"
#include "model/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Builds log entries with fixed dates, writes them through append or plants raw bytes in the
// files, and checks what entries() gives back. Readings come newest first, with log.jsonl ahead of
// log.1.jsonl, so many checks reduce them to events or minutes and compare the order. The rotation
// tests rest on entryOfSize, which uses lineSize to hit a limit to the byte. Tests that touch the
// disk make their own TempDir, so nothing passes between them, but inside a test the later steps
// depend on files left by the earlier ones.
mode_t modeOf(const QString &path)
{
    // Zeroed first, so a failed lstat yields mode 0, which can't pass for 0600 or 0700.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return st.st_mode & 07777;
}

// The two ids differ in their first letters so that SeenRecords can tell from the bytes which job
// was written first.
const QUuid jobA = QUuid::fromString(QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000001}"));
const QUuid jobB = QUuid::fromString(QStringLiteral("{BBBBBBBB-0000-0000-0000-000000000002}"));

// The minute is the one part of the date that varies, so minutesOf can identify entries by it. It
// must stay within 0 to 59 for the time to be valid.
JobLogEntry entry(JobLogEvent event, int minute, const QString &detail = {})
{
    JobLogEntry e;
    e.date = QDateTime(QDate(2026, 11, 15), QTime(8, minute), Qt::UTC);
    e.event = event;
    e.actor = JobActor::bramblet;
    e.jobId = jobA;
    e.job = QStringLiteral("Nightly");
    // An empty argument leaves the field as JobLogEntry starts it instead of storing an empty
    // text.
    if (!detail.isEmpty())
        e.detail = detail;
    return e;
}

// The bytes append writes for the entry.
qsizetype lineSize(const JobLogEntry &e)
{
    // The extra byte is the newline that ends each line.
    return jobfile::compactBytes(e.toJson()).size() + 1;
}

// An entry whose line is exactly `bytes` long.
JobLogEntry entryOfSize(qsizetype bytes, int minute)
{
    JobLogEntry e;
    e.date = QDateTime(QDate(2026, 11, 15), QTime(8, minute), Qt::UTC);
    e.event = JobLogEvent::paused;
    e.actor = JobActor::api;
    // A one-character detail is measured first so that the field's name and quotes are already
    // counted. If that line takes 76 bytes and 80 are wanted, the real detail gets 80 - 76 + 1 = 5
    // characters. The letter x is one byte and needs no escape, so characters and bytes agree.
    e.detail = QStringLiteral("x");
    e.detail = QString(bytes - lineSize(e) + 1, u'x');
    // A size smaller than the fixed parts of the line can't be reached. It shows up here and not
    // as a puzzling rotation result.
    EXPECT_EQ(lineSize(e), bytes);
    return e;
}

// Keeps the order of the reading, so a comparison checks the order as well as the events.
QList<JobLogEvent> eventsOf(const QList<JobLogEntry> &entries)
{
    QList<JobLogEvent> events;
    for (const JobLogEntry &e : entries)
        events.append(e.event);
    return events;
}

QList<int> minutesOf(const QList<JobLogEntry> &entries)
{
    QList<int> minutes;
    for (const JobLogEntry &e : entries)
        minutes.append(e.date.time().minute());
    return minutes;
}

} // namespace

TEST(JobLog, LinesAreCompactSortedAndPrivate)
{
    const TempDir dir;
    // The test doesn't create this folder itself: append has to, which makes the 0700 below the
    // log's own doing.
    const QString folder = dir.filePath(QStringLiteral("jobs"));
    const JobLog log(folder);
    // A slash and a non-ASCII letter are the characters a JSON writer might escape; both must
    // reach the file as they are.
    JobLogEntry e = entry(JobLogEvent::automaticStart, 5, QStringLiteral("a/b \u00e9"));
    e.runId = QUuid::createUuid();
    log.append(e);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/log.jsonl")), 0600u);

    const QByteArray bytes = dir.read(QStringLiteral("jobs/log.jsonl"));
    EXPECT_TRUE(bytes.contains("\"a/b \xc3\xa9\""));
    // Python parses the line and writes it again with sorted keys, no spaces and plain UTF-8.
    // Equal text proves the form, including exactly one newline at the end; another key order
    // would print False.
    const QByteArray out = python(QStringLiteral(R"(
import json, sys
raw = sys.stdin.read()
d = json.loads(raw)
print(raw == json.dumps(d, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n", d["date"], d["event"])
)"),
                                  bytes);
    EXPECT_EQ(out.trimmed(), "True 2026-11-15T08:05:00Z automaticStart");

    const QList<JobLogEntry> read = log.entries();
    ASSERT_EQ(read.size(), 1);
    JobLogEntry expected = e;
    // The id is given while reading and takes part in the comparison, so it is copied over before
    // the whole entries are compared.
    expected.id = read.first().id;
    EXPECT_EQ(read.first(), expected);
    // Ids hold within one reading only.
    EXPECT_NE(log.entries().first(), read.first());
}

TEST(JobLog, RotatesWhenTheNextLineWouldPassTheSize)
{
    const TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("jobs"));
    const JobLog log(folder, JobLog::defaultMaxBytes);
    // 5 * 1024 * 1024.
    EXPECT_EQ(JobLog::defaultMaxBytes, 5'242'880);
    // 5,242,800 bytes of old lines.
    QByteArray old;
    // Lines of 100 bytes are added up to 5,242,700; the line after the loop then gets 99 letters
    // and a newline, which gives 5,242,800.
    while (old.size() < 5'242'800 - 100)
        old += QByteArray(99, 'o') + '\n';
    old += QByteArray(5'242'800 - old.size() - 1, 'o') + '\n';
    ASSERT_EQ(old.size(), 5'242'800);
    dir.write(QStringLiteral("jobs/log.jsonl"), old);
    // A marker: while it can be read, no rotation has happened.
    dir.write(QStringLiteral("jobs/log.1.jsonl"), QByteArray("older\n"));

    // 5,242,800 + 80 is exactly the limit. Reaching it is allowed, only passing it rotates.
    log.append(entryOfSize(80, 1));
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/log.jsonl")).size(), 5'242'880);
    EXPECT_EQ(dir.read(QStringLiteral("jobs/log.1.jsonl")), "older\n");

    log.append(entryOfSize(81, 2)); // would make 5,242,961: the file moves aside
    // The full file took the place of the older one; the two were not joined.
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/log.1.jsonl")).size(), 5'242'880);
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/log.jsonl")).size(), 81);
    // Minute 1 is now the last line of log.1.jsonl and is still read. The filler lines of letters
    // aren't JSON and are passed over.
    EXPECT_EQ(minutesOf(log.entries()), (QList<int>{2, 1}));
}

TEST(JobLog, EmptyOrMissingLogNeverRotates)
{
    const TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("jobs"));
    // With a limit of 50, every line in this test is longer than the whole file may be.
    const JobLog log(folder, 50);
    dir.write(QStringLiteral("jobs/log.1.jsonl"), QByteArray("kept\n"));
    // 200 bytes pass the limit, but there is no log to move aside, so the previous one must
    // survive.
    log.append(entryOfSize(200, 1));
    EXPECT_EQ(dir.read(QStringLiteral("jobs/log.1.jsonl")), "kept\n");
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/log.jsonl")).size(), 200);

    // An empty file is treated like a missing one. Moving it would replace the previous log with
    // nothing.
    dir.write(QStringLiteral("jobs/log.jsonl"), QByteArray());
    log.append(entryOfSize(200, 2));
    EXPECT_EQ(dir.read(QStringLiteral("jobs/log.1.jsonl")), "kept\n");
    // Past the size now: the next line rotates, and a line longer than the size still lands.
    log.append(entryOfSize(300, 3));
    // Minute 1 went when the file was emptied above. Minute 2 was moved to log.1.jsonl, where it
    // replaced the marker.
    EXPECT_EQ(minutesOf(log.entries()), (QList<int>{3, 2}));
}

TEST(JobLog, TornLastLineIsSkippedAndClosed)
{
    const TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("jobs"));
    const JobLog log(folder);
    log.append(entry(JobLogEvent::created, 1));
    QFile file(folder + QStringLiteral("/log.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Cut off inside a key and without a newline, as an interrupted write would leave it.
    file.write(R"({"actor":"user","date":"2026-11-15T08:02:00Z","ev)");
    file.close();
    EXPECT_EQ(minutesOf(log.entries()), QList<int>{1});

    // The torn line has to be ended before the new one is written. Otherwise both would form one
    // unreadable line and minute 3 would be lost too.
    log.append(entry(JobLogEvent::changed, 3));
    EXPECT_EQ(minutesOf(log.entries()), (QList<int>{3, 1}));
    const QByteArray bytes = dir.read(QStringLiteral("jobs/log.jsonl"));
    // The torn bytes stay in the file; they are closed with a newline, not cut away.
    EXPECT_TRUE(bytes.contains("\"ev\n{")) << bytes.toStdString();
    EXPECT_TRUE(bytes.endsWith("}\n"));
}

TEST(JobLog, DamagedLinesAndFilesHideNothingElse)
{
    const TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("jobs"));
    const JobLog log(folder);
    const auto line = [](JobLogEntry e) { return jobfile::compactBytes(e.toJson()) + '\n'; };
    QByteArray older = line(entry(JobLogEvent::created, 1)) + line(entry(JobLogEvent::approved, 2));
    QByteArray current = line(entry(JobLogEvent::paused, 3));
    // Each damaged line here has one fault: an unknown event, an unknown actor, a fraction of a
    // second, no date. Text that isn't JSON and an empty line follow.
    current += R"({"actor":"user","date":"2026-11-15T08:04:00Z","event":"exploded"})"
               "\n";
    current += R"({"actor":"robot","date":"2026-11-15T08:04:00Z","event":"paused"})"
               "\n";
    current += R"({"actor":"user","date":"2026-11-15T08:04:00.5Z","event":"paused"})"
               "\n";
    current += R"({"actor":"user","event":"paused"})"
               "\n";
    current += "not json\n\n";
    // A good line after the damage shows that reading goes on past it.
    current += line(entry(JobLogEvent::resumed, 5));
    dir.write(QStringLiteral("jobs/log.1.jsonl"), older);
    dir.write(QStringLiteral("jobs/log.jsonl"), current);
    EXPECT_EQ(
        eventsOf(log.entries()),
        (QList<JobLogEvent>{JobLogEvent::resumed, JobLogEvent::paused, JobLogEvent::approved, JobLogEvent::created}));

    // A file that is not UTF-8 contributes nothing.
    dir.write(QStringLiteral("jobs/log.1.jsonl"), older + "\xff\xfe\n");
    // The two good lines of that file are dropped with the bad bytes, while log.jsonl is still
    // read.
    EXPECT_EQ(eventsOf(log.entries()), (QList<JobLogEvent>{JobLogEvent::resumed, JobLogEvent::paused}));
}

TEST(JobLog, FailuresAreLoggedAndTheEntryLost)
{
    const TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("jobs"));
    {
        // The previous log's name is taken by a folder that can't be removed: the rename fails.
        const JobLog log(folder, 10);
        log.append(entry(JobLogEvent::created, 1));
        dir.write(QStringLiteral("jobs/log.1.jsonl/inside"), "x");
        // Started after the setup, so it counts the failing append alone.
        LogCapture capture;
        log.append(entry(JobLogEvent::changed, 2));
        ASSERT_EQ(capture.lines().size(), 1);
        EXPECT_TRUE(capture.lines().first().startsWith(QLatin1String("[JobLog] Couldn't write to the log: ")));
        // A failed rotation doesn't fall back to writing past the limit: the old log stays as it
        // was.
        EXPECT_EQ(eventsOf(log.entries()), QList<JobLogEvent>{JobLogEvent::created});
    }
    {
        // The folder is a file.
        dir.write(QStringLiteral("plain"), "x");
        const JobLog log(dir.filePath(QStringLiteral("plain")));
        LogCapture capture;
        log.append(entry(JobLogEvent::created, 1));
        ASSERT_EQ(capture.lines().size(), 1);
        EXPECT_TRUE(capture.lines().first().startsWith(QLatin1String("[JobLog] Couldn't write to the log: ")));
        // Like append, this reports through the log and returns normally.
        log.saveSeen({});
        ASSERT_EQ(capture.lines().size(), 2);
        EXPECT_TRUE(
            capture.lines().last().startsWith(QLatin1String("[JobLog] Couldn't save what was seen of the jobs: ")));
    }
}

TEST(JobLog, SeenRecords)
{
    const TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("jobs"));
    const JobLog log(folder);
    // A missing file gives nullopt and an empty object gives an empty hash, so a caller can tell
    // "nothing saved yet" from "no jobs seen".
    EXPECT_EQ(log.readSeen(), std::nullopt);
    dir.write(QStringLiteral("jobs/seen.json"), "{}");
    EXPECT_EQ(log.readSeen(), (QHash<QUuid, JobLogSeen>{}));

    QHash<QUuid, JobLogSeen> seen;
    // One record has a set of ids and the other has none, so the round trip covers both.
    seen.insert(jobA, JobLogSeen{QStringLiteral("ab12"), true, QSet<QUuid>{jobB, jobA}});
    seen.insert(jobB, JobLogSeen{QStringLiteral("cd34"), false, std::nullopt});
    log.saveSeen(seen);
    EXPECT_EQ(log.readSeen(), seen);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/seen.json")), 0600u);
    const QByteArray bytes = dir.read(QStringLiteral("jobs/seen.json"));
    EXPECT_FALSE(bytes.contains(' '));
    // QHash has no fixed order, so the records must be sorted when written.
    EXPECT_LT(bytes.indexOf("AAAAAAAA"), bytes.indexOf("BBBBBBBB"));

    QByteArray withStranger = bytes;
    // Position 1 is just after the opening brace. A key that isn't a UUID is skipped and the other
    // records still count.
    withStranger.insert(1, R"("not-a-job":{"hash":"x","isScheduleOn":true},)");
    dir.write(QStringLiteral("jobs/seen.json"), withStranger);
    EXPECT_EQ(log.readSeen(), seen);
    // A real job id with a missing field is different: the whole reading is refused.
    dir.write(QStringLiteral("jobs/seen.json"), R"({"AAAAAAAA-0000-0000-0000-000000000001":{"hash":"x"}})");
    EXPECT_EQ(log.readSeen(), std::nullopt);
}

TEST(JobPause, LoadPauseResume)
{
    const TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("jobs"));
    JobPause pause = JobPause::load(folder);
    EXPECT_FALSE(pause.isPaused());

    const QDateTime at(QDate(2026, 11, 15), QTime(8, 0), Qt::UTC);
    pause.pause(at);
    EXPECT_EQ(pause.pausedAt(), at);
    EXPECT_EQ(dir.read(QStringLiteral("jobs/paused.json")), R"({"pausedAt":"2026-11-15T08:00:00Z"})");
    EXPECT_EQ(modeOf(folder + QStringLiteral("/paused.json")), 0600u);
    // Read by a new object, so the time comes from the file.
    EXPECT_EQ(JobPause::load(folder).pausedAt(), at);

    dir.write(QStringLiteral("jobs/paused.json"), "not json");
    JobPause damaged = JobPause::load(folder);
    // The file being there is what pauses, not its content. Damage must not set jobs running.
    EXPECT_TRUE(damaged.isPaused());
    damaged.resume();
    EXPECT_FALSE(damaged.isPaused());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/paused.json")));
    // Resuming without a file is no error.
    EXPECT_NO_THROW(damaged.resume());

    // A dangling link is something there: jobs stay paused.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), folder + QStringLiteral("/paused.json")));
    // A check that follows links, as QFile::exists does, would find nothing here.
    EXPECT_TRUE(JobPause::load(folder).isPaused());
}

TEST(JobPause, FailedPauseKeepsTheState)
{
    const TempDir dir;
    // Loaded while nothing is at that path; the plain file written next then blocks both the
    // saving and the later lookup.
    JobPause pause = JobPause::load(dir.filePath(QStringLiteral("jobs")));
    EXPECT_FALSE(pause.isPaused());
    dir.write(QStringLiteral("jobs"), "a file where the folder belongs");
    EXPECT_THROW(pause.pause(QDateTime::currentDateTimeUtc()), Error);
    // The object changes its state only once the file is written, so memory and disk agree after a
    // failure.
    EXPECT_FALSE(pause.isPaused());
    // And a lookup that fails for another reason than a missing file keeps jobs paused.
    EXPECT_TRUE(JobPause::load(dir.filePath(QStringLiteral("jobs"))).isPaused());
}

TEST(JobLogFilter, MatchesAndJobChoices)
{
    JobLogEntry a = entry(JobLogEvent::created, 1);
    JobLogEntry b = entry(JobLogEvent::created, 2);
    b.jobId = jobB;
    b.job = QStringLiteral("Job 10");
    b.actor = JobActor::user;
    JobLogEntry bNewest = b;
    // The same job in a newer entry that carries no name.
    bNewest.job.reset();
    JobLogEntry c = entry(JobLogEvent::paused, 3);
    // An entry about no job in particular: a filter for a job can't match it, whatever its actor.
    c.jobId.reset();
    const QUuid jobC = QUuid::createUuid();
    JobLogEntry d = entry(JobLogEvent::created, 4);
    d.jobId = jobC;
    d.job = QStringLiteral("Job 9");
    a.job = QStringLiteral("job 2");

    EXPECT_TRUE(JobLogFilter{}.matches(c));
    EXPECT_TRUE((JobLogFilter{jobB, JobActor::user}).matches(b));
    // The job fits but the actor doesn't; parts that are set must all match.
    EXPECT_FALSE((JobLogFilter{jobB, JobActor::bramblet}).matches(b));
    EXPECT_FALSE((JobLogFilter{jobA, std::nullopt}).matches(c));
    EXPECT_TRUE((JobLogFilter{std::nullopt, JobActor::bramblet}).matches(c));

    const QList<std::pair<QUuid, QString>> choices = JobLogFilter::jobChoices({bNewest, d, c, b, a});
    // The list goes in newest first, and a job's newest entry decides its name: jobB shows as
    // deleted although an older entry says "Job 10". The entry without a job adds no choice.
    // Letter case is ignored in sorting, or "Job 9" would come before "job 2".
    const QList<std::pair<QUuid, QString>> expected{
        {jobB, QStringLiteral("Deleted job")}, {jobA, QStringLiteral("job 2")}, {jobC, QStringLiteral("Job 9")}};
    EXPECT_EQ(choices, expected);
    // Numbers inside names sort by value.
    EXPECT_EQ(JobLogFilter::jobChoices({b, d}),
              (QList<std::pair<QUuid, QString>>{{jobC, QStringLiteral("Job 9")}, {jobB, QStringLiteral("Job 10")}}));
}

TEST(JobLog, DisplayDetailAndTitles)
{
    JobLogEntry e = entry(JobLogEvent::skipped, 1);
    EXPECT_EQ(e.displayDetail(), std::nullopt);
    e.action = QStringLiteral("Fix");
    e.detail = QStringLiteral("one\ntwo");
    EXPECT_EQ(e.displayDetail(), QStringLiteral("Fix \u00b7 one two"));
    // This is a single invisible direction mark. Cleaning leaves nothing of it, so the separator
    // goes too.
    e.action = QStringLiteral("\u202e");
    EXPECT_EQ(e.displayDetail(), QStringLiteral("one two"));

    EXPECT_EQ(jobLogEventTitle(JobLogEvent::automaticStart), QStringLiteral("Started by schedule"));
    EXPECT_EQ(jobLogEventTitle(JobLogEvent::changed), QStringLiteral("Definition changed"));
    // Adding an event means changing this count, and the loop then demands a title for it.
    EXPECT_EQ(enumCases<JobLogEvent>().size(), 22);
    for (const JobLogEvent event : enumCases<JobLogEvent>())
        EXPECT_FALSE(jobLogEventTitle(event).isEmpty());
}
