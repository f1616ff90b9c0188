// A job's memory: values checked against their kinds, writes applied with the limits of 200 entries
// and 32,768 bytes (exactly at them included), the lines telling what was dropped, and the file on
// real folders: private, removed when empty, a damaged one kept beside its replacement, and a save
// that could not reach the disk answered as a failure.

#include "jobs/JobMemoryStore.h"
#include "jobs/JobValidation.h"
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

// Tests memory at two levels. The static functions applyWrites, validatedEntries and problemText
// turn lists into lists or texts, with time and run passed in, so their results can be compared
// exactly. The store's load and save then work on a real folder, with LogCapture counting the
// lines they log. An outcome's entries are the complete new memory and can be fed to the next
// applyWrites, which the limits test does. This fixed time is shared by all entries, and a later
// date in a result shows that a write took effect.
const QDateTime memoryTime(QDate(2026, 11, 15), QTime(8, 0), Qt::UTC);

JobMemoryKeyDeclaration memoryKey(const QString &key, JobMemoryKind kind)
{
    return JobMemoryKeyDeclaration{key, kind};
}

// For writes that set a value; a removal is a JobMemoryWrite with nullopt in its place.
JobMemoryWrite setTo(const QString &key, const QString &value)
{
    return JobMemoryWrite{key, value};
}

int memoryLines(const LogCapture &capture, const QString &text)
{
    // Held in a variable so that begin and end surely belong to the same list.
    const QStringList lines = capture.lines();
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(text); }));
}

// One row of the table: a value, the kind it is checked against and the expected answer.
struct MemoryValueCase {
    const char *name;
    JobMemoryKind kind;
    QString value;
    bool fits;
};

class JobMemoryValues : public ::testing::TestWithParam<MemoryValueCase> {};

TEST_P(JobMemoryValues, ValuesFitTheirKinds)
{
    EXPECT_EQ(isValidMemoryValue(GetParam().value, GetParam().kind), GetParam().fits);
}

// Numbers are plain digits, so a sign or a point is refused, and so are 21 digits. A timestamp may
// stop after the date or the minutes, and may have a space in place of the T. The limit of a text
// is in UTF-8 bytes: 2,048 letters of two bytes are exactly 4,096 and fit, and one more "a" makes
// 4,097.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JobMemoryValues,
    ::testing::Values(
        MemoryValueCase{"leadingZeros", JobMemoryKind::number, QStringLiteral("007"), true},
        MemoryValueCase{"negative", JobMemoryKind::number, QStringLiteral("-1"), false},
        MemoryValueCase{"fraction", JobMemoryKind::number, QStringLiteral("1.5"), false},
        MemoryValueCase{"twentyOneDigits", JobMemoryKind::number, QString(21, u'1'), false},
        MemoryValueCase{"date", JobMemoryKind::timestamp, QStringLiteral("2024-05-01"), true},
        MemoryValueCase{"dateAndMinutes", JobMemoryKind::timestamp, QStringLiteral("2024-05-01T09:30"), true},
        MemoryValueCase{"fractionAndOffset", JobMemoryKind::timestamp, QStringLiteral("2024-05-01 09:30:00.5+02:00"),
                        true},
        MemoryValueCase{"shortDate", JobMemoryKind::timestamp, QStringLiteral("2024-5-1"), false},
        MemoryValueCase{"httpsWithPath", JobMemoryKind::url, QStringLiteral("https://example.com/a/b"), true},
        MemoryValueCase{"ftp", JobMemoryKind::url, QStringLiteral("ftp://example.com/a"), false},
        MemoryValueCase{"noHost", JobMemoryKind::url, QStringLiteral("https:///a"), false},
        MemoryValueCase{"aSpace", JobMemoryKind::url, QStringLiteral("https://example.com/a b"), false},
        MemoryValueCase{"identifier", JobMemoryKind::identifier, QStringLiteral("release/v1.2:rc"), true},
        MemoryValueCase{"identifierWithASpace", JobMemoryKind::identifier, QStringLiteral("a b"), false},
        MemoryValueCase{"textAt4096Bytes", JobMemoryKind::text, QString(2048, QChar(0xe9)), true},
        MemoryValueCase{"textOf4097Bytes", JobMemoryKind::text, QString(2048, QChar(0xe9)) + u'a', false}),
    caseName);

// Keys lose the whitespace around them, and so does a number. A text keeps its spaces and its last
// newline, because they may be part of what the job wants to remember; only the Windows line
// ending becomes a plain one.
TEST(JobMemoryWrites, KeysAndValuesAreCleanedAndTrimmedByKind)
{
    const QList<JobMemoryKeyDeclaration> declarations{memoryKey(QStringLiteral("count"), JobMemoryKind::number),
                                                      memoryKey(QStringLiteral("note"), JobMemoryKind::text)};
    const QUuid run = QUuid::createUuid();
    const JobMemoryStore::WriteOutcome outcome =
        JobMemoryStore::applyWrites({setTo(QStringLiteral(" count\n"), QStringLiteral("  42 \n")),
                                     setTo(QStringLiteral("note"), QStringLiteral("  two\r\nlines \n"))},
                                    {}, declarations, run, memoryTime);
    EXPECT_TRUE(outcome.changed);
    // Both entries carry the time and the run that were passed in.
    EXPECT_EQ(outcome.entries,
              (QList<JobMemoryEntry>{{QStringLiteral("count"), QStringLiteral("42"), memoryTime, run},
                                     {QStringLiteral("note"), QStringLiteral("  two\nlines \n"), memoryTime, run}}));
}

TEST(JobMemoryWrites, AnUnchangedValueKeepsItsDateAndRunAndRemovalsNeedNoDeclaration)
{
    const QUuid earlierRun = QUuid::createUuid();
    const QList<JobMemoryEntry> stored{{QStringLiteral("count"), QStringLiteral("1"), memoryTime, earlierRun},
                                       {QStringLiteral("gone"), QStringLiteral("x"), memoryTime, earlierRun}};
    const QList<JobMemoryKeyDeclaration> declarations{memoryKey(QStringLiteral("count"), JobMemoryKind::number)};
    // The same value is written a day later and by no run. Nothing may differ afterwards, so the
    // date tells when the value last changed, not when it was last written.
    JobMemoryStore::WriteOutcome outcome =
        JobMemoryStore::applyWrites({setTo(QStringLiteral("count"), QStringLiteral("1"))}, stored, declarations,
                                    std::nullopt, memoryTime.addDays(1));
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(outcome.entries, stored);

    // Four writes in one call: a removal of a key that is stored but no longer declared, a removal
    // of a key that was never there, and two values for the same key.
    outcome = JobMemoryStore::applyWrites(
        {JobMemoryWrite{QStringLiteral("gone"), std::nullopt}, JobMemoryWrite{QStringLiteral("never"), std::nullopt},
         setTo(QStringLiteral("count"), QStringLiteral("2")), setTo(QStringLiteral("count"), QStringLiteral("3"))},
        stored, declarations, std::nullopt, memoryTime.addDays(1));
    EXPECT_TRUE(outcome.changed);
    // The later of the two values wins, with the new date and no run.
    EXPECT_EQ(
        outcome.entries,
        (QList<JobMemoryEntry>{{QStringLiteral("count"), QStringLiteral("3"), memoryTime.addDays(1), std::nullopt}}));
    // Removing a key that isn't there is not a dropped write.
    EXPECT_EQ(outcome.droppedCount(), 0);
}

TEST(JobMemoryWrites, TheLimitsAllowExactly200EntriesAnd32768Bytes)
{
    QList<JobMemoryKeyDeclaration> declarations;
    QList<JobMemoryWrite> writes;
    // The keys run from k000 to k200, one more than may be stored. The padding keeps them all at
    // four bytes, which the sums below rely on.
    for (int i = 0; i < 201; ++i) {
        const QString key = QStringLiteral("k%1").arg(i, 3, 10, QChar(u'0')); // 4 bytes
        declarations.append(memoryKey(key, JobMemoryKind::text));
        writes.append(setTo(key, QString(100, u'v')));
    }
    JobMemoryStore::WriteOutcome outcome =
        JobMemoryStore::applyWrites(writes, {}, declarations, std::nullopt, memoryTime);
    // The limit cuts off the last write and keeps the ones before it.
    EXPECT_EQ(outcome.entries.size(), 200);
    EXPECT_EQ(outcome.fullCount, 1);

    // 200 entries of 4 + 100 bytes are 20,800 bytes: grow three values (a text holds at most 4,096
    // bytes) to land exactly on 32,768.
    QList<JobMemoryEntry> full = outcome.entries;
    // 32,768 - 20,800 = 11,968 bytes are left. Growing a value from 100 to 4,096 adds 3,996, and
    // two of them add 7,992. The third value therefore gets 100 + 11,968 - 7,992 = 4,076 bytes,
    // still below the limit of one text.
    const qint64 room = JobMemoryStore::maximumBytes - JobMemoryStore::byteSize(full);
    outcome = JobMemoryStore::applyWrites({setTo(QStringLiteral("k000"), QString(4096, u'v')),
                                           setTo(QStringLiteral("k001"), QString(4096, u'v')),
                                           setTo(QStringLiteral("k002"), QString(100 + room - 2 * 3996, u'v'))},
                                          full, declarations, std::nullopt, memoryTime);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.fullCount, 0);
    // Exactly full is allowed.
    EXPECT_EQ(JobMemoryStore::byteSize(outcome.entries), JobMemoryStore::maximumBytes);
    full = outcome.entries;
    // The order matters. The first write needs one byte more than there is and is dropped; the
    // second frees a byte and is accepted. The other way round, both would fit.
    outcome = JobMemoryStore::applyWrites(
        {setTo(QStringLiteral("k003"), QString(101, u'v')), setTo(QStringLiteral("k004"), QString(99, u'v'))}, full,
        declarations, std::nullopt, memoryTime);
    EXPECT_EQ(outcome.fullCount, 1);
    // One accepted write is enough to count as a change, even beside a dropped one.
    EXPECT_TRUE(outcome.changed);
    // A refused write leaves the stored value whole; it is not shortened to fit.
    EXPECT_EQ(outcome.entries[3].value.size(), 100);
    EXPECT_EQ(outcome.entries[4].value.size(), 99);
}

TEST(JobMemoryWrites, DroppedWritesAreToldInTheUsersWords)
{
    const QList<JobMemoryKeyDeclaration> declarations{memoryKey(QStringLiteral("lastRelease"), JobMemoryKind::number)};
    const JobMemoryStore::WriteOutcome outcome =
        JobMemoryStore::applyWrites({setTo(QStringLiteral("lastRelease"), QStringLiteral("v1")),
                                     setTo(QStringLiteral("other"), QStringLiteral("1")),
                                     setTo(QStringLiteral("lastRelease"), QStringLiteral("v2"))},
                                    {}, declarations, std::nullopt, memoryTime);
    // Two values that don't fit the kind and one key that isn't declared.
    EXPECT_EQ(outcome.droppedCount(), 3);
    // The number of writes dropped for lack of room is given by hand, so that all three lines
    // appear at once. The mismatched keys hold lastRelease twice, which becomes one line with a
    // count of 2.
    EXPECT_EQ(JobMemoryStore::problemText(outcome.undeclaredCount, outcome.mismatchedKeys, 3),
              (QStringList{QStringLiteral("Memory full: 3 writes dropped"),
                           QStringLiteral("1 write to undeclared keys dropped"),
                           QStringLiteral("2 writes to lastRelease dropped: the value doesn't match its kind")}));
    EXPECT_TRUE(JobMemoryStore::problemText(0, {}, 0).isEmpty());
    // A count of one uses the singular.
    EXPECT_EQ(JobMemoryStore::problemText(0, {QStringLiteral("a")}, 1),
              (QStringList{QStringLiteral("Memory full: 1 write dropped"),
                           QStringLiteral("1 write to a dropped: the value doesn't match its kind")}));
}

TEST(JobMemoryWrites, ValidatedEntriesFollowTheDeclarationsAndTheirKinds)
{
    // Stored in another order than declared, with the key "a" twice: first with a value that is no
    // number, then with a good one.
    const QList<JobMemoryEntry> stored{{QStringLiteral("b"), QStringLiteral("https://x.org/"), memoryTime, {}},
                                       {QStringLiteral("a"), QStringLiteral("not a number"), memoryTime, {}},
                                       {QStringLiteral("a"), QStringLiteral("12"), memoryTime, {}},
                                       {QStringLiteral("undeclared"), QStringLiteral("1"), memoryTime, {}}};
    // The result follows the declarations, "a" before "b". The bad value of "a" is passed over and
    // the good one found behind it; the undeclared key is left out.
    EXPECT_EQ(JobMemoryStore::validatedEntries(stored,
                                               {memoryKey(QStringLiteral("a"), JobMemoryKind::number),
                                                memoryKey(QStringLiteral("b"), JobMemoryKind::url)}),
              (QList<JobMemoryEntry>{stored[2], stored[0]}));
    // Redeclaring a key with another kind hides its old value: a URL is no number.
    EXPECT_EQ(JobMemoryStore::validatedEntries(stored, {memoryKey(QStringLiteral("b"), JobMemoryKind::number)}),
              QList<JobMemoryEntry>());
}

// Gives each file test its own folder, store and job id. Members are set up in the order they are
// declared, so m_dir must stay above m_store, whose path comes from it.
class JobMemoryFiles : public ::testing::Test {
protected:
    // The store hands out full paths, while the reads and writes of TempDir here take paths inside
    // its folder.
    QString relative(const QString &path) const { return QDir(m_dir.path()).relativeFilePath(path); }

    TempDir m_dir;
    JobMemoryStore m_store{m_dir.filePath(QStringLiteral("jobs"))};
    QUuid m_job = QUuid::createUuid();
    // One entry with a run and one without, so that saving and loading covers both.
    QList<JobMemoryEntry> m_entries{{QStringLiteral("count"), QStringLiteral("3"), memoryTime, QUuid::createUuid()},
                                    {QStringLiteral("note"), QStringLiteral("a/b"), memoryTime, std::nullopt}};
};

TEST_F(JobMemoryFiles, MemoryIsAPrivateFileThatGoesAwayWhenEmpty)
{
    {
        // A job without memory is normal: reading it, or saving nothing for it, succeeds and logs
        // no line.
        const LogCapture capture;
        EXPECT_TRUE(m_store.load(m_job).isEmpty());
        EXPECT_TRUE(m_store.save({}, m_job));
        EXPECT_TRUE(capture.lines().isEmpty());
    }
    ASSERT_TRUE(m_store.save(m_entries, m_job));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m_store.memoryPath(m_job)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A new store on the same root has to take the entries from the disk, so nothing the first one
    // might hold can help.
    EXPECT_EQ(JobMemoryStore(m_store.rootPath()).load(m_job), m_entries);
    const QByteArray bytes = m_dir.read(relative(m_store.memoryPath(m_job)));
    // Unlike the lines of the jobs log, this file has a space after the colon.
    EXPECT_TRUE(bytes.contains("\"changedAt\": \"2026-11-15T08:00:00Z\"")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("\"a/b\""));
    EXPECT_TRUE(m_store.save({}, m_job));
    EXPECT_FALSE(QFile::exists(m_store.memoryPath(m_job)));
}

TEST_F(JobMemoryFiles, ADamagedFileReadsEmptyAndIsKeptBesideItsReplacement)
{
    // Well-formed JSON whose date has a fraction of a second, which is enough to make the memory
    // unreadable.
    const QByteArray damaged = R"j([{"key": "count", "value": "3", "changedAt": "2026-11-15T08:00:00.5Z"}])j";
    m_dir.write(relative(m_store.memoryPath(m_job)), damaged);
    // Read twice to show that reading leaves the file alone: the second time finds the same damage
    // and logs it again.
    for (int reading = 0; reading < 2; ++reading) {
        const LogCapture capture;
        EXPECT_TRUE(m_store.load(m_job).isEmpty());
        EXPECT_EQ(memoryLines(capture,
                              QStringLiteral("[JobMemoryStore] Failed to read memory of job ") + json::uuidText(m_job) +
                                  QStringLiteral(": ")),
                  1);
    }
    EXPECT_EQ(m_dir.read(relative(m_store.memoryPath(m_job))), damaged);

    // Outlives the captures in the loop and counts what the save logs.
    const LogCapture capture;
    ASSERT_TRUE(m_store.save(m_entries, m_job));
    // Saving looks at the old file before replacing it, and sets it aside because it can't be
    // read. Without that step the save would destroy the one copy.
    EXPECT_EQ(memoryLines(capture, QStringLiteral("[JobMemoryStore] Kept the unreadable memory of job ")), 1);
    const QString folder = QFileInfo(m_store.memoryPath(m_job)).absolutePath();
    const QStringList copies = QDir(folder).entryList({QStringLiteral("memory.unreadable-*.json")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    // The copy is the old file byte for byte, so what was in it can still be recovered by hand.
    EXPECT_EQ(m_dir.read(relative(folder + u'/' + copies[0])), damaged);
    EXPECT_EQ(m_store.load(m_job), m_entries);

    // Clearing a damaged memory keeps it too.
    const QUuid other = QUuid::createUuid();
    // Another job, so the copy made above doesn't disturb the count.
    m_dir.write(relative(m_store.memoryPath(other)), "[{\"key\": 1}]");
    // Clearing would normally just delete the file; here the damaged one is moved aside first.
    EXPECT_TRUE(m_store.save({}, other));
    EXPECT_EQ(QDir(QFileInfo(m_store.memoryPath(other)).absolutePath())
                  .entryList({QStringLiteral("memory.unreadable-*.json")}, QDir::Files)
                  .size(),
              1);
}

TEST_F(JobMemoryFiles, ASaveThatCannotReachTheDiskSaysSoAndKeepsTheEarlierFile)
{
    ASSERT_TRUE(m_store.save(m_entries, m_job));
    // memory.json's place is taken by a folder with something in it: it can be neither replaced nor removed.
    const QString path = m_store.memoryPath(m_job);
    ASSERT_TRUE(QFile::remove(path));
    // Writing a file below this path turns memory.json into a folder that isn't empty, which
    // neither a rename over it nor a plain removal can clear away.
    m_dir.write(relative(path) + QStringLiteral("/inside"), "x");
    const LogCapture capture;
    // The answer must be false so that the caller doesn't take the memory as stored; clearing is
    // held to the same rule.
    EXPECT_FALSE(m_store.save(m_entries, m_job));
    EXPECT_FALSE(m_store.save({}, m_job));
    // Both calls failed, but this text is expected once, so it belongs to just one of them.
    EXPECT_EQ(memoryLines(capture,
                          QStringLiteral("[JobMemoryStore] Failed to save memory of job ") + json::uuidText(m_job) +
                              QStringLiteral(": ")),
              1);
}

} // namespace
