// The change review on real repositories: snapshots of a folder (no commit yet, on the default
// branch, on a branch since its base with renames, binaries and untracked files, names with "*"
// and spaces), counting untracked files safely (links, devices, huge files), file diffs, the
// unified diff parser, and the model's reads, expansion and watching.

#include "worktrees/ChangesReview.h"

#include "GitFixture.h"

#include <qcoro/qcorotask.h>

#include <sys/stat.h>

namespace bramblet::test {
namespace {

// Runs the change review on working trees that each case builds with git and then compares the
// paths, states, line counts and diffs it reports. A snapshot comes first: named() picks one
// change from it, and diffOf() reads that change against the snapshot's head commit in the same
// folder. The helpers run the asynchronous reads to their end, so most cases read from top to
// bottom. Counting a single untracked entry and parsing diff text are checked directly, without a
// repository. The last case drives the live model, where results arrive through the event loop and
// have to be waited for.
class ChangesReviewTest : public GitFixture {
protected:
    ChangesReview::Snapshot read(const QString &folder)
    {
        // waitFor runs an event loop until the coroutine has finished, so the caller gets a plain
        // value.
        return QCoro::waitFor(ChangesReview::readSnapshot(folder, nullptr));
    }

    // Keeps the order of the list, so comparing its result also checks how the changes are sorted.
    static QStringList pathsOf(const QList<GitFileChange> &changes)
    {
        QStringList paths;
        for (const GitFileChange &change : changes)
            paths.append(change.path);
        return paths;
    }

    static GitFileChange named(const QList<GitFileChange> &changes, const QString &path)
    {
        for (const GitFileChange &change : changes) {
            if (change.path == path)
                return change;
        }
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one. The failure is recorded instead, and the test goes on with an empty change.
        ADD_FAILURE() << "no change of " << path.toStdString();
        return {};
    }

    LineDiff diffOf(const GitFileChange &file, const QString &commit, const QString &folder)
    {
        const auto result = QCoro::waitFor(ChangesReview::readFileDiff(file, commit, folder));
        // The read gives either a message or a diff. A message fails the test and yields an empty
        // diff, so std::get below is reached only when a diff is there.
        if (const QString *failure = std::get_if<QString>(&result)) {
            ADD_FAILURE() << failure->toStdString();
            return {};
        }
        return std::get<LineDiff>(result);
    }
};

TEST_F(ChangesReviewTest, ARepositoryWithoutCommitsListsStagedAndUntrackedFilesAgainstTheEmptyTree)
{
    const QString repo = at("fresh");
    QDir().mkpath(repo);
    git(repo, {"init", "-q"});
    write(repo + "/staged.txt", "one\ntwo\n");
    git(repo, {"add", "staged.txt"});
    // There is no final newline, yet the text counts as one added line.
    write(repo + "/loose.txt", "x");
    const ChangesReview::Snapshot snapshot = read(repo);
    EXPECT_EQ(snapshot.failure, std::nullopt);
    // Before the first commit there is no head to compare with, so the empty tree takes its place
    // and a staged file shows as added.
    EXPECT_EQ(snapshot.headCommit, ChangesReview::emptyTree());
    // Staged and untracked files share one list sorted by path, not grouped by kind.
    EXPECT_EQ(pathsOf(snapshot.uncommitted), (QStringList{"loose.txt", "staged.txt"}));
    EXPECT_EQ(named(snapshot.uncommitted, "staged.txt").status, GitFileChange::Status::added);
    EXPECT_EQ(named(snapshot.uncommitted, "loose.txt").addedLines, 1);
    EXPECT_EQ(snapshot.baseCommit, std::nullopt);
    EXPECT_TRUE(snapshot.sinceBase.isEmpty());
}

TEST_F(ChangesReviewTest, ABranchIsComparedWithItsMergeBaseAndTheDefaultBranchOnlyWithItsHead)
{
    const QString repo = makeRepository();
    write(repo + "/old name.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
    // The length is given because the data begins with a zero byte; without it QByteArray would
    // stop there and hold nothing.
    write(repo + "/image.bin", QByteArray("\x00\x01\x02", 3));
    commitAll(repo, "files");
    // On the default branch itself there is no base to compare with.
    EXPECT_EQ(read(repo).baseCommit, std::nullopt);

    git(repo, {"checkout", "-q", "-b", "login"});
    git(repo, {"mv", "old name.txt", "new name.txt"});
    write(repo + "/image.bin", QByteArray("\x00\x03\x04", 3));
    commitAll(repo, "rename and binary");
    write(repo + "/README", "changed\n");
    write(repo + "/star*.txt", "a\nb");
    const ChangesReview::Snapshot snapshot = read(repo);
    EXPECT_EQ(snapshot.baseName, QStringLiteral("main"));
    // main has not moved since the branch was made, so the merge base is main's own commit.
    EXPECT_EQ(snapshot.baseCommit, git(repo, {"rev-parse", "main"}));
    EXPECT_EQ(pathsOf(snapshot.uncommitted), (QStringList{"README", "star*.txt"}));
    // The comparison since the base covers the branch's commits and the uncommitted work together:
    // README and star*.txt were never committed on login but are listed here too.
    EXPECT_EQ(pathsOf(snapshot.sinceBase), (QStringList{"README", "image.bin", "new name.txt", "star*.txt"}));
    const GitFileChange renamed = named(snapshot.sinceBase, "new name.txt");
    EXPECT_EQ(renamed.status, GitFileChange::Status::renamed);
    EXPECT_EQ(renamed.originalPath, QStringLiteral("old name.txt"));
    // A binary file has no line count, which is kept apart from a count of 0.
    EXPECT_EQ(named(snapshot.sinceBase, "image.bin").addedLines, std::nullopt);
    EXPECT_EQ(named(snapshot.uncommitted, "star*.txt").addedLines, 2);

    // A detached head is compared with the default branch too.
    git(repo, {"checkout", "-q", "--detach"});
    EXPECT_EQ(read(repo).baseName, QStringLiteral("main"));
}

TEST_F(ChangesReviewTest, AFolderOutsideGitGivesGitsMessage)
{
    QDir().mkpath(at("plain"));
    const ChangesReview::Snapshot snapshot = read(at("plain"));
    // Stops the test here when there is no message, because the checks below dereference it.
    ASSERT_TRUE(snapshot.failure);
    // Git's own "fatal: " prefix is taken off before the message is shown.
    EXPECT_FALSE(snapshot.failure->startsWith("fatal: "));
    EXPECT_TRUE(snapshot.failure->contains("not a git repository")) << snapshot.failure->toStdString();
    EXPECT_TRUE(snapshot.uncommitted.isEmpty());
}

// One untracked entry and the count expected for it. Having no lines does not imply uncounted: a
// binary file and a fifo have neither a count nor the mark, while a file over the size limit has
// the mark.
struct CountCase {
    const char *name;
    // Gets the full path rather than content, so that a case can put a link or a fifo there
    // instead of a regular file.
    std::function<void(const QString &path)> make;
    std::optional<qint64> lines;
    bool uncounted;
};

class UntrackedCountTest : public GitFixture, public ::testing::WithParamInterface<CountCase> {};

// Returns void because ASSERT_TRUE needs that. A failed open leaves only this helper, and the
// calling test goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The count is the number of newlines plus one for an unfinished last line: "a\nb" gives 1 + 1 =
// 2, "a\n" gives 1 and an empty file gives 0. A link counts as one line whatever it points to,
// since its content is the target path.
INSTANTIATE_TEST_SUITE_P(
    Cases, UntrackedCountTest,
    ::testing::Values(
        CountCase{"TwoLinesWithoutFinalNewline", [](const QString &p) { writeBytes(p, "a\nb"); }, 2, false},
        CountCase{"OneLine", [](const QString &p) { writeBytes(p, "a\n"); }, 1, false},
        CountCase{"Empty", [](const QString &p) { writeBytes(p, ""); }, 0, false},
        CountCase{"ZeroByteMeansBinary", [](const QString &p) { writeBytes(p, QByteArray("a\0b\n", 4)); }, std::nullopt,
                  false},
        CountCase{"LargerThanTheLimitIsNotRead", [](const QString &p) { writeBytes(p, QByteArray(6'000'000, 'x')); },
                  std::nullopt, true},
        CountCase{"ALinkToADeviceIsOneLine", [](const QString &p) { QFile::link("/dev/zero", p); }, 1, false},
        CountCase{"ALinkToAHugeFileIsOneLine",
                  [](const QString &p) {
                      // The link's target lies beside it and is over the size limit, so following
                      // the link would give the uncounted mark instead of 1.
                      writeBytes(p + ".big", QByteArray(6'000'000, 'x'));
                      QFile::link(p + ".big", p);
                  },
                  1, false},
        CountCase{"AFifoIsNeverOpened", [](const QString &p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); },
                  std::nullopt, false}),
    caseName);

TEST_P(UntrackedCountTest, CountsOnlyWhatCanBeReadSafely)
{
    const QString folder = at("files");
    QDir().mkpath(folder);
    // The entry must exist before untrackedChange looks at it, and it is made under the same name
    // and folder that are passed there.
    GetParam().make(folder + "/entry");
    const GitFileChange change = ChangesReview::untrackedChange("entry", folder);
    EXPECT_EQ(change.status, GitFileChange::Status::untracked);
    EXPECT_EQ(change.addedLines, GetParam().lines);
    EXPECT_EQ(change.isUncounted, GetParam().uncounted);
}

TEST_F(ChangesReviewTest, AnUntrackedLinkToADeviceIsListedAndDiffedWithoutReadingTheDevice)
{
    const QString repo = makeRepository();
    // Reading /dev/zero never reaches an end, so code that followed this link would not come back
    // with a count or a diff.
    QFile::link("/dev/zero", repo + "/zero");
    const ChangesReview::Snapshot snapshot = read(repo);
    const GitFileChange zero = named(snapshot.uncommitted, "zero");
    EXPECT_EQ(zero.addedLines, 1);
    const LineDiff diff = diffOf(zero, snapshot.headCommit, repo);
    ASSERT_EQ(diff.lines.size(), 1);
    // The single line of the diff is the link's target, which is how git stores a symbolic link.
    EXPECT_EQ(diff.lines.first().text, QStringLiteral("/dev/zero"));
}

TEST_F(ChangesReviewTest, OnlyTheFirstFiveHundredUntrackedFilesAreCounted)
{
    const QString repo = makeRepository();
    // The number is padded to three digits, giving u000.txt to u599.txt, so sorting by name is
    // also sorting by number.
    for (int i = 0; i < 600; ++i)
        writeBytes(repo + QStringLiteral("/u%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x\n");
    const ChangesReview::Snapshot snapshot = read(repo);
    // Files past the counting limit are still listed; only their counts are left out, which makes
    // 600 - 500 = 100 uncounted ones.
    ASSERT_EQ(snapshot.uncommitted.size(), 600);
    const auto uncounted = std::count_if(snapshot.uncommitted.cbegin(), snapshot.uncommitted.cend(),
                                         [](const GitFileChange &c) { return c.isUncounted; });
    EXPECT_EQ(uncounted, 100);
}

TEST_F(ChangesReviewTest, FileDiffsTakeNamesLiterallyFollowRenamesAndDropCarriageReturns)
{
    const QString repo = makeRepository();
    // Read as a pattern, a* would match ab as well. Both files are changed below, so a diff that
    // took the name as a pattern would bring in the lines of ab.
    write(repo + "/a*", "star\n");
    write(repo + "/ab", "plain\n");
    write(repo + "/before.txt", "1\n2\n3\n4\n5\n6\n");
    write(repo + "/dos.txt", "one\r\ntwo\r\n");
    commitAll(repo, "files");
    write(repo + "/a*", "star changed\n");
    write(repo + "/ab", "plain changed\n");
    git(repo, {"mv", "before.txt", "after.txt"});
    // Five of the six lines stay the same, so git still sees a rename with an edit rather than a
    // deletion and a new file.
    write(repo + "/after.txt", "1\n2\n3\n4\n5\nsix\n");
    write(repo + "/dos.txt", "one\r\nTWO\r\n");
    write(repo + "/new.txt", "fresh\n");
    const ChangesReview::Snapshot snapshot = read(repo);

    const LineDiff star = diffOf(named(snapshot.uncommitted, "a*"), snapshot.headCommit, repo);
    EXPECT_EQ(star.lines,
              (QList<LineDiff::Line>{{LineDiff::Kind::removed, "star"}, {LineDiff::Kind::added, "star changed"}}));

    const GitFileChange renamed = named(snapshot.uncommitted, "after.txt");
    // The old path has to be known before the diff is read; without it the file would look wholly
    // new.
    ASSERT_EQ(renamed.originalPath, QStringLiteral("before.txt"));
    const LineDiff rename = diffOf(renamed, snapshot.headCommit, repo);
    EXPECT_EQ(rename.removedCount, 1);
    EXPECT_EQ(rename.addedCount, 1);
    // Five kept lines, one removed and one added make 7. A diff that missed the rename would show
    // only six added lines.
    EXPECT_EQ(rename.lines.size(), 7);

    const LineDiff dos = diffOf(named(snapshot.uncommitted, "dos.txt"), snapshot.headCommit, repo);
    // The file has CRLF endings on both sides, but no line text keeps its carriage return.
    EXPECT_EQ(dos.lines,
              (QList<LineDiff::Line>{
                  {LineDiff::Kind::kept, "one"}, {LineDiff::Kind::removed, "two"}, {LineDiff::Kind::added, "TWO"}}));

    // Git answers 1 for an untracked file's diff; that is a success.
    const LineDiff fresh = diffOf(named(snapshot.uncommitted, "new.txt"), snapshot.headCommit, repo);
    EXPECT_EQ(fresh.lines, (QList<LineDiff::Line>{{LineDiff::Kind::added, "fresh"}}));
}

// A unified diff as git prints it and the lines expected from it, with the leading space, minus or
// plus turned into the kind.
struct ParseCase {
    const char *name;
    QString text;
    QList<LineDiff::Line> lines;
};

class UnifiedDiffTest : public ::testing::TestWithParam<ParseCase> {};

// The file header lines --- and +++ start with the same signs as changed lines, so only text after
// the first @@ may count. The second case also ends in "+b" without a newline, and that last line
// must not be lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnifiedDiffTest,
    ::testing::Values(ParseCase{"HeaderLinesNeverCount",
                                "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n",
                                {{LineDiff::Kind::removed, "a"}, {LineDiff::Kind::added, "b"}}},
                      ParseCase{
                          "NoNewlineRemarkAndLaterHunkHeadersSkipped",
                          "@@ -1,2 +1,2 @@\n x\n-a\n\\ No newline at end of file\n@@ -9 +9 @@\n+b",
                          {{LineDiff::Kind::kept, "x"}, {LineDiff::Kind::removed, "a"}, {LineDiff::Kind::added, "b"}}},
                      ParseCase{"BinaryHasNoLines", "diff --git a/i b/i\nBinary files a/i and b/i differ\n", {}},
                      ParseCase{"CarriageReturnDropped",
                                "@@ -1 +1 @@\n-a\r\n+b\r\n",
                                {{LineDiff::Kind::removed, "a"}, {LineDiff::Kind::added, "b"}}}),
    caseName);

TEST_P(UnifiedDiffTest, ParsesTheLinesAfterTheFirstHunkHeader)
{
    const LineDiff diff = ChangesReview::parseUnifiedDiff(GetParam().text);
    EXPECT_EQ(diff.lines, GetParam().lines);
    // The stored count must agree with the lines themselves, so a header counted by mistake would
    // show up here even if it were left out of the lines.
    EXPECT_EQ(diff.addedCount, std::count_if(diff.lines.cbegin(), diff.lines.cend(), [](const auto &l) {
                  return l.kind == LineDiff::Kind::added;
              }));
}

TEST_F(ChangesReviewTest, TheModelAppliesReadsOpensSmallChangesAndRereadsWhenTheFolderChanges)
{
    const QString repo = makeRepository();
    git(repo, {"checkout", "-q", "-b", "login"});
    write(repo + "/small.txt", "1\n2\n");
    // 1000 newline bytes make 1000 empty lines, enough for the file to stay closed, while the two
    // lines of small.txt let it open by itself.
    write(repo + "/big.txt", QByteArray(500 * 2, '\n'));
    commitAll(repo, "committed");

    ChangesReview review("Shop", repo);
    // Set before the first refresh; the short delay keeps the later wait for the automatic read
    // brief.
    review.refreshDelayMs = 50;
    review.refresh();
    ASSERT_TRUE(waitUntil([&] { return review.hasLoaded(); }));
    // Nothing uncommitted but changes since the base: the review opens on those.
    EXPECT_EQ(review.comparison(), ChangesReview::Comparison::sinceBase);
    EXPECT_EQ(pathsOf(review.shownChanges()), (QStringList{"big.txt", "small.txt"}));
    EXPECT_FALSE(review.fileState(named(review.shownChanges(), "big.txt"))->isExpanded());
    // The pointer is kept to check later that a reread leaves the same state object in place.
    ChangedFileState *small = review.fileState(named(review.shownChanges(), "small.txt"));
    EXPECT_TRUE(small->isExpanded());
    // Waits for the diff to be loaded, so that it can be read on the next lines.
    QCoro::waitFor(review.loadDiff(named(review.shownChanges(), "small.txt")));
    ASSERT_TRUE(small->diff());
    EXPECT_EQ(small->diff()->addedCount, 2);

    // A change in the folder is read again without asking; the user's comparison stays.
    const int generation = review.generation();
    write(repo + "/later.txt", "x\n");
    ASSERT_TRUE(waitUntil([&] { return review.snapshot().uncommitted.size() == 1; }));
    // The generation grows with a new read, which shows that the snapshot was replaced and not
    // just looked at again.
    EXPECT_GT(review.generation(), generation);
    EXPECT_EQ(review.comparison(), ChangesReview::Comparison::sinceBase);
    // The same object for an unchanged file means that its expansion and loaded diff survive the
    // reread.
    EXPECT_EQ(review.fileState(named(review.shownChanges(), "small.txt")), small);

    // Stopped, it no longer follows the folder.
    review.stop();
    EXPECT_FALSE(review.isWatching());
}

} // namespace
} // namespace bramblet::test
