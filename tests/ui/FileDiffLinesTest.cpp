// The diff rows: which unchanged lines fold and which stay as context, a single hidden line shown
// rather than folded, opened folds by their first line, and the drawn rows (marks, tints, the fold's
// label) with a click on a fold opening it.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/FileDiffLines.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A diff of `count` lines, all kept but those at `changed` (added).
LineDiff diffWithChanges(int count, const std::vector<int> &changed)
{
    LineDiff diff;
    for (int i = 0; i < count; ++i)
        diff.lines.append({LineDiff::Kind::kept, QStringLiteral("line %1").arg(i)});
    // Each index must be below count, as it addresses a line added by the loop above.
    for (int i : changed)
        diff.lines[i].kind = LineDiff::Kind::added;
    return diff;
}

// Rows written as "a-b" for a fold of lines a..b-1 and "n" for a line.
QString diffRowsText(const std::vector<FileDiffLines::Row> &rows)
{
    QStringList parts;
    for (const FileDiffLines::Row &row : rows)
        parts.append(row.kind == FileDiffLines::Row::Kind::fold ? QStringLiteral("%1-%2").arg(row.start).arg(row.end)
                                                                : QString::number(row.start));
    return parts.join(u' ');
}

struct DiffRowsCase {
    const char *name;
    int count;
    std::vector<int> changed;
    // First lines of the folds the user has opened; a number that starts no fold has no effect.
    std::vector<int> opened;
    const char *rows;
};

class DiffRowsTest : public testing::TestWithParam<DiffRowsCase> {};

TEST_P(DiffRowsTest, FoldsUnchangedRunsOutsideTheContext)
{
    const DiffRowsCase &c = GetParam();
    const QSet<int> opened(c.opened.begin(), c.opened.end());
    // Converted to std::string so that the comparison is by content and a failure prints both row
    // lists.
    EXPECT_EQ(diffRowsText(FileDiffLines::rows(diffWithChanges(c.count, c.changed), opened)).toStdString(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    FileDiffLines, DiffRowsTest,
    testing::Values(DiffRowsCase{"empty", 0, {}, {}, ""},
                    DiffRowsCase{"oneChangeInTheMiddle", 20, {10}, {}, "0-7 7 8 9 10 11 12 13 14-20"},
                    DiffRowsCase{"singleHiddenLineShown", 20, {2, 10}, {}, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14-20"},
                    DiffRowsCase{"changesEightApart", 20, {3, 11}, {}, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15-20"},
                    DiffRowsCase{"openedFoldShowsItsLines", 20, {10}, {14}, "0-7 7 8 9 10 11 12 13 14 15 16 17 18 19"},
                    DiffRowsCase{"openedIndexThatStartsNoFold", 20, {10}, {3}, "0-7 7 8 9 10 11 12 13 14-20"},
                    DiffRowsCase{"changeAtTheStart", 10, {0}, {}, "0 1 2 3 4-10"},
                    DiffRowsCase{"changeAtTheEnd", 10, {9}, {}, "0-6 6 7 8 9"},
                    DiffRowsCase{"oneKeptLine", 1, {}, {}, "0"}, DiffRowsCase{"fiveKeptLines", 5, {}, {}, "0-5"}),
    caseName);

TEST(FileDiffLines, RowIdentitiesNeverClash)
{
    const std::vector<FileDiffLines::Row> folded = FileDiffLines::rows(diffWithChanges(20, {10}), {});
    EXPECT_EQ(folded.back().identity(), -15);
    const std::vector<FileDiffLines::Row> opened = FileDiffLines::rows(diffWithChanges(20, {10}), {14});
    QList<int> identities;
    for (const FileDiffLines::Row &row : opened)
        identities.append(row.identity());
    EXPECT_FALSE(identities.contains(-15));
    // Once opened, the fold's identity is gone and its lines, 14 to 19, appear under their own
    // numbers.
    EXPECT_TRUE(identities.contains(14) && identities.contains(19));
}

// Holds the theme the view is built from. The rig is declared before the view in each test, so the
// theme outlives it and can be recoloured while the view is up.
struct DiffLinesRig {
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
};

TEST(FileDiffLines, DrawsMarksTintsAndFoldsAndOpensAFoldWhenClicked)
{
    DiffLinesRig rig;
    LineDiff diff = diffWithChanges(20, {10});
    diff.lines[10].text.clear(); // an empty added line keeps its height and its tint
    // Goes in right after the added line, so the rows are the fold, 7, 8, 9, the added line and
    // this one: row indexes 4 and 5 in the checks below.
    diff.lines.insert(11, {LineDiff::Kind::removed, QStringLiteral("gone")});
    FileDiffView view(rig.theme);
    view.resize(420, 400);
    view.setDiff(diff);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    FileDiffLines *lines = view.lines();
    const std::vector<FileDiffLines::Row> rows = lines->currentRows();
    ASSERT_EQ(rows.front().kind, FileDiffLines::Row::Kind::fold);
    // end is exclusive, so the fold 0-7 hides 7 - 0 = 7 lines.
    EXPECT_EQ(FileDiffLines::foldText(rows.front().end - rows.front().start), "7 unchanged lines");

    const QImage image = lines->grab().toImage();
    // The added row (the fifth row: the fold, then lines 7, 8 and 9) is tinted green all along.
    const QRect added = lines->rowRect(4);
    ASSERT_EQ(added.height(), lines->lineHeight());
    // Sampled near the right edge, away from the start of the text, so that the pixel shows the
    // row's ground.
    const QColor addedGround = image.pixelColor(added.right() - 4, added.center().y());
    const QColor keptGround = image.pixelColor(lines->rowRect(1).right() - 4, lines->rowRect(1).center().y());
    // The tint is measured against a kept row in the same image, not against a fixed colour, and
    // must differ by more than 8 to count.
    EXPECT_GT(addedGround.green(), keptGround.green() + 8);
    const QRect removed = lines->rowRect(5);
    const QColor removedGround = image.pixelColor(removed.right() - 4, removed.center().y());
    EXPECT_GT(removedGround.red(), keptGround.red() + 8);

    // A click on the first fold opens lines 0..6 in its place.
    const QRect fold = lines->rowRect(0);
    QTest::mouseClick(lines, Qt::LeftButton, {}, fold.center());
    // An opened fold is remembered by its first line, the same key that rows() takes in its set of
    // opened folds.
    EXPECT_TRUE(lines->openedFolds().contains(0));
    EXPECT_EQ(lines->currentRows().front().kind, FileDiffLines::Row::Kind::line);
    EXPECT_EQ(lines->currentRows().front().start, 0);
    // QRect::bottom() is the last pixel row inside, hence the + 1. The widget must have grown with
    // the opened lines, or the last rows would be cut off.
    EXPECT_EQ(lines->height(), lines->rowRect(int(lines->currentRows().size()) - 1).bottom() + 1);
    saveSnapshot(&view, QStringLiteral("FileDiffLines-graphite"));
    // The view stays up while its theme changes, so the second snapshot shows the opened fold in
    // the paper colours.
    rig.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    saveSnapshot(&view, QStringLiteral("FileDiffLines-paper"));
}

TEST(FileDiffLines, SelectedLinesAreCopiedAsText)
{
    DiffLinesRig rig;
    FileDiffView view(rig.theme);
    view.resize(420, 300);
    // With four lines and a change at 1, every line is within three of the change. Nothing folds,
    // so row numbers and line numbers are the same.
    view.setDiff(diffWithChanges(4, {1}));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    FileDiffLines *lines = view.lines();
    const QRect first = lines->rowRect(0);
    const QRect third = lines->rowRect(2);
    // The drag runs from just inside the left of the first row to just inside the right of the
    // third, so all three lines are taken whole.
    QTest::mousePress(lines, Qt::LeftButton, {}, QPoint(first.left() + 2, first.center().y()));
    QTest::mouseMove(lines, QPoint(third.right() - 2, third.center().y()));
    QTest::mouseRelease(lines, Qt::LeftButton, {}, QPoint(third.right() - 2, third.center().y()));
    EXPECT_EQ(lines->selectedText(), "line 0\nline 1\nline 2");
    QTest::keyClick(lines, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "line 0\nline 1\nline 2");
}

} // namespace
