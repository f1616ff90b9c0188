// Screen buffer: construction, tab stops, character insertion, history size and images.
#include "BufferTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace Gossamvex;
using namespace bufferTest;

namespace {

// Exercises the screen buffer itself: its capacity, tab stops, character placement, history limit
// and image count. Some tests construct Buffer directly and look at it before it has rows; the
// others use makeBuffer and print, which feeds text through the buffer's wrapping, insert and
// margin rules. Line indexes run over scroll-back and screen together, so yBase is the index of
// the top screen row. Capacity is rows plus history, and once it is reached the oldest line makes
// way for the next.
struct FakeImage : TerminalImage {
    int pixelWidth() const override { return 1; }
    int pixelHeight() const override { return 1; }
    int col() const override { return 0; }
    void setCol(int) override {}
};

TEST(Buffer, NewNormalBuffer)
{
    // Columns, rows, tab width and history. Capacity is 24 + 500 = 524, but no line exists until
    // fillViewportRows is called.
    Buffer b(80, 24, 8, 500);
    EXPECT_EQ(b.lines().count(), 0);
    EXPECT_EQ(b.lines().maxLength(), 524);
    EXPECT_EQ(b.scrollBottom(), 23);
    EXPECT_TRUE(b.hasScrollback);
    EXPECT_TRUE(b.isReflowEnabled());
    ASSERT_EQ(b.tabStops.size(), 80u);
    for (int c = 0; c < 80; c++)
        EXPECT_EQ(b.tabStops[size_t(c)], c % 8 == 0) << c;
    EXPECT_EQ(b.curAttr, Attribute::empty);
    EXPECT_EQ(b.savedAttr, Attribute::plain);
    b.fillViewportRows();
    EXPECT_EQ(b.lines().count(), 24);
    EXPECT_EQ(b.lines()[23].dataSize(), 80);
    // A marker: if the second fill replaced the rows, this letter would be gone.
    b.lines()[0].setCell(0, CharData(Attribute::plain, 'x', 1));
    b.fillViewportRows(); // already filled: nothing happens
    EXPECT_EQ(b.lines()[0][0].code, 'x');
    EXPECT_EQ(b.lines().count(), 24);
}

TEST(Buffer, WithoutScrollbackAndCapacities)
{
    Buffer alt(80, 24, 8, std::nullopt);
    EXPECT_FALSE(alt.hasScrollback);
    EXPECT_EQ(alt.lines().maxLength(), 24);
    // Adding 24 rows to the largest int would overflow, so the length has to stop at INT32_MAX.
    Buffer huge(80, 24, 8, INT32_MAX);
    EXPECT_EQ(huge.getCorrectBufferLength(24), INT32_MAX);
    huge.fillViewportRows();
    EXPECT_EQ(huge.lines().count(), 24);
}

TEST(Buffer, AccessorsIgnoreNegativeValues)
{
    Buffer b(10, 5, 8, 0);
    b.setX(3);
    b.setX(-1);
    b.setY(2);
    b.setY(-4);
    b.setScrollTop(-1);
    b.setScrollBottom(-1);
    EXPECT_EQ(b.x(), 3);
    EXPECT_EQ(b.y(), 2);
    EXPECT_EQ(b.scrollTop(), 0);
    EXPECT_EQ(b.scrollBottom(), 4);
    // The margin setter does not filter negative values as the four setters above do, so its
    // callers must expect them back.
    b.setMarginLeft(-3); // stored as given
    EXPECT_EQ(b.marginLeft(), -3);
}

TEST(Buffer, TabStops)
{
    Buffer b(80, 24, 8, 0);
    b.setMarginRight(79);
    // The search starts after the given column, so 8 leads to 16. From 77 the next multiple of 8
    // is 80, beyond the row, and the answer is the last column, 79. A negative start finds the
    // stop at column 0.
    struct {
        int from;
        int next;
    } nexts[] = {{77, 79}, {79, 79}, {85, 79}, {0, 8}, {8, 16}, {-5, 0}};
    for (auto c : nexts)
        EXPECT_EQ(b.nextTabStop(false, c.from), c.next) << c.from;
    b.setMarginRight(20);
    // With true the right margin caps the result: from 17 the next stop would be 24, and 20 comes
    // back.
    EXPECT_EQ(b.nextTabStop(true, 17), 20);
    EXPECT_EQ(b.nextTabStop(true, 30), 20) << "past the margin goes back to it";
    // With no column passed, the search starts at the cursor: 12 leads to 16 going forward and to
    // 8 going back.
    b.setX(12);
    EXPECT_EQ(b.nextTabStop(true), 16);
    // The stop must lie before the given column, so 8 gives 0. Column 0 and negative columns come
    // back unchanged, and 200 finds 72, the last stop on 80 columns.
    struct {
        int from;
        int previous;
    } previous[] = {{10, 8}, {8, 0}, {0, 0}, {-3, -3}, {200, 72}};
    for (auto c : previous)
        EXPECT_EQ(b.previousTabStop(c.from), c.previous) << c.from;
    EXPECT_EQ(b.previousTabStop(), 8) << "from the cursor";
}

TEST(Buffer, TabStopsContinueAfterGrowing)
{
    auto b = makeBuffer(20, 3, 0);
    b->tabStops[3] = true; // a stop the program set
    // Growing adds columns without stops; they need the setupTabStops call that follows.
    b->resize(40, 3);
    EXPECT_EQ(b->tabStops.size(), 40u);
    EXPECT_FALSE(b->tabStops[24]);
    // Sets stops from column 20 on, still at multiples of 8, so 24 and 32 become stops and 20 does
    // not. The stop at column 3 is left alone.
    b->setupTabStops(20, 8);
    for (int c : {0, 3, 8, 16, 24, 32})
        EXPECT_TRUE(b->tabStops[size_t(c)]) << c;
    EXPECT_FALSE(b->tabStops[20]);
    b->resize(12, 3);
    EXPECT_EQ(b->tabStops.size(), 12u);
}

TEST(Buffer, WrapAtTheRightEdge)
{
    auto b = makeBuffer(10, 3, 10);
    print(*b, "0123456789");
    // The cursor rests one past the last column, and the wrap happens only when another character
    // arrives.
    EXPECT_EQ(b->x(), 10) << "pending wrap";
    EXPECT_EQ(b->lastBufferStorage, (Buffer::LastBufferStorage{0, 9, 10, 3}));
    print(*b, "a");
    EXPECT_EQ(b->y(), 1);
    EXPECT_EQ(b->x(), 1);
    EXPECT_TRUE(b->lines()[1].isWrapped);
    EXPECT_EQ(lineText(*b, 1), "a");

    auto noWrap = makeBuffer(10, 3, 10);
    noWrap->wraparound = false;
    // With wrapping off, 9, a and b are each written to column 9, and the last one stays.
    print(*noWrap, "0123456789ab");
    EXPECT_EQ(lineText(*noWrap, 0), "012345678b");
    EXPECT_EQ(noWrap->x(), 10);
    EXPECT_EQ(noWrap->y(), 0);
    print(*noWrap, "\xE4\xB8\xAD"); // wide character that does not fit: dropped, cursor stays
    EXPECT_EQ(lineText(*noWrap, 0), "012345678b");
    EXPECT_EQ(noWrap->x(), 10);
}

TEST(Buffer, WrapOnTheLastRowScrolls)
{
    auto b = makeBuffer(4, 2, 10);
    // Fills both rows and leaves the wrap pending on the last one, so the next character has to
    // scroll.
    print(*b, "abcd\nefgh");
    print(*b, "i");
    EXPECT_EQ(b->yBase(), 1);
    EXPECT_EQ(lineText(*b, 2), "i");
    EXPECT_TRUE(b->lines()[2].isWrapped);
}

TEST(Buffer, WideCharacters)
{
    auto b = makeBuffer(80, 2, 0);
    // Two columns are left, just enough for the character and its empty second half.
    b->setX(78);
    print(*b, "\xE4\xB8\xAD");
    const auto &line = b->lines()[0];
    EXPECT_EQ(line[78].width, 2);
    EXPECT_EQ(line[78].code, 0x4E2D);
    EXPECT_EQ(line[79].width, 0);
    EXPECT_EQ(line[79].code, 0);
    EXPECT_EQ(line[79].attribute, b->curAttr);
    EXPECT_EQ(b->x(), 80);

    // At column 79 a wide character does not fit and moves to the next row.
    auto c = makeBuffer(80, 3, 0);
    c->setX(79);
    print(*c, "\xE4\xB8\xAD");
    EXPECT_EQ(c->y(), 1);
    EXPECT_EQ(c->lines()[1][0].code, 0x4E2D);
    EXPECT_TRUE(c->lines()[1].isWrapped);
    EXPECT_EQ(c->lines()[0][79].code, 0);
}

TEST(Buffer, InsertMode)
{
    auto b = makeBuffer(80, 2, 0);
    print(*b, "0123456789");
    b->setX(78);
    print(*b, "\xE4\xB8\xAD"); // wide character in the last two columns
    // Switched on only after the row is prepared, or the earlier prints would have shifted cells
    // as well.
    b->insertMode = true;
    b->setX(5);
    // Everything from column 5 moves right by one. The wide character's first half would land in
    // column 79 with no room for the second, so a blank of width 1 takes its place.
    print(*b, "a");
    EXPECT_EQ(lineText(*b, 0).substr(0, 12), "01234a56789");
    EXPECT_EQ(b->lines()[0][79].width, 1) << "a wide character pushed to the edge is blanked";
    EXPECT_EQ(b->lines()[0][79].code, 0);
    EXPECT_EQ(b->lines()[0][79].attribute, b->curAttr);
}

TEST(Buffer, MarginModeWrapsToLeftMargin)
{
    auto b = makeBuffer(10, 3, 0);
    b->marginMode = true;
    b->setMarginLeft(2);
    b->setMarginRight(5);
    b->setX(2);
    // Margins 2 and 5 are both inclusive and leave four columns. The fifth letter wraps to column
    // 2, not column 0.
    print(*b, "abcdef");
    EXPECT_EQ(b->lines()[0].translateToString(true, 2), "abcd");
    EXPECT_EQ(b->lines()[1].translateToString(true, 2), "ef");
    EXPECT_EQ(b->x(), 4);
}

TEST(Buffer, ChangeHistorySize)
{
    auto b = makeBuffer(10, 24, 500);
    // With the cursor's empty row this makes 601 lines, of which the newest 524 are kept.
    for (int i = 0; i < 600; i++)
        print(*b, std::to_string(i) + "\n");
    EXPECT_EQ(b->lines().count(), 524);
    EXPECT_EQ(b->yBase(), 500);
    b->savedY = 10;
    // The 400 oldest lines go, more than the saved row of 10 can be moved up by, so it ends at 0.
    b->changeHistorySize(100);
    EXPECT_EQ(b->lines().maxLength(), 124);
    EXPECT_EQ(b->lines().count(), 124);
    EXPECT_EQ(b->yBase(), 100);
    EXPECT_EQ(b->yDisp(), 100);
    EXPECT_EQ(b->savedY, 0);
    EXPECT_EQ(lineText(*b, 123), "") << "the newest lines survive";
    EXPECT_EQ(lineText(*b, 122), "599");
    // Without a history only the 24 screen rows remain: "599" on row 22 and the cursor's empty row
    // below it.
    b->changeHistorySize(std::nullopt);
    EXPECT_EQ(b->lines().maxLength(), 24);
    EXPECT_FALSE(b->hasScrollback);
    EXPECT_EQ(lineText(*b, 22), "599");
}

TEST(Buffer, ScrollbackLimitRecyclesWithoutAllocating)
{
    auto b = makeBuffer(20, 5, 10);
    // Fifteen lines and the cursor's row already exceed the capacity of 15, so the ring is full
    // before the addresses are taken.
    for (int i = 0; i < 15; i++)
        print(*b, "line " + std::to_string(i) + "\n");
    ASSERT_EQ(b->lines().count(), 15);
    // Addresses of the line objects; after 985 more scrolls each line must still be one of these.
    std::set<const BufferLine *> objects;
    for (int i = 0; i < 15; i++)
        objects.insert(&b->lines()[i]);
    for (int i = 15; i < 1000; i++)
        print(*b, "line " + std::to_string(i) + "\n");
    EXPECT_EQ(b->lines().count(), 15);
    EXPECT_EQ(b->yBase(), 10);
    EXPECT_EQ(lineText(*b, 0), "line 986");
    EXPECT_EQ(lineText(*b, 13), "line 999");
    // 1000 printed lines and the cursor's row make 1001; less the 15 kept, 986 have left the top.
    EXPECT_EQ(b->linesTop, 1000 - 14);
    for (int i = 0; i < 15; i++)
        EXPECT_TRUE(objects.count(&b->lines()[i])) << "line " << i << " is a reused object";
}

TEST(Buffer, ClearAndSoftReset)
{
    auto b = makeBuffer(10, 4, 10);
    print(*b, "a\nb\nc\nd\ne\nf");
    b->savedX = 3;
    b->hasExplicitSave = true;
    b->savedCharset = CharSets::lookup('0');
    b->setMarginLeft(2);
    // Resets the saved cursor state and the margins, and leaves lines and scroll-back alone: of
    // six lines on four rows, "c" is still the top one.
    b->softReset();
    EXPECT_EQ(b->savedX, 0);
    EXPECT_FALSE(b->hasExplicitSave);
    EXPECT_EQ(b->savedCharset, nullptr);
    EXPECT_EQ(b->marginLeft(), 0);
    EXPECT_EQ(b->marginRight(), 9);
    EXPECT_EQ(lineText(*b, b->yBase()), "c") << "content stays";

    // Drops the lines but keeps the capacity. fillViewportRows must run again before there are
    // rows to use.
    b->clear();
    EXPECT_EQ(b->lines().count(), 0);
    EXPECT_EQ(b->yBase(), 0);
    EXPECT_EQ(b->x(), 0);
    EXPECT_EQ(b->scrollBottom(), 3);
    EXPECT_EQ(b->lines().maxLength(), 14);
    b->fillViewportRows();
    EXPECT_EQ(b->lines().count(), 4);
}

TEST(Buffer, ImagesCount)
{
    auto b = makeBuffer(10, 3, 2);
    EXPECT_FALSE(b->hasAnyImages());
    b->noteImageAttached(b->lines()[0], std::make_shared<FakeImage>());
    // The count is of lines, not images, so a second image on the same line does not raise it.
    b->noteImageAttached(b->lines()[0], std::make_shared<FakeImage>());
    EXPECT_EQ(b->linesWithImagesCount(), 1);
    b->noteImageAttached(b->lines()[1], std::make_shared<FakeImage>());
    EXPECT_EQ(b->linesWithImagesCount(), 2);
    b->clearLineImages(1);
    // This line never had an image, so clearing it must not lower the count.
    b->clearLineImages(2);
    EXPECT_EQ(b->linesWithImagesCount(), 1);
    // Scroll line 0 out of a full ring: the recycled line reports its images.
    print(*b, "\n\n\n\n\n\n");
    EXPECT_EQ(b->linesWithImagesCount(), 0);
    b->noteImageAttached(b->lines()[0], std::make_shared<FakeImage>());
    // A deliberately wrong count, so that the recount has something to correct.
    b->setLinesWithImagesCount(7);
    b->recountLinesWithImages();
    EXPECT_EQ(b->linesWithImagesCount(), 1);
}

TEST(Buffer, GetChar)
{
    auto b = makeBuffer(10, 3, 5);
    print(*b, "ab\ncd");
    EXPECT_EQ(b->getChar(1, 1).code, 'd');
    // A column or row outside the buffer yields the null cell instead of an access out of bounds.
    EXPECT_EQ(b->getChar(-1, 0), CharData::Null);
    EXPECT_EQ(b->getChar(10, 0), CharData::Null);
    EXPECT_EQ(b->getChar(0, 50), CharData::Null);
    EXPECT_EQ(b->getCharAtBufferRelative(0, 0).code, 'a');
    // This null cell holds a space and the empty attribute, so it is not the same as
    // CharData::Null, whose code is 0.
    EXPECT_EQ(Buffer::getNullCell().code, 32);
    EXPECT_EQ(Buffer::getNullCell().attribute, Attribute::empty);
}

} // namespace
