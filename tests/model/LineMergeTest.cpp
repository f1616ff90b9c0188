// Line diff and three-way line merge: tables of texts, and the merge against git's on random edits.

#include "support/TestSupport.h"

#include "model/LineDiff.h"
#include "model/LineMerge.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

using DiffKind = LineDiff::Kind;

struct LineDiffCase {
    const char *name;
    QString oldText;
    QString newText;
    QList<LineDiff::Line> lines;
    int added;
    int removed;
};

class LineDiffTable : public testing::TestWithParam<LineDiffCase> {};

TEST_P(LineDiffTable, ListsRemovedBeforeAdded)
{
    const LineDiffCase &c = GetParam();
    const LineDiff diff = LineDiff::make(c.oldText, c.newText);
    EXPECT_EQ(diff.lines, c.lines);
    EXPECT_EQ(diff.addedCount, c.added);
    EXPECT_EQ(diff.removedCount, c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineDiffTable,
    testing::Values(
        LineDiffCase{"bothEmpty", "", "", {{DiffKind::kept, ""}}, 0, 0},
        LineDiffCase{"emptyAgainstLine", "", "a", {{DiffKind::removed, ""}, {DiffKind::added, "a"}}, 1, 1},
        LineDiffCase{"finalLineFeed",
                     "a\nb",
                     "a\nb\n",
                     {{DiffKind::kept, "a"}, {DiffKind::kept, "b"}, {DiffKind::added, ""}},
                     1,
                     0},
        LineDiffCase{"middleReplaced",
                     "a\nb\nc",
                     "a\nx\nc",
                     {{DiffKind::kept, "a"}, {DiffKind::removed, "b"}, {DiffKind::added, "x"}, {DiffKind::kept, "c"}},
                     1,
                     1},
        LineDiffCase{"insertedFirst", "a", "b\na", {{DiffKind::added, "b"}, {DiffKind::kept, "a"}}, 1, 0},
        LineDiffCase{"lastRemoved", "a\nb", "a", {{DiffKind::kept, "a"}, {DiffKind::removed, "b"}}, 0, 1},
        // Windows line endings still give one entry per line.
        LineDiffCase{
            "crlfByLine",
            "a\r\nb\r\n",
            "a\r\nc\r\n",
            {{DiffKind::kept, "a\r"}, {DiffKind::removed, "b\r"}, {DiffKind::added, "c\r"}, {DiffKind::kept, ""}},
            1,
            1}),
    test::caseName);

struct LineMergeCase {
    const char *name;
    QString base;
    QString mine;
    QString theirs;
    std::optional<QString> merged;
};

class LineMergeTable : public testing::TestWithParam<LineMergeCase> {};

TEST_P(LineMergeTable, TakesSeparatedChangesAndRefusesTouchingOnes)
{
    const LineMergeCase &c = GetParam();
    EXPECT_EQ(LineMerge::merge(c.base, c.mine, c.theirs), c.merged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineMergeTable,
    testing::Values(
        LineMergeCase{"firstAndLast", "a\nb\nc\nd\ne", "A\nb\nc\nd\ne", "a\nb\nc\nd\nE", QString("A\nb\nc\nd\nE")},
        LineMergeCase{"adjacentLines", "a\nb\nc\nd\ne", "a\nB\nc\nd\ne", "a\nb\nC\nd\ne", std::nullopt},
        LineMergeCase{"oneLineBetween", "a\nb\nc\nd\ne", "a\nB\nc\nd\ne", "a\nb\nc\nD\ne", QString("a\nB\nc\nD\ne")},
        LineMergeCase{"sameChangeOnce", "a\nb\nc", "a\nX\nc", "a\nX\nc", QString("a\nX\nc")},
        LineMergeCase{"sameLineDiffers", "a\nb\nc", "a\nX\nc", "a\nY\nc", std::nullopt},
        LineMergeCase{"bothAppendDifferent", "a\nb", "a\nb\nm", "a\nb\nt", std::nullopt},
        LineMergeCase{"oneAppends", "a\nb\nc", "a\nb\nc\nm", "A\nb\nc", QString("A\nb\nc\nm")},
        LineMergeCase{"mineUnchanged", "a\nb", "a\nb", "x\ny\nz", QString("x\ny\nz")},
        LineMergeCase{"theirsUnchanged", "a\nb", "q", "a\nb", QString("q")},
        LineMergeCase{"finalLineFeedRemoved", "a\nb\nc\nd\n", "A\nb\nc\nd\n", "a\nb\nc\nd", QString("A\nb\nc\nd")},
        LineMergeCase{"carriageReturnsKept", "a\r\nb\r\nc\r\nd\r\n", "A\r\nb\r\nc\r\nd\r\n", "a\r\nb\r\nc\r\nD\r\n",
                      QString("A\r\nb\r\nc\r\nD\r\n")}),
    test::caseName);

TEST(LineMergeParts, CutsAtEveryLineFeedAndListsHunksInBaseOrder)
{
    EXPECT_EQ(LineMerge::lines("a\r\nb\n"), (QStringList{"a\r", "b", ""}));
    EXPECT_EQ(LineMerge::lines(""), QStringList{""});
    const QList<LineMerge::Hunk> hunks = LineMerge::hunks({"a", "b", "c", "d"}, {"x", "a", "c", "D", "e"});
    const QList<LineMerge::Hunk> expected{{0, 0, {"x"}}, {1, 2, {}}, {3, 4, {"D", "e"}}};
    EXPECT_EQ(hunks, expected);
}

// Random edits of separated regions merge cleanly and give what git's own three-way merge gives.
TEST(LineMergeAgainstGit, SeparatedRandomEditsMatchGitMergeFile)
{
    test::TempDir dir;
    QRandomGenerator random(4242);
    for (int round = 0; round < 40; ++round) {
        QStringList base;
        const int count = 30 + int(random.bounded(40));
        for (int i = 0; i < count; ++i)
            base.append(QStringLiteral("line %1 %2").arg(i).arg(random.bounded(1000)));
        // Regions of four lines alternate between the sides, with a kept line between any two.
        QStringList mine = base;
        QStringList theirs = base;
        for (int start = count - 5; start >= 0; start -= 5) {
            QStringList &side = (start / 5) % 2 == 0 ? mine : theirs;
            switch (random.bounded(4)) {
            case 0:
                side[start] = QStringLiteral("changed %1").arg(round);
                break;
            case 1:
                side.insert(start + 1, QStringLiteral("inserted %1").arg(start));
                break;
            case 2:
                side.removeAt(start + 1);
                break;
            default:
                break;
            }
        }
        const QString baseText = base.join(u'\n') + u'\n';
        const QString mineText = mine.join(u'\n') + u'\n';
        const QString theirText = theirs.join(u'\n') + u'\n';
        dir.write("base", baseText.toUtf8());
        dir.write("mine", mineText.toUtf8());
        dir.write("theirs", theirText.toUtf8());
        const test::ProgramResult git = test::runProgram(
            "git", {"merge-file", "-p", dir.filePath("mine"), dir.filePath("base"), dir.filePath("theirs")});
        ASSERT_EQ(git.exitCode, 0) << git.err.toStdString();
        const std::optional<QString> merged = LineMerge::merge(baseText, mineText, theirText);
        ASSERT_TRUE(merged.has_value()) << round;
        EXPECT_EQ(*merged, QString::fromUtf8(git.out)) << round;
    }
}

} // namespace
