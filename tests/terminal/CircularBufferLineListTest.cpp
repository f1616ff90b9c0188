// The line ring under buffers.
#include "terminal/core/CircularBufferLineList.h"

#include "CircularList.h"

#include <gtest/gtest.h>

using namespace Gossamvex;

namespace {

using LinePtr = CircularBufferLineList::LinePtr;

LinePtr named(char c)
{
    auto line = std::make_shared<BufferLine>(3);
    line->setCell(0, CharData(Attribute::plain, c, 1));
    return line;
}

std::string order(CircularBufferLineList &ring)
{
    std::string out;
    for (int i = 0; i < ring.count(); i++)
        out += ring[i][0].code ? char(ring[i][0].code) : '.';
    return out;
}

struct Fixture {
    explicit Fixture(int max)
        : ring(max)
    {
        ring.makeEmpty = [this](int) {
            made++;
            return std::make_shared<BufferLine>(3);
        };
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
    EXPECT_TRUE(f.ring.shiftElements(3, 3, -2));
    EXPECT_EQ(order(f.ring), "ADEFEF");
}

TEST(CircularBufferLineList, ShiftPastCapacityDropsOldest)
{
    Fixture f(5);
    f.fill("ABCDE");
    EXPECT_TRUE(f.ring.shiftElements(3, 2, 2));
    EXPECT_EQ(f.ring.count(), 5);
    EXPECT_EQ(order(f.ring), "CDEDE");
}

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
    EXPECT_EQ(changed, (std::vector<int>{1, 2, 1}));

    Fixture g(5);
    g.fill("ABC");
    changed.clear();
    g.ring.splice(0, 1, {}, record);
    EXPECT_EQ(order(g.ring), "BC");
    EXPECT_EQ(changed, (std::vector<int>{0, 1}));

    Fixture h(4);
    h.fill("ABCD");
    h.ring.splice(1, 0, {named('X'), named('Y')});
    EXPECT_EQ(order(h.ring), "YBCD") << "the oldest lines leave a full ring, the rest keep their order";
}

TEST(CircularBufferLineList, PopAndHugeCapacity)
{
    Fixture f(INT32_MAX);
    f.fill("ABC");
    EXPECT_EQ(f.ring.pop()->cell(0).code, 'C');
    EXPECT_EQ(order(f.ring), "AB");
    EXPECT_LT(f.ring.array.size(), 100u) << "slot storage grows with use";
}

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
