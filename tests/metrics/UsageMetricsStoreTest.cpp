// The usage store's files: a fresh folder, an unreadable rollups.json (moved aside, never written
// over), events journalled and lost to no crash (a child killed between an event and its save has
// its event folded in at the next load), the year of greatest day keys kept, a load that adds
// nothing writes nothing, the debounced save, a changed folder,
// and the machine identifier's fallback.

#include "metrics/UsageMetricsStore.h"
#include "config/MachineIdentifier.h"

#include "model/Log.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace bramblet {
namespace {

// Drives a usage store over temporary folders and reads its files back, as JSON or as raw bytes.
// An event is appended to the journal, folded into the rollups in memory and followed by a delayed
// save; the save writes rollups.json and empties the journal. A second store on the same folder
// stands for the next run: it loads the rollups and folds in journal lines that they do not hold
// yet. Tests therefore close one store, or kill its process, before they open the next and compare
// counts. The last test covers the machine identifier kept in settings.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Raw bytes show what JSON parsing hides, such as key order and formatting. A file that cannot be
// opened reads as empty, so a comparison with known non-empty bytes still fails.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The order matters: the journal line goes to disk before the rollups in memory count the event,
// so a process that dies before the scheduled save leaves the line behind for the next load.
void record(UsageMetricsStore &store, UsageMetricEventType type, const QDateTime &at)
{
    const UsageMetricEvent event = UsageMetricEvent::make(type, at);
    store.appendEvent(event);
    store.rollups().apply(event);
    store.scheduleSave();
}

TEST(UsageMetricsStoreTest, AFreshFolderGetsItsFilesAtOnce)
{
    // The "profile" folder does not exist yet, and nothing here asks for a save: the constructor
    // alone has to make the folder and the files.
    test::TempDir dir;
    UsageMetricsStore store(dir.filePath(QStringLiteral("profile")));
    EXPECT_TRUE(QFile::exists(store.eventsPath()));
    // The journal exists from the start, but with no lines in it.
    EXPECT_EQ(QFileInfo(store.eventsPath()).size(), 0);
    EXPECT_EQ(readJson(store.rollupsPath()).value(QStringLiteral("schemaVersion")).toInt(), 5);
    const QJsonObject schema = readJson(store.schemaPath());
    EXPECT_EQ(schema.value(QStringLiteral("files")).toArray().size(), 2);
    // Order is checked on the bytes because a parsed QJsonObject hands its keys back sorted,
    // whatever their order in the file.
    EXPECT_TRUE(readBytes(store.schemaPath()).indexOf("\"files\"") <
                readBytes(store.schemaPath()).indexOf("\"notes\""));
}

TEST(UsageMetricsStoreTest, AnUnreadableFileIsMovedAsideNotOverwritten)
{
    test::TempDir dir;
    // The JSON breaks off after a key. Its version is the current one, so the load fails on the
    // parsing and not on the format number.
    const QString bad = QStringLiteral("{\"schemaVersion\": 5, \"totals\": ");
    dir.write(QStringLiteral("metrics/rollups.json"), bad.toUtf8());
    LogCapture logs;
    UsageMetricsStore store(dir.path());
    EXPECT_TRUE(logs.lines().join(u'\n').contains(QStringLiteral("[UsageMetricsStore] metrics_load_rollups failed: ")));
    // The name ends in a part that varies, hence the pattern. Exactly one match means that the
    // file was moved once.
    const QStringList aside = QDir(store.metricsFolder()).entryList({QStringLiteral("rollups.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    // The moved file keeps the damaged bytes unchanged, so nothing of the user's data is lost.
    EXPECT_EQ(readBytes(store.metricsFolder() + u'/' + aside.first()), bad.toUtf8());
    // A new, readable rollups.json has taken the old one's place.
    EXPECT_EQ(readJson(store.rollupsPath()).value(QStringLiteral("schemaVersion")).toInt(), 5);
}

TEST(UsageMetricsStoreTest, AFileThatCannotBeMovedAsideIsNeverWrittenOver)
{
    // Root may write in a folder whatever its permission bits say, so the move would succeed and
    // the case could not arise.
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind root";
    test::TempDir dir;
    const QByteArray bad = "not json";
    const QString path = dir.write(QStringLiteral("metrics/rollups.json"), bad);
    // A folder we may not write in: the file can be neither renamed nor replaced.
    QFile::setPermissions(dir.filePath(QStringLiteral("metrics")), QFile::ReadOwner | QFile::ExeOwner);
    {
        // The inner scope ends the store while the folder is still closed to writing, so its
        // destructor also runs under that condition.
        LogCapture logs;
        UsageMetricsStore store(dir.path());
        // The save has to refuse. The file's own permissions were not changed, so writing into it
        // in place could still succeed; the byte comparison below would show that.
        EXPECT_FALSE(store.saveRollups());
    }
    // Write permission comes back so that the next store can rename the file and the temporary
    // folder can be removed.
    QFile::setPermissions(dir.filePath(QStringLiteral("metrics")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readBytes(path), bad);
    // Once the folder is writable again the next run sets it aside and starts over.
    UsageMetricsStore again(dir.path());
    EXPECT_EQ(QDir(again.metricsFolder()).entryList({QStringLiteral("rollups.json.unreadable-*")}).size(), 1);
}

TEST(UsageMetricsStoreTest, AnEventOfAKilledRunIsFoldedInAtTheNextLoad)
{
    test::TempDir dir;
    // A minute in the past leaves room for the child's event 30 seconds later, which is then newer
    // than the saved rollups and still not in the future.
    const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(-60);
    {
        UsageMetricsStore store(dir.path());
        record(store, UsageMetricEventType::appLaunched, first);
        ASSERT_TRUE(store.saveRollups());
        EXPECT_EQ(QFileInfo(store.eventsPath()).size(), 0); // emptied only now, after the save
    }
    // A child records one more event and is killed before its save.
    int ready[2];
    // The pipe tells the parent when the child has recorded its event; without it the kill could
    // come before the journal line was written.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The child's store loads the saved rollups with their one launch and adds a project start
        // that reaches only the journal.
        UsageMetricsStore store(dir.path());
        record(store, UsageMetricEventType::projectStarted, first.addSecs(30));
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        // The child must not return from the test: it would run destructors and the rest of the
        // test program. It waits here until SIGKILL, which lets no cleanup run.
        for (;;)
            ::pause();
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    // Blocks until the child's byte arrives, which is sent only after record() has returned.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    UsageMetricsStore after(dir.path());
    // The launch comes from rollups.json and the project start from the journal, which makes two
    // events in all.
    EXPECT_EQ(after.rollups().totals.appLaunches, 1);
    EXPECT_EQ(after.rollups().totals.projectStarts, 1);
    EXPECT_EQ(after.rollups().totals.totalEvents, 2);
    // The load saved the replayed event and emptied the journal: no second count at the next one.
    UsageMetricsStore later(dir.path());
    EXPECT_EQ(later.rollups().totals.totalEvents, 2);
}

TEST(UsageMetricsStoreTest, ALoadKeepsTheYearOfGreatestDayKeysAndWritesOnlyWhenItAdds)
{
    test::TempDir dir;
    const QDate today = QDate::currentDate();
    {
        UsageMetricsStore store(dir.path());
        // Used every other day for a little over two years.
        store.rollups().apply(
            UsageMetricEvent::make(UsageMetricEventType::appLaunched, QDateTime::currentDateTimeUtc().addSecs(-60)));
        // Makes 400 buckets, 0, 2, 4 and so on up to 798 days back: more buckets than the 365 a
        // load keeps. The event applied above gives the rollups a recent time of last change.
        for (int i = 0; i < 400; ++i)
            store.rollups().bucket(usageDayKey(today.addDays(-2 * i))).eventCount = 1;
        ASSERT_TRUE(store.saveRollups());
    }
    // Kept as bytes to show later that a load which adds nothing leaves the file exactly as it
    // was.
    const QByteArray saved = readBytes(dir.filePath(QStringLiteral("metrics/rollups.json")));
    // A journal line the saved rollups already hold (older than their last change).
    const UsageMetricEvent old =
        UsageMetricEvent::make(UsageMetricEventType::appLaunched, QDateTime::currentDateTimeUtc().addDays(-900));
    {
        QFile journal(dir.filePath(QStringLiteral("metrics/events.jsonl")));
        // Written by hand while no store is open, in the journal's form of one compact JSON object
        // per line.
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly | QIODevice::Append));
        journal.write(QJsonDocument(old.toJson()).toJson(QJsonDocument::Compact) + '\n');
    }
    {
        UsageMetricsStore store(dir.path());
        // The limit counts buckets, not calendar days. With a bucket every other day, 365 of them
        // reach back 2 * 364 = 728 days.
        EXPECT_EQ(store.rollups().dailyBuckets.size(), 365);
        EXPECT_EQ(store.rollups().dailyBuckets.firstKey(), usageDayKey(today.addDays(-2 * 364)));
        EXPECT_EQ(store.rollups().dailyBuckets.lastKey(), usageDayKey(today));
        // Nothing new: the file is as it was and the journal is empty.
        EXPECT_EQ(readBytes(store.rollupsPath()), saved);
        // The old line was not counted again, yet it is still cleared from the journal.
        EXPECT_EQ(QFileInfo(store.eventsPath()).size(), 0);
        // The next save writes the trimmed year.
        ASSERT_TRUE(store.saveRollups());
        EXPECT_EQ(readJson(store.rollupsPath()).value(QStringLiteral("dailyBuckets")).toObject().size(), 365);
    }
}

TEST(UsageMetricsStoreTest, ABurstOfChangesIsOneSave)
{
    test::TempDir dir;
    UsageMetricsStore::Options options;
    // Short enough for a quick test, while the ten records below still fall within one delay.
    options.saveDelay = std::chrono::milliseconds(50);
    UsageMetricsStore store(dir.path(), options);
    for (int i = 0; i < 10; ++i)
        record(store, UsageMetricEventType::quickActionExecuted, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(store.isSavePending());
    // The zero comes from the file the constructor wrote: ten events are counted in memory, but
    // none has been saved yet.
    EXPECT_EQ(readJson(store.rollupsPath())
                  .value(QStringLiteral("totals"))
                  .toObject()
                  .value(QStringLiteral("quickActions"))
                  .toInt(),
              0);
    // The pending flag clears only when the write is done, so the file can be read right after the
    // wait.
    ASSERT_TRUE(test::waitUntil([&] { return !store.isSavePending(); }));
    EXPECT_EQ(readJson(store.rollupsPath())
                  .value(QStringLiteral("totals"))
                  .toObject()
                  .value(QStringLiteral("quickActions"))
                  .toInt(),
              10);
    EXPECT_EQ(QFileInfo(store.eventsPath()).size(), 0);
}

TEST(UsageMetricsStoreTest, AnEventDuringABackgroundWriteStaysInTheJournal)
{
    test::TempDir dir;
    UsageMetricsStore store(dir.path());
    // The events lie a second apart, so the third is newer than the last change in the saved copy.
    // That is how the reload knows it still has to be counted.
    const QDateTime start = QDateTime::currentDateTimeUtc();
    record(store, UsageMetricEventType::quickActionExecuted, start);
    record(store, UsageMetricEventType::quickActionExecuted, start.addSecs(1));
    store.saveInBackground();
    // The copy on its way holds two events; this one comes after it was taken.
    const QByteArray before = readBytes(store.eventsPath());
    record(store, UsageMetricEventType::projectStarted, start.addSecs(2));
    // Cutting off the bytes that were there before leaves exactly the third event's line.
    const QByteArray later = readBytes(store.eventsPath()).mid(before.size());
    // record() has scheduled a normal save, which would write all three events. Cancelling it
    // leaves only the background write, and isSavePending() stays true until that one has
    // finished.
    store.cancelPendingSave();
    ASSERT_TRUE(test::waitUntil([&] { return !store.isSavePending(); }));
    const QJsonObject totals = readJson(store.rollupsPath()).value(QStringLiteral("totals")).toObject();
    EXPECT_EQ(totals.value(QStringLiteral("quickActions")).toInt(), 2);
    // The file holds the copy as it was taken, so the later project start is missing from it.
    EXPECT_EQ(totals.value(QStringLiteral("projectStarts")).toInt(), 0);
    // Only the lines covered by the copy are removed. Emptying the whole journal here would lose
    // the third event in a crash.
    EXPECT_EQ(readBytes(store.eventsPath()), later);
    // A crash now loses nothing: the next load folds the kept event in.
    UsageMetricsStore reloaded(dir.path());
    EXPECT_EQ(reloaded.rollups().totals.quickActions, 2);
    EXPECT_EQ(reloaded.rollups().totals.projectStarts, 1);
}

TEST(UsageMetricsStoreTest, ABackgroundWriteWritesWhatASaveWrites)
{
    test::TempDir first;
    test::TempDir second;
    UsageMetricsStore::Options options;
    const QDateTime fixed = QDateTime::currentDateTimeUtc();
    // Both stores get the same fixed time, so a time written to a file cannot make the two differ.
    options.now = [fixed] { return fixed; };
    UsageMetricsStore now(first.path(), options);
    UsageMetricsStore later(second.path(), options);
    // Both stores receive the same 40 events, one a day going back from the fixed time.
    for (UsageMetricsStore *store : {&now, &later})
        for (int i = 0; i < 40; ++i)
            record(*store, UsageMetricEventType::agentSessionStarted, fixed.addDays(-i));
    EXPECT_TRUE(now.saveRollups());
    later.saveInBackground();
    ASSERT_TRUE(test::waitUntil([&] { return !later.isSavePending(); }));
    // Equal bytes ask for more than equal values: key order and formatting must match too,
    // whichever way the save was made.
    EXPECT_EQ(readBytes(later.rollupsPath()), readBytes(now.rollupsPath()));
    EXPECT_EQ(readBytes(later.schemaPath()), readBytes(now.schemaPath()));
    EXPECT_EQ(QFileInfo(later.eventsPath()).size(), 0);
}

TEST(UsageMetricsStoreTest, ChangingTheFolderSavesToTheOldOneFirst)
{
    test::TempDir dir;
    UsageMetricsStore store(dir.filePath(QStringLiteral("a")));
    // Set directly, with no journal line and no scheduled save, so the 7 exists only in memory. It
    // can reach folder "a" only if the change of folder saves first.
    store.rollups().totals.appLaunches = 7;
    store.updateConfigFolder(dir.filePath(QStringLiteral("a"))); // the same: nothing happens
    // A reload from disk would have given 0 here.
    EXPECT_EQ(store.rollups().totals.appLaunches, 7);
    store.updateConfigFolder(dir.filePath(QStringLiteral("b")));
    // Folder "b" is new, so its rollups start from nothing and the old counts do not follow.
    EXPECT_EQ(store.rollups().totals.appLaunches, 0);
    EXPECT_EQ(readJson(dir.filePath(QStringLiteral("a/metrics/rollups.json")))
                  .value(QStringLiteral("totals"))
                  .toObject()
                  .value(QStringLiteral("appLaunches"))
                  .toInt(),
              7);
}

TEST(UsageMetricsStoreTest, ASaveThatCannotMakeItsFolderIsLogged)
{
    test::TempDir dir;
    UsageMetricsStore store(dir.path());
    // An ordinary file stands where the configuration folder should be, so no metrics folder can
    // be made below it.
    const QString blocked = dir.write(QStringLiteral("file"), "x");
    LogCapture logs;
    store.updateConfigFolder(blocked);
    // The failure comes back as false and goes to the log; it is not thrown.
    EXPECT_FALSE(store.saveRollups());
    EXPECT_TRUE(logs.lines().join(u'\n').contains(QStringLiteral("[UsageMetricsStore] metrics_save_rollups failed: ")));
}

TEST(MachineIdentifierTest, TheFallbackIsMadeOnceAndKept)
{
    test::TempDir dir;
    // An INI file in the temporary folder keeps the test away from the user's real settings.
    QSettings settings(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    const QString first = fallbackMachineIdentifier(settings);
    // A UUID as text without braces: 32 hexadecimal digits and 4 hyphens. The next check asks for
    // upper case.
    EXPECT_EQ(first.size(), 36);
    EXPECT_EQ(first, first.toUpper());
    EXPECT_EQ(fallbackMachineIdentifier(settings), first);
    // A second settings object on the same file finds the stored value, so the identifier does not
    // depend on the object that made it.
    QSettings reopened(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    EXPECT_EQ(fallbackMachineIdentifier(reopened), first);
    // A stored value is returned as it stands, even if it is no UUID; it is not checked or
    // replaced.
    reopened.setValue(QStringLiteral("dev.bramblet.fallbackMachineId"), QStringLiteral("not-a-uuid"));
    EXPECT_EQ(fallbackMachineIdentifier(reopened), QStringLiteral("not-a-uuid"));
    EXPECT_FALSE(machineIdentifier().isEmpty());
    EXPECT_EQ(machineIdentifier(), machineIdentifier());
}

} // namespace
} // namespace bramblet
