// The item store on real folders: items saved privately and read back, files that are not items
// left alone, damaged files reported on every reading, old closed items pruned, and a save that
// could not reach the disk answered as a failure.

#include "jobs/JobItemStore.h"
#include "jobs/JobFileJson.h"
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

// A fixed time in UTC keeps the ages in the pruning test the same on whatever day it runs. It has
// no fraction of a second, so items come back from their files equal.
const QDateTime itemNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// Uses lstat, so a symbolic link would be judged itself and not its target. The mask also keeps
// the setuid, setgid and sticky bits, so a match with 0600 means those are clear. If the path is
// missing the result is 0, which fails the comparisons.
mode_t itemModeOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// The key is made from the new id, so two items never share one. The slash in the title shows that
// titles play no part in file paths.
JobItem itemOf(const QUuid &jobId, JobItemStatus status, const QDateTime &updatedAt)
{
    JobItem item;
    item.id = QUuid::createUuid();
    item.jobId = jobId;
    item.key = item.id.toString();
    item.status = status;
    item.title = QStringLiteral("An item / with a slash");
    item.createdByRunId = item.lastRunId = QUuid::createUuid();
    item.createdAt = updatedAt.addDays(-1);
    item.updatedAt = updatedAt;
    return item;
}

// Counts lines and not occurrences, so a result of 1 means that one message was logged.
int linesContaining(const LogCapture &capture, const QString &text)
{
    const QStringList lines = capture.lines();
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(text); }));
}

TEST(JobItemStoreFiles, SavedItemsReadBackFromPrivateFiles)
{
    const TempDir dir;
    const JobItemStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    const JobItem item = itemOf(job, JobItemStatus::new_, itemNow);
    ASSERT_TRUE(store.saveItem(item));
    const QString path = store.itemPath(job, item.id);
    EXPECT_TRUE(path.endsWith(u'/' + json::uuidText(item.id) + QStringLiteral(".json")));
    EXPECT_EQ(itemModeOf(path), 0600u);
    EXPECT_EQ(itemModeOf(store.itemsFolder(job)), 0700u);
    EXPECT_EQ(itemModeOf(store.rootPath()), 0700u);
    EXPECT_EQ(store.loadItems(job), QList<JobItem>{item});
    // JSON also allows a slash to be written as \/, so finding the title unchanged shows that the
    // writer leaves slashes alone.
    EXPECT_TRUE(dir.read(QDir(dir.path()).relativeFilePath(path)).contains("An item / with a slash"));
    // A job that never saved anything has no items folder, and that reads as an empty list.
    EXPECT_TRUE(store.loadItems(QUuid::createUuid()).isEmpty());
}

TEST(JobItemStoreFiles, OnlyJsonFilesAreItemsAndDamagedOnesAreReportedEachReading)
{
    const TempDir dir;
    const JobItemStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    const JobItem item = itemOf(job, JobItemStatus::waiting, itemNow);
    ASSERT_TRUE(store.saveItem(item));
    const QString items = QDir(dir.path()).relativeFilePath(store.itemsFolder(job)) + u'/';
    // This is a valid item with an id of its own. If one of the next three names were read as an
    // item file, the list would hold a second item and the comparison would fail.
    const QByteArray other = jobfile::fileBytes(itemOf(job, JobItemStatus::new_, itemNow).toJson());
    // The ending is matched by case, so .JSON is not an item file. The name with a leading dot is
    // passed over too, although it ends in .json.
    dir.write(items + QStringLiteral("upper.JSON"), other);
    dir.write(items + QStringLiteral(".hidden.json"), other);
    dir.write(items + QStringLiteral("notes.txt"), other);
    dir.write(items + QStringLiteral("broken.json"), "{\"id\": ");
    // Each pass starts a new capture and expects one message, so a damaged file is reported again
    // on the second reading. The good item beside it is returned both times.
    for (int reading = 0; reading < 2; ++reading) {
        const LogCapture capture;
        EXPECT_EQ(store.loadItems(job), QList<JobItem>{item});
        EXPECT_EQ(linesContaining(capture,
                                  QStringLiteral("[JobItemStore] Failed to read ") + store.itemsFolder(job) +
                                      QStringLiteral("/broken.json: ")),
                  1);
    }
}

// The closed items lie on either side of the limit, at 181 and 179 days. The waiting item is 2000
// days old and must stay, because age counts only once an item is closed.
TEST(JobItemStoreFiles, PruningDeletesOnlyClosedItemsPastHalfAYear)
{
    const TempDir dir;
    const JobItemStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    const JobItem oldDone = itemOf(job, JobItemStatus::done, itemNow.addDays(-181));
    const JobItem oldDismissed = itemOf(job, JobItemStatus::dismissed, itemNow.addDays(-181));
    const JobItem recentDone = itemOf(job, JobItemStatus::done, itemNow.addDays(-179));
    const JobItem oldWaiting = itemOf(job, JobItemStatus::waiting, itemNow.addDays(-2000));
    for (const JobItem &item : {oldDone, oldDismissed, recentDone, oldWaiting})
        ASSERT_TRUE(store.saveItem(item));
    store.pruneClosedItems(job, itemNow);
    QList<QUuid> left;
    for (const JobItem &item : store.loadItems(job))
        left.append(item.id);
    // The ids are random and the order of loading is not under test, so both lists are sorted
    // before they are compared.
    std::sort(left.begin(), left.end());
    QList<QUuid> expected{recentDone.id, oldWaiting.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST(JobItemStoreFiles, ASaveThatCannotReachTheDiskSaysSo)
{
    const TempDir dir;
    const JobItemStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    JobItem item = itemOf(job, JobItemStatus::new_, itemNow);
    // The first save must work: it creates the items folder that is then replaced.
    ASSERT_TRUE(store.saveItem(item));
    // The items folder becomes a file: tests run as root, so a read-only folder would not stop a write.
    ASSERT_TRUE(QDir(store.itemsFolder(job)).removeRecursively());
    dir.write(QDir(dir.path()).relativeFilePath(store.itemsFolder(job)), "not a folder");
    item.title = QStringLiteral("changed");
    const LogCapture capture;
    // No file can be created below a path that is itself a file, so the write fails even for root.
    // The caller learns of it from the result, and the log gets one line.
    EXPECT_FALSE(store.saveItem(item));
    EXPECT_EQ(linesContaining(capture,
                              QStringLiteral("[JobItemStore] Failed to save item ") + json::uuidText(item.id) +
                                  QStringLiteral(": ")),
              1);
    EXPECT_TRUE(store.loadItems(job).isEmpty());
}

// Files 50 rows as one run would, saves the items and reads them back. fileRows also fills the
// items map, which is the expected value at the end.
TEST(JobItemStoreFiles, FiledItemsSurviveARestart)
{
    const TempDir dir;
    const JobItemStore store(dir.filePath(QStringLiteral("jobs")));
    const QUuid job = QUuid::createUuid();
    JobItemFiling::ItemsByKey items;
    QList<JobResultItem> rows;
    for (int i = 0; i < 50; ++i) {
        JobResultItem row;
        row.title = QStringLiteral("row %1").arg(i);
        row.key = QStringLiteral("key-%1").arg(i);
        row.type = i % 2 ? JobItemType::draft : JobItemType::note;
        rows.append(row);
    }
    const JobItemStore::Filing filing =
        JobItemStore::fileRows(rows, QUuid::createUuid(), job, items, JobItemFiling::Context(), itemNow);
    // All 50 keys differ, so no row is merged into the item of another.
    ASSERT_EQ(filing.items.size(), 50);
    for (const JobItem &item : filing.items)
        ASSERT_TRUE(store.saveItem(item));
    JobItemFiling::ItemsByKey reloaded;
    // A second store on the same root has only the files to go by, so nothing the first one may
    // hold in memory can hide a failed save.
    for (const JobItem &item : JobItemStore(store.rootPath()).loadItems(job))
        reloaded.insert(item.key, item);
    EXPECT_EQ(reloaded, items);
}

} // namespace
