// The line ring under buffers.
#include "terminal/core/CircularBufferLineList.h"

#include "CircularList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Gossamvex;

namespace {

using LinePtr = CircularBufferLineList::LinePtr;

// A three-cell line whose first cell carries its name, which is all that order reads back.
LinePtr named(char c)
{
    auto line = std::make_shared<BufferLine>(3);
    line->setCell(0, CharData(Attribute::plain, c, 1));
    return line;
}

// Spells the ring from oldest to newest, with "." for a line that has no name. Reading through
// operator[] fills empty slots, so calling this can itself raise Fixture::made.
std::string order(CircularBufferLineList &ring)
{
    std::string out;
    for (int i = 0; i < ring.count(); i++)
        out += ring[i][0].code ? char(ring[i][0].code) : '.';
    return out;
}

// A ring with its callbacks wired to counters. The lambdas capture this, so a Fixture must stay at
// the address where it was built; a copied or moved one would still report to the first.
struct Fixture {
    explicit Fixture(int max)
        : ring(max)
    {
        ring.makeEmpty = [this](int) {
            made++;
            return std::make_shared<BufferLine>(3);
        };
        // Adding the bool counts only the pushes whose line had images, while the recycle reports
        // are kept one by one, in order.
        ring.onLinePushed = [this](bool images) { pushedWithImages += images; };
        ring.onLineRecycled = [this](bool images) { recycledReports.push_back(images); };
    }
    void fill(const std::string &names)
    {
        for (char c : names)
            ring.push(named(c));
    }
    CircularBufferLineList ring;
    int made = 0;
    int pushedWithImages = 0;
    std::vector<bool> recycledReports;
};

struct NoImage : TerminalImage {
    int pixelWidth() const override { return 1; }
    int pixelHeight() const override { return 1; }
    int col() const override { return 0; }
    void setCol(int) override {}
};

// D pushes out A, then E pushes out B. Of the five pushes only the last line has an image, so the
// count is 1.
TEST(CircularBufferLineList, PushDropsOldestWhenFull)
{
    Fixture f(3);
    f.fill("ABCD");
    EXPECT_EQ(order(f.ring), "BCD");
    EXPECT_EQ(f.ring.count(), 3);
    auto withImage = named('E');
    withImage->attachImage(std::make_shared<NoImage>());
    f.ring.push(withImage);
    EXPECT_EQ(f.pushedWithImages, 1);
    EXPECT_EQ(order(f.ring), "CDE");
}

// Recycling takes the oldest line from the front, wipes it and puts it at the end, so the count
// stays at 3. The report tells whether the line had images before the wipe: true for A, false for
// B.
TEST(CircularBufferLineList, RecycleReusesTheOldestLine)
{
    Fixture f(3);
    f.fill("ABC");
    BufferLine *a = &f.ring[0];
    a->attachImage(std::make_shared<NoImage>());
    f.ring.recycle();
    EXPECT_EQ(order(f.ring), "BC.");
    EXPECT_EQ(&f.ring[2], a) << "same object, no allocation";
    EXPECT_FALSE(a->images);
    EXPECT_EQ(f.recycledReports, std::vector<bool>{true});
    f.ring.recycle();
    EXPECT_EQ(f.recycledReports, (std::vector<bool>{true, false}));
}

// Raising the count creates no lines; the first read of a slot does. Index 0 is never read, so
// made stays at 1 and not 2.
TEST(CircularBufferLineList, EmptySlotsAreMadeOnceOnRead)
{
    Fixture f(4);
    f.ring.setCount(2);
    BufferLine *first = &f.ring[1];
    EXPECT_EQ(f.made, 1);
    EXPECT_EQ(&f.ring[1], first);
    EXPECT_EQ(f.made, 1);
}

TEST(CircularBufferLineList, ShiftElements)
{
    Fixture f(8);
    f.fill("ABCDEF");
    testing::internal::CaptureStdout();
    // Bad arguments print a message, return false and leave the ring as it was. A move onto index
    // 0 is refused too: 2 - 2 is 0, and the target must be above 0.
    EXPECT_FALSE(f.ring.shiftElements(2, 3, -2));
    EXPECT_FALSE(f.ring.shiftElements(-1, 1, 1));
    EXPECT_FALSE(f.ring.shiftElements(1, -1, 1));
    EXPECT_FALSE(f.ring.shiftElements(6, 1, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Assertion at start=2 count=3 offset=-2: start+offset <= 0\n"
              "Assertion at start=-1 count=1 offset=1: start < 0\n"
              "Assertion at start=1 count=-1 offset=1: count < 0\n"
              "Assertion at start=6 count=1 offset=1: start >= self.count\n");
    EXPECT_EQ(order(f.ring), "ABCDEF");
    // D, E and F go from 3..5 to 1..3. The count does not shrink, so the old E and F stay visible
    // at 4 and 5.
    EXPECT_TRUE(f.ring.shiftElements(3, 3, -2));
    EXPECT_EQ(order(f.ring), "ADEFEF");
}

TEST(CircularBufferLineList, ShiftPastCapacityDropsOldest)
{
    Fixture f(5);
    f.fill("ABCDE");
    // D and E land at 5 and 6, which would make ABCDEDE, seven lines. With room for five, A and B
    // leave at the front.
    EXPECT_TRUE(f.ring.shiftElements(3, 2, 2));
    EXPECT_EQ(f.ring.count(), 5);
    EXPECT_EQ(order(f.ring), "CDEDE");
}

// Trimming moves the start forward; changing the capacity lays the lines out again from slot 0, so
// startIndex returns to 0.
TEST(CircularBufferLineList, TrimStartThenShrink)
{
    Fixture f(5);
    f.fill("ABCDE");
    f.ring.trimStart(2);
    f.ring.setMaxLength(3);
    EXPECT_EQ(f.ring.startIndex, 0);
    EXPECT_EQ(f.ring.count(), 3);
    EXPECT_EQ(order(f.ring), "CDE");
}

// After five pushes into three slots the oldest line is no longer in slot 0, so growing has to
// unroll the ring. Four more lines then make seven for six places, and C drops out.
TEST(CircularBufferLineList, GrowKeepsOrder)
{
    Fixture f(3);
    f.fill("ABCDE");
    f.ring.setMaxLength(6);
    EXPECT_EQ(order(f.ring), "CDE");
    f.fill("FGHI");
    EXPECT_EQ(order(f.ring), "DEFGHI");
}

TEST(CircularBufferLineList, Splice)
{
    Fixture f(5);
    f.fill("ABC");
    std::vector<int> changed;
    auto record = [&](int i) { changed.push_back(i); };
    f.ring.splice(1, 1, {named('X')}, record);
    EXPECT_EQ(order(f.ring), "AXC");
    // The reported indices fit C closing the gap at 1, C moving up to 2 to make room, and X
    // landing at 1. An index can therefore be reported more than once.
    EXPECT_EQ(changed, (std::vector<int>{1, 2, 1}));

    Fixture g(5);
    g.fill("ABC");
    changed.clear();
    g.ring.splice(0, 1, {}, record);
    EXPECT_EQ(order(g.ring), "BC");
    EXPECT_EQ(changed, (std::vector<int>{0, 1}));

    Fixture h(4);
    h.fill("ABCD");
    // The full result would be AXYBCD. Two lines too many means that A and even the newly inserted
    // X are dropped.
    h.ring.splice(1, 0, {named('X'), named('Y')});
    EXPECT_EQ(order(h.ring), "YBCD") << "the oldest lines leave a full ring, the rest keep their order";
}

TEST(CircularBufferLineList, PopAndHugeCapacity)
{
    // CircularList allocates its slots in the constructor; this ring must not, or such a capacity
    // could not be used.
    Fixture f(INT32_MAX);
    f.fill("ABC");
    EXPECT_EQ(f.ring.pop()->cell(0).code, 'C');
    EXPECT_EQ(order(f.ring), "AB");
    EXPECT_LT(f.ring.array.size(), 100u) << "slot storage grows with use";
}

// A frozen copy borrows the lender's lines; whatever the lender does next, the copy reads the lines as they
// were when borrowed, and the lender reads its own lines as they are.
struct LenderCase {
    const char *name;
    // Used for both the lender and the copy.
    int capacity;
    std::string lender; // lines of the lender when the copy is made
    // Runs on the lender while the copy still borrows from it.
    std::function<void(Fixture &)> change;
    std::string lenderAfter;
};

class BorrowedLines : public ::testing::TestWithParam<LenderCase> {};

// setCell sees just the line and not the ring, so a lent line must already be separated from the
// copy's when operator[] hands it out.
void rename(BufferLine &line, char c)
{
    line.setCell(0, CharData(Attribute::plain, c, 1));
}

// The copy is compared before the change, after it, and again once it has settled and the lender
// has moved on.
TEST_P(BorrowedLines, TheCopyKeepsWhatItBorrowed)
{
    const auto &c = GetParam();
    Fixture lender(c.capacity);
    lender.fill(c.lender);
    auto copy = std::make_unique<Fixture>(c.capacity);
    copy->ring.borrowFrom(lender.ring);
    const std::string frozen = c.lender;
    EXPECT_EQ(order(copy->ring), frozen);
    c.change(lender);
    EXPECT_EQ(order(lender.ring), c.lenderAfter);
    EXPECT_EQ(order(copy->ring), frozen);
    // Settling, then more changes: the copy stands alone.
    copy->ring.settleBorrowed();
    // On a full ring this push also drops the oldest line. Neither that nor the write in place
    // below may reach the settled copy.
    lender.ring.push(named('z'));
    rename(lender.ring[0], 'q');
    EXPECT_EQ(order(copy->ring), frozen);
    EXPECT_EQ(copy->ring.count(), int(frozen.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Lender, BorrowedLines,
    ::testing::Values(
        LenderCase{"pushWithRoom", 8, "ABCD", [](Fixture &f) { f.fill("EF"); }, "ABCDEF"},
        LenderCase{"pushOnAFullRing", 4, "ABCD", [](Fixture &f) { f.fill("EFG"); }, "DEFG"},
        LenderCase{"recycleReusesLentLines", 4, "ABCD",
                   [](Fixture &f) {
                       // Five rounds on four lines: each lent line is recycled once and then one
                       // that is already the lender's own, so E is pushed out again and FGHI
                       // remains.
                       for (char c : std::string("EFGHI")) {
                           f.ring.recycle();
                           rename(f.ring[3], c);
                       }
                   },
                   "FGHI"},
        LenderCase{"releaseThenRecycle", 4, "ABCD",
                   [](Fixture &f) {
                       // The x shows in neither ring: the recycle takes that line off the front,
                       // and the line now at index 3 is named E.
                       f.ring.releaseFront();
                       rename(f.ring[0], 'x');
                       f.ring.recycle();
                       rename(f.ring[3], 'E');
                   },
                   "BCDE"},
        LenderCase{"trimStart", 8, "ABCDEF", [](Fixture &f) { f.ring.trimStart(3); }, "DEF"},
        LenderCase{"trimPastTheLentLines", 8, "ABCDEF", [](Fixture &f) { f.ring.trimStart(5); }, "F"},
        LenderCase{"writeOfALentLine", 8, "ABCD", [](Fixture &f) { rename(f.ring[1], 'x'); }, "AxCD"},
        LenderCase{"writeOfALentLineTwice", 8, "ABCD",
                   [](Fixture &f) {
                       // The second write to index 1 meets a line the first write already
                       // separated, while index 3 is still lent.
                       rename(f.ring[1], 'x');
                       rename(f.ring[1], 'y');
                       rename(f.ring[3], 'z');
                   },
                   "AyCz"},
        LenderCase{"writeAfterSettling", 8, "ABCD",
                   [](Fixture &f) {
                       // Once the borrower is settled from the lender's side, the line no longer
                       // counts as lent, though the copy still exists and must keep B.
                       ASSERT_TRUE(f.ring.isLent(1));
                       f.ring.settleBorrower();
                       EXPECT_FALSE(f.ring.isLent(1));
                       rename(f.ring[1], 'x');
                   },
                   "AxCD"},
        LenderCase{"setLineOverALentLine", 8, "ABCD", [](Fixture &f) { f.ring.setLine(named('x'), 0); }, "xBCD"},
        LenderCase{"spliceInsideTheLentLines", 8, "ABCD", [](Fixture &f) { f.ring.splice(1, 1, {}); }, "ACD"},
        LenderCase{"spliceAfterTheLentLines", 8, "ABCD", [](Fixture &f) { f.ring.splice(3, 0, {named('x')}); },
                   "ABCxD"},
        LenderCase{"spliceOverflowing", 4, "ABCD", [](Fixture &f) { f.ring.splice(3, 0, {named('x')}); }, "BCxD"},
        LenderCase{"shiftOverLentLines", 8, "ABCDEF", [](Fixture &f) { f.ring.shiftElements(2, 2, -1); }, "ACDDEF"},
        LenderCase{"shiftThenWriteTheMovedLines", 8, "ABCDEF",
                   [](Fixture &f) {
                       // The shift makes index 2 and 3 refer to one and the same line, D. Writing
                       // y through index 2 therefore shows at 3 as well, giving AxyyEF, while the
                       // copy keeps C and D.
                       f.ring.shiftElements(2, 2, -1);
                       rename(f.ring[1], 'x');
                       rename(f.ring[2], 'y');
                   },
                   "AxyyEF"},
        LenderCase{"popIntoLentLines", 8, "ABC", [](Fixture &f) { f.ring.pop(); }, "AB"},
        LenderCase{"popThenGrowAndWrite", 8, "ABC",
                   [](Fixture &f) {
                       // Popping and growing again brings slot 2 back into use. The write there
                       // must not change the C that the copy still reads.
                       f.ring.pop();
                       f.ring.setCount(3);
                       rename(f.ring[2], 'x');
                   },
                   "ABx"},
        LenderCase{"shrinkCount", 8, "ABCD", [](Fixture &f) { f.ring.setCount(1); }, "A"},
        LenderCase{"shrinkCapacity", 8, "ABCD",
                   [](Fixture &f) {
                       f.ring.trimStart(2);
                       f.ring.setMaxLength(2);
                   },
                   "CD"}),
    [](const testing::TestParamInfo<LenderCase> &info) { return std::string(info.param.name); });

// The copy is not settled before the lender is destroyed, so it must keep the lines alive itself,
// including the D that the lender had overwritten with x.
TEST(BorrowedLines, ALenderThatGoesLeavesTheCopyItsLines)
{
    auto lender = std::make_unique<Fixture>(8);
    lender->fill("ABCD");
    Fixture copy(8);
    copy.ring.borrowFrom(lender->ring);
    rename(lender->ring[3], 'x');
    lender.reset();
    EXPECT_EQ(order(copy.ring), "ABCD");
}

TEST(BorrowedLines, ACopyThatGoesReturnsTheLinesToTheLender)
{
    Fixture lender(4);
    lender.fill("ABCD");
    {
        Fixture copy(4);
        copy.ring.borrowFrom(lender.ring);
    }
    EXPECT_FALSE(lender.ring.isLent(0));
    BufferLine *oldest = &lender.ring[0];
    lender.ring.recycle();
    EXPECT_EQ(&lender.ring[3], oldest) << "with no borrower the oldest line is reused in place again";
}

// Without a borrower a recycled line loses its images. Here the line goes to the copy instead, yet
// the lender must still report that images left its ring.
TEST(BorrowedLines, RecycleReportsTheImagesOfAHandedOverLine)
{
    Fixture lender(3);
    lender.fill("ABC");
    lender.ring[0].attachImage(std::make_shared<NoImage>());
    Fixture copy(3);
    copy.ring.borrowFrom(lender.ring);
    lender.ring.recycle();
    EXPECT_EQ(lender.recycledReports, std::vector<bool>{true});
    EXPECT_TRUE(copy.ring[0].images) << "the copy keeps the line with its image";
}

// The value 4 overwrites slot 0 and the start moves to slot 1. pop copies the 4 out and leaves the
// slot filled, so raising the count makes index 2 read slot (1 + 2) % 3 = 0 again, without calling
// makeEmpty.
TEST(CircularList, GenericRing)
{
    CircularList<int> ring(3);
    ring.makeEmpty = [](int slot) { return 100 + slot; };
    for (int i = 1; i <= 4; i++)
        ring.push(i);
    EXPECT_EQ(ring.count(), 3);
    EXPECT_EQ(ring[0], 2);
    EXPECT_EQ(ring.pop(), 4);
    ring.setCount(3);
    EXPECT_EQ(ring[2], 4) << "raising count shows the old line again";
}

} // namespace
