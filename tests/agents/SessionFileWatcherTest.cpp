/*
 * Checks the folder watcher and the file index it feeds, on real folders and with real change
 * notices. A subscriber gets batches of changed paths on the test's thread; the index takes such a
 * batch through apply() and updates its listing without reading the folder again. Notices arrive
 * late and in batches of unknown size, so the watcher tests wait for a path to turn up instead of
 * counting batches. They call flush() after subscribing where a change must not come before the
 * stream is running. The index tests build batches by hand and need no watcher.
 */
#include "agents/SessionFileWatcher.h"
#include "agents/SessionFileIndex.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace bramblet;
using bramblet::test::TempDir;
using bramblet::test::waitUntil;

namespace {

// Collects the batches one subscriber receives, on the test's thread.
struct Recorder {
    // Passed to subscribe() along with the handler. The handler captures this recorder by address,
    // so the tests declare the recorder before the subscription handle, and the handle goes first
    // at the end of the scope.
    QObject context;
    QList<SessionFileWatcher::Changes> batches;

    SessionFileWatcher::Handler handler()
    {
        return [this](const SessionFileWatcher::Changes &changes) { batches.append(changes); };
    }
    bool saw(const QString &path) const
    {
        // Looks through the batches received so far, since a change may land in any of them. The
        // match is on the exact text, so a path in another spelling of the folder does not count.
        for (const auto &batch : batches) {
            if (batch.paths.contains(path))
                return true;
        }
        return false;
    }
};

// Creates the file if it is missing. The bytes are on disk on return because the QFile closes as
// it goes out of scope. A failed ASSERT here leaves only this helper; the calling test runs on.
void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

TEST(NormalizedDirectoryPath, ExpandsTildeAndDropsTrailingSlashes)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(normalizedDirectoryPath(QStringLiteral("~/x/")), home + QStringLiteral("/x"));
    EXPECT_EQ(normalizedDirectoryPath(home + QStringLiteral("/x")), home + QStringLiteral("/x"));
    EXPECT_EQ(normalizedDirectoryPath(QStringLiteral("~")), home);
    EXPECT_EQ(normalizedDirectoryPath(QStringLiteral("/")), QStringLiteral("/"));
    // A path of slashes alone must end as the root, not as an empty string.
    EXPECT_EQ(normalizedDirectoryPath(QStringLiteral("///")), QStringLiteral("/"));
    // Only "~" by itself or before a slash stands for the home folder; another user's form is left
    // as it is.
    EXPECT_EQ(normalizedDirectoryPath(QStringLiteral("~user/x")), QStringLiteral("~user/x"));
}

TEST(ResolvedFolderPath, ResolvesLinksBelowMissingComponents)
{
    TempDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("link"))));
    // The expected value is made canonical too, as the temporary folder may itself lie behind a
    // link.
    const QString realDir = QFileInfo(dir.filePath(QStringLiteral("real"))).canonicalFilePath();
    EXPECT_EQ(resolvedFolderPath(dir.filePath(QStringLiteral("link"))), realDir);
    // The part that exists is resolved and the missing rest is put back behind it, so
    // "link/not/yet" becomes "real/not/yet" before those folders are made.
    EXPECT_EQ(resolvedFolderPath(dir.filePath(QStringLiteral("link/not/yet"))), realDir + QStringLiteral("/not/yet"));
    EXPECT_EQ(resolvedFolderPath(QStringLiteral("relative/missing")), QStringLiteral("relative/missing"));
}

class SessionFileWatcherTest : public testing::Test {
protected:
    SessionFileWatcher watcher{50};
    TempDir dir;
};

TEST_F(SessionFileWatcherTest, OneStreamServesBothSpellingsOfAFolder)
{
    // Has to lie in the home folder, because one of the two spellings uses the tilde. It is
    // therefore outside the temporary folder, and the test removes it itself.
    const QString folder = QDir::homePath() + QStringLiteral("/watched-shared");
    QDir().mkpath(folder);
    Recorder a, b;
    auto subA = watcher.subscribe(QStringLiteral("~/watched-shared/"), &a.context, a.handler());
    auto subB = watcher.subscribe(folder, &b.context, b.handler());
    // Both subscriptions end up under one normalized key, so a single stream is listed, without
    // the tilde or the trailing slash.
    EXPECT_EQ(watcher.streamFolders(), QStringList{folder});
    append(folder + QStringLiteral("/one.jsonl"), "{}\n");
    EXPECT_TRUE(waitUntil([&] { return a.saw(folder + QStringLiteral("/one.jsonl")); }));
    EXPECT_TRUE(waitUntil([&] { return b.saw(folder + QStringLiteral("/one.jsonl")); }));
    QDir(folder).removeRecursively();
}

TEST_F(SessionFileWatcherTest, LastCancelStopsTheStreamAndANewSubscriptionStartsAnother)
{
    Recorder a, b;
    auto subA = watcher.subscribe(dir.path(), &a.context, a.handler());
    auto subB = watcher.subscribe(dir.path(), &b.context, b.handler());
    subA->cancel();
    subA->cancel(); // a second cancel does nothing
    // One of two subscribers is left. Had the second cancel counted again, the stream would have
    // stopped here under subB.
    EXPECT_EQ(watcher.streamFolders(), QStringList{dir.path()});
    append(dir.filePath(QStringLiteral("f.txt")), "x");
    EXPECT_TRUE(waitUntil([&] { return b.saw(dir.filePath(QStringLiteral("f.txt"))); }));
    subB.reset(); // dropping the handle cancels it
    EXPECT_TRUE(watcher.streamFolders().isEmpty());

    auto subC = watcher.subscribe(dir.path(), &b.context, b.handler());
    watcher.flush(); // changes made before the stream starts are not reported
    // This recorder also served subB, so the batches from the earlier stream are cleared first.
    b.batches.clear();
    append(dir.filePath(QStringLiteral("g.txt")), "x");
    EXPECT_TRUE(waitUntil([&] { return b.saw(dir.filePath(QStringLiteral("g.txt"))); }));
}

TEST_F(SessionFileWatcherTest, SubscriptionDroppedAtOnceLeavesNoStream)
{
    Recorder a;
    // The handle goes before the stream may have started; a start still under way must not leave a
    // stream behind.
    watcher.subscribe(dir.path(), &a.context, a.handler()).reset();
    EXPECT_TRUE(watcher.streamFolders().isEmpty());
}

TEST_F(SessionFileWatcherTest, PathsAreWrittenOnTheLinkedFolderTheSubscriberGave)
{
    QDir().mkpath(dir.filePath(QStringLiteral("real/projects")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("link"))));
    const QString linked = dir.filePath(QStringLiteral("link/projects"));
    Recorder a;
    auto sub = watcher.subscribe(linked, &a.context, a.handler());
    watcher.flush();
    // The write goes through the real folder, while the reported path must begin with the link the
    // subscriber gave, or the subscriber could not match it with its own paths.
    append(dir.filePath(QStringLiteral("real/projects/s.jsonl")), "{}\n");
    EXPECT_TRUE(waitUntil([&] { return a.saw(linked + QStringLiteral("/s.jsonl")); }));
}

TEST_F(SessionFileWatcherTest, FolderThatAppearsLaterIsFollowedWithItsFirstFiles)
{
    const QString folder = dir.filePath(QStringLiteral("later/projects"));
    Recorder a;
    auto sub = watcher.subscribe(folder, &a.context, a.handler());
    watcher.flush();
    // The arguments are the folder, whether to go into subfolders, a filter on names, and the
    // reader that yields a file's metadata.
    SessionFileIndex<QString> index(
        folder, false, [](const QString &) { return true; }, [](const QString &path) { return std::optional(path); });
    // A missing folder gives no listing at all, while an existing empty one gives an empty list.
    EXPECT_FALSE(index.files().has_value());

    // Made in one go: the file may be written before the folder's watch is in place.
    dir.write(QStringLiteral("later/projects/a.jsonl"), "{}\n");
    EXPECT_TRUE(waitUntil([&] { return a.saw(folder + QStringLiteral("/a.jsonl")); }));
    append(folder + QStringLiteral("/b.jsonl"), "{}\n");
    EXPECT_TRUE(waitUntil([&] { return a.saw(folder + QStringLiteral("/b.jsonl")); }));
    // No batch was passed to this index. It finds the files because the earlier failure was not
    // kept as a listing, so this call looks at the folder again.
    ASSERT_TRUE(index.files().has_value());
    EXPECT_EQ(index.files()->size(), 2);
}

// A chain of missing folders made in one go, round after round: each level may appear before the
// watch on the one above it is in place, and the file below must still be seen.
TEST_F(SessionFileWatcherTest, DeepFolderMadeInOneGoIsFollowedEveryRound)
{
    for (int round = 0; round < 20; ++round) {
        // A new base name per round, so that all four levels are missing when the subscription
        // starts.
        const QString base = QStringLiteral("deep%1").arg(round);
        const QString folder = dir.filePath(base + QStringLiteral("/a/b/c"));
        Recorder r;
        auto sub = watcher.subscribe(folder, &r.context, r.handler());
        watcher.flush();
        dir.write(base + QStringLiteral("/a/b/c/x.jsonl"), "{}\n");
        // ASSERT ends the test at the first round that fails, and the message names that round.
        ASSERT_TRUE(waitUntil([&] { return r.saw(folder + QStringLiteral("/x.jsonl")); })) << "round " << round;
    }
}

TEST_F(SessionFileWatcherTest, NewSubfoldersOfTheTreeAreWatchedToo)
{
    Recorder a;
    auto sub = watcher.subscribe(dir.path(), &a.context, a.handler());
    watcher.flush();
    QDir().mkpath(dir.filePath(QStringLiteral("2026/12/17")));
    // Waiting for the deepest folder also shows that folders are reported themselves, not just the
    // files in them. The file is written only after that.
    EXPECT_TRUE(waitUntil([&] { return a.saw(dir.filePath(QStringLiteral("2026/12/17"))); }));
    append(dir.filePath(QStringLiteral("2026/12/17/rollout.jsonl")), "{}\n");
    EXPECT_TRUE(waitUntil([&] { return a.saw(dir.filePath(QStringLiteral("2026/12/17/rollout.jsonl"))); }));
}

TEST_F(SessionFileWatcherTest, TranscriptAppendedInPiecesKeepsTheIndexCurrent)
{
    Recorder a;
    SessionFileIndex<QString> index(
        dir.path(), false, [](const QString &name) { return name.endsWith(QLatin1String(".jsonl")); },
        [](const QString &path) { return std::optional(QFileInfo(path).baseName()); });
    // Takes the listing while the folder is empty. From here on the file can get into it only
    // through apply().
    ASSERT_EQ(index.files(), QList<SessionFile>{});
    auto sub = watcher.subscribe(dir.path(), &a.context, [&](const SessionFileWatcher::Changes &changes) {
        a.batches.append(changes);
        index.apply(changes);
    });
    watcher.flush();
    const QString path = dir.filePath(QStringLiteral("abc.jsonl"));
    // The file stays open across twenty flushed pieces, so notices may come while it is still
    // growing.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int piece = 0; piece < 20; ++piece) {
        file.write(QByteArray("{\"n\":") + QByteArray::number(piece) + "}\n");
        file.flush();
    }
    file.close();
    // Read after close(), when the time no longer moves. An index that missed the last notice
    // would keep an earlier time and the wait below would fail.
    const QDateTime finalModified = QFileInfo(path).lastModified().toUTC();
    EXPECT_TRUE(waitUntil([&] {
        const auto files = index.files();
        return files && files->size() == 1 && files->first().modificationDate == finalModified;
    }));
    EXPECT_EQ(index.metadata(path), QStringLiteral("abc"));
}

// Index

class SessionFileIndexTest : public testing::Test {
protected:
    // The reader captures this and the index takes its folder from dir, so dir and reads have to
    // be declared before index.
    SessionFileIndexTest()
        : index(
              dir.path(), false, [](const QString &name) { return name.endsWith(QLatin1String(".jsonl")); },
              [this](const QString &path) -> std::optional<QString> {
                  // Counts attempts, failed ones included; the tests use it to tell a cached value
                  // from a fresh read.
                  ++reads;
                  QFile file(path);
                  if (!file.open(QIODevice::ReadOnly))
                      return std::nullopt;
                  const QByteArray line = file.readLine().trimmed();
                  // An empty first line counts as a failed read, as with a file that has been
                  // created but not yet filled.
                  return line.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(line));
              })
    {}
    // Builds a batch as the watcher would send it. An empty entry stands for the folder itself,
    // and "/a.jsonl" gives a path with two slashes in a row.
    SessionFileWatcher::Changes changed(const QStringList &relative) const
    {
        SessionFileWatcher::Changes changes;
        for (const QString &r : relative)
            changes.paths << (r.isEmpty() ? dir.path() : dir.path() + u'/' + r);
        return changes;
    }
    TempDir dir;
    int reads = 0;
    SessionFileIndex<QString> index;
};

struct RelevanceCase {
    const char *name;
    const char *path; // below the folder; "" is the folder itself
    bool relevant;
};

class SessionFileIndexRelevanceTest : public SessionFileIndexTest, public testing::WithParamInterface<RelevanceCase> {};

TEST_P(SessionFileIndexRelevanceTest, DecidesWhetherABatchConcernsTheIndex)
{
    // The folder is empty, so the answer rests on the path alone and not on whether the file
    // exists.
    EXPECT_EQ(index.apply(changed({QString::fromUtf8(GetParam().path)})), GetParam().relevant);
}

// The hidden file passes the name filter, as it ends in ".jsonl", so it is the leading dot that
// rules it out. The file in "sub" is ruled out because this index is not recursive.
const RelevanceCase kRelevanceCases[] = {
    {"matchingFile", "a.jsonl", true},
    {"folderItself", "", false},
    {"subfolderOfFlatIndex", "sub/a.jsonl", false},
    {"hiddenFile", ".a.jsonl", false},
    {"otherExtension", "a.json", false},
    {"doubledSlash", "/a.jsonl", true},
};

INSTANTIATE_TEST_SUITE_P(Paths, SessionFileIndexRelevanceTest, testing::ValuesIn(kRelevanceCases),
                         bramblet::test::caseName);

TEST_F(SessionFileIndexTest, OutsideAndCaseDifferingPaths)
{
    SessionFileWatcher::Changes outside;
    // The first path begins with the folder's text but lies in a sibling folder, so comparing
    // beginnings without the slash would wrongly accept it.
    outside.paths << dir.path() + QStringLiteral("-other/a.jsonl") << QStringLiteral("/elsewhere/a.jsonl");
    EXPECT_FALSE(index.apply(outside));

    dir.write(QStringLiteral("a.jsonl"), "id-a\n");
    ASSERT_TRUE(index.files());
    SessionFileWatcher::Changes upper;
    // The folder part is matched without regard to case, so the batch counts as relevant.
    upper.paths << dir.path().toUpper() + QStringLiteral("/b.jsonl");
    EXPECT_TRUE(index.apply(upper));
    // The key keeps the index's own form of the folder; the upper-case file does not exist.
    EXPECT_EQ(index.files()->size(), 1);
}

TEST_F(SessionFileIndexTest, FollowsDeletionsAndRewritesPathByPath)
{
    const QString a = dir.write(QStringLiteral("a.jsonl"), "id-a\n");
    const QString b = dir.write(QStringLiteral("b.jsonl"), "id-b\n");
    ASSERT_EQ(index.files()->size(), 2);
    EXPECT_EQ(index.metadata(a), QStringLiteral("id-a"));
    EXPECT_EQ(index.metadata(b), QStringLiteral("id-b"));
    EXPECT_EQ(reads, 2);

    QFile::remove(b);
    QFile file(a);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("changed\n");
    file.close();
    // A minute ahead, so that the new time differs from the listed one however coarse the file
    // system's timestamps are.
    QDateTime later = QDateTime::currentDateTimeUtc().addSecs(60);
    // setFileTime() needs an open file. ReadWrite does not cut the file short, and setting the
    // time after the write is closed keeps that write from replacing it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
    file.close();

    EXPECT_TRUE(index.apply(changed({QStringLiteral("a.jsonl"), QStringLiteral("b.jsonl")})));
    const auto files = index.files();
    ASSERT_EQ(files->size(), 1);
    EXPECT_EQ(files->first().path, a);
    // Compared in whole seconds, since the file system may drop the fraction.
    EXPECT_EQ(files->first().modificationDate.toSecsSinceEpoch(), later.toSecsSinceEpoch());
    // A rewrite keeps the cached value; a deleted file's value is gone and read afresh.
    EXPECT_EQ(index.metadata(a), QStringLiteral("id-a"));
    EXPECT_EQ(reads, 2);
    EXPECT_FALSE(index.metadata(b));
    EXPECT_EQ(reads, 3);
}

TEST_F(SessionFileIndexTest, FailedReadsAreTriedAgain)
{
    const QString path = dir.write(QStringLiteral("a.jsonl"), "");
    // The empty file makes the reader return nothing. That result is not cached, so both calls
    // read; the value found on the third read is kept, and the fourth call reads nothing.
    EXPECT_FALSE(index.metadata(path));
    EXPECT_FALSE(index.metadata(path));
    EXPECT_EQ(reads, 2);
    append(path, "id-a\n");
    EXPECT_EQ(index.metadata(path), QStringLiteral("id-a"));
    EXPECT_EQ(index.metadata(path), QStringLiteral("id-a"));
    EXPECT_EQ(reads, 3);
}

TEST_F(SessionFileIndexTest, RescanDropsTheListingAndFolderChangeDropsEverything)
{
    const QString a = dir.write(QStringLiteral("a.jsonl"), "id-a\n");
    ASSERT_EQ(index.files()->size(), 1);
    dir.write(QStringLiteral("b.jsonl"), "id-b\n"); // unseen: no batch named it
    EXPECT_EQ(index.files()->size(), 1);
    SessionFileWatcher::Changes rescan;
    rescan.rescan = true;
    EXPECT_TRUE(index.apply(rescan));
    // apply() only throws the listing away; the next files() builds it again and so finds b.jsonl.
    EXPECT_FALSE(index.hasListing());
    EXPECT_EQ(index.files()->size(), 2);

    EXPECT_TRUE(index.metadata(a));
    index.setFolder(dir.path()); // same text: nothing dropped
    EXPECT_TRUE(index.hasListing());
    index.setFolder(dir.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(index.files().has_value());
    index.setFolder(dir.path());
    index.metadata(a);
    // One read before the folder changes and one after the return, so the cached value went along
    // with the listing.
    EXPECT_EQ(reads, 2);
}

TEST(SessionFileIndexRecursive, ListsTheTreeButNotHiddenFoldersOrOtherFiles)
{
    TempDir dir;
    dir.write(QStringLiteral("2026/01/02/rollout-1.jsonl"), "x");
    dir.write(QStringLiteral("2026/01/03/rollout-2.jsonl"), "x");
    dir.write(QStringLiteral(".cache/rollout-3.jsonl"), "x");
    dir.write(QStringLiteral("2026/notes.txt"), "x");
    SessionFileIndex<int> index(
        dir.path() + QStringLiteral("/"), true,
        [](const QString &name) { return name.endsWith(QLatin1String(".jsonl")); },
        [](const QString &) { return std::optional(1); });
    const auto files = index.files();
    ASSERT_TRUE(files);
    QStringList paths;
    for (const auto &file : *files)
        paths << file.path;
    // Sorted because the test makes no demand on the order of the listing.
    paths.sort();
    EXPECT_EQ(paths,
              (QStringList{dir.filePath(QStringLiteral("2026/01/02/rollout-1.jsonl")),
                           dir.filePath(QStringLiteral("2026/01/03/rollout-2.jsonl"))}));
    SessionFileWatcher::Changes deep;
    // One relevant path is enough for a true result. The second lies under a hidden folder, which
    // counts at any depth and not just for the file's own name.
    deep.paths << dir.filePath(QStringLiteral("2026/01/04/rollout-4.jsonl"))
               << dir.filePath(QStringLiteral(".cache/x/rollout-5.jsonl"));
    EXPECT_TRUE(index.apply(deep)); // relevant, though the file is not there (yet)
    const auto after = index.files();
    // The named file does not exist, so applying the batch adds no entry for it.
    ASSERT_EQ(after->size(), 2);
    for (const auto &file : *after)
        EXPECT_TRUE(file.creationDate.isValid());
}

} // namespace
