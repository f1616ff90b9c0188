// Cells, attributes, styles and hyperlink atoms.
#include "terminal/core/Attribute.h"
#include "terminal/core/CharData.h"
#include "terminal/core/TinyAtom.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace Gossamvex;
using AttributeColor = Attribute::Color;

namespace {

// One attribute and the exact text toSgr must give for it; the text ends in "m" but has no escape
// prefix.
struct CellSgrCase {
    const char *name;
    Attribute attribute;
    const char *sgr;
};

class AttributeToSgr : public testing::TestWithParam<CellSgrCase> {};

TEST_P(AttributeToSgr, ProducesParameterText)
{
    EXPECT_EQ(GetParam().attribute.toSgr(), GetParam().sgr);
}

// All eight style bits are on, yet the row that uses this expects only codes 1, 4, 5, 7 and 8:
// dim, italic and crossed-out have no code in the output, as the dimItalicStruckOmitted row checks
// on its own.
const CharacterStyle allStyles{uint8_t(0xFF)};

// Each text starts with 0, a reset, so it does not depend on what was set before. The palette rows
// sit on the edges of the short forms: colour 1 gives 31, 8 gives 90 and 15 gives 97, while 16 is
// the first that needs 38;5;n. Backgrounds add ten, so colour 9 gives 101.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeToSgr,
    testing::Values(
        CellSgrCase{"plain", Attribute::plain, "0m"}, CellSgrCase{"empty", Attribute::empty, "0m"},
        CellSgrCase{"allStyles", Attribute(AttributeColor::defaultColor, AttributeColor::defaultColor, allStyles),
                    "0;1;4;5;7;8m"},
        CellSgrCase{"boldRedOn200",
                    Attribute(AttributeColor::ansi256(1), AttributeColor::ansi256(200), CharacterStyle::bold),
                    "0;1;31;48;5;200m"},
        CellSgrCase{"fg8", Attribute(AttributeColor::ansi256(8), AttributeColor::defaultColor), "0;90m"},
        CellSgrCase{"fg15", Attribute(AttributeColor::ansi256(15), AttributeColor::defaultColor), "0;97m"},
        CellSgrCase{"fg16", Attribute(AttributeColor::ansi256(16), AttributeColor::defaultColor), "0;38;5;16m"},
        CellSgrCase{"bg9", Attribute(AttributeColor::defaultColor, AttributeColor::ansi256(9)), "0;101m"},
        CellSgrCase{"dimItalicStruckOmitted",
                    Attribute(AttributeColor::defaultColor, AttributeColor::defaultColor,
                              CharacterStyle{CharacterStyle::dim, CharacterStyle::italic, CharacterStyle::crossedOut}),
                    "0m"},
        CellSgrCase{"trueColour", Attribute(AttributeColor::trueColor(1, 2, 3), AttributeColor::trueColor(250, 0, 9)),
                    "0;38;2;1;2;3;48;2;250;0;9m"}),
    bramblet::test::caseName);

// The raw values can be followed by hand: bold is 0x01 and italic 0x40, together 0x41; adding dim
// (0x20) and removing bold leaves 0x60. The last two operators return new sets, so s stays 0x60
// for both.
TEST(CharacterStyle, SetAlgebraIsBitwise)
{
    CharacterStyle s{CharacterStyle::bold, CharacterStyle::italic};
    EXPECT_EQ(s.rawValue, 0x41);
    EXPECT_TRUE(s.contains(CharacterStyle::bold));
    EXPECT_FALSE(s.contains(CharacterStyle::dim));
    s.insert(CharacterStyle::dim);
    s.remove(CharacterStyle::bold);
    EXPECT_EQ(s.rawValue, 0x60);
    EXPECT_TRUE(CharacterStyle::dim.isSubset(s));
    EXPECT_TRUE(s.isDisjoint(CharacterStyle::bold));
    EXPECT_EQ((s ^ CharacterStyle::dim).rawValue, 0x40);
    EXPECT_EQ((s & CharacterStyle::italic).rawValue, 0x40);
    EXPECT_TRUE(CharacterStyle::none.isEmpty());
}

TEST(Attribute, EqualityAndHashCoverEveryField)
{
    Attribute a = Attribute::plain;
    Attribute b = Attribute::plain;
    // Attribute::plain has no underline colour at all, so setting even the default colour has to
    // make a different attribute.
    b.underlineColor = AttributeColor::defaultColor;
    EXPECT_NE(a, b) << "absent underline colour differs from defaultColor";
    EXPECT_NE(Attribute::plain, Attribute::empty);
    EXPECT_NE(AttributeColor::ansi256(1), AttributeColor::trueColor(1, 0, 0));
    // Four values go in and plain is there twice, so three remain. This needs the hash to agree
    // with equality: equal attributes with different hashes would be kept apart.
    std::unordered_set<Attribute> set{Attribute::plain, Attribute::empty, b, Attribute::plain};
    EXPECT_EQ(set.size(), 3u);
}

TEST(CharData, NullAndCharacters)
{
    EXPECT_EQ(CharData::Null.code, 0);
    EXPECT_EQ(CharData::Null.width, 1);
    EXPECT_EQ(CharData::Null.attribute, Attribute::plain);
    // A null cell is a plain one, not an empty one: the two attributes differ in background, so
    // swapping one for the other changes the cell.
    EXPECT_NE(CharData::Null.attribute.bg, Attribute::empty.bg);
    EXPECT_EQ(sizeof(CharData), 24u) << "cells stay small and flat";

    // A surrogate, the first value past U+10FFFF and a code above the simple runes have no
    // character of their own: they read as a space but show as "?" in the debug text, so they can
    // be told from a real blank.
    struct {
        int32_t code;
        char32_t character;
        const char *debug;
    } cases[] = {
        {0xD800, U' ', "CharData: 55296 ?"},     {0x110000, U' ', "CharData: 1114112 ?"},
        {0x400001, U' ', "CharData: 4194305 ?"}, {0x1F600, U'\U0001F600', "CharData: 128512 \xF0\x9F\x98\x80"},
        {'a', U'a', "CharData: 97 a"},
    };
    for (const auto &c : cases) {
        CharData cd(Attribute::plain, c.code, 1);
        EXPECT_EQ(cd.getCharacter(), c.character) << c.code;
        EXPECT_EQ(cd.debugDescription(), c.debug);
    }
    // 0x3FFFFF still counts as a simple rune although it is far above Unicode's last code point;
    // 0x400001 does not. setValue replaces code and width together, so the old width of 2 must not
    // survive.
    CharData handle(Attribute::plain, 0x400001, 2);
    EXPECT_FALSE(handle.isSimpleRune());
    EXPECT_TRUE(CharData(Attribute::plain, 0x3FFFFF, 1).isSimpleRune());
    handle.setValue('x', 1);
    EXPECT_EQ(handle.code, 'x');
    EXPECT_EQ(handle.width, 1);
}

TEST(CharData, WriteGivesTheConstructedCell)
{
    // Every field of the attribute must land in its place, whatever the neighbouring bytes hold.
    const Attribute attributes[] = {
        Attribute::plain,
        Attribute::empty,
        Attribute(AttributeColor::trueColor(1, 2, 3), AttributeColor::trueColor(254, 253, 252), allStyles,
                  AttributeColor::trueColor(7, 8, 9)),
        Attribute(AttributeColor::ansi256(200), AttributeColor::defaultInvertedColor, CharacterStyle::italic,
                  AttributeColor::ansi256(5)),
        Attribute(AttributeColor::defaultColor, AttributeColor::ansi256(17), CharacterStyle::crossedOut),
    };
    // Zero, ASCII, the last Unicode code point, the first value past maxRune and both a huge and a
    // negative int: write must store the code as given, without checking or clamping it. With five
    // attributes and three widths this makes 90 combinations.
    const int32_t codes[] = {0, 'a', 0x10FFFF, CharData::maxRune + 1, INT32_MAX, -1};
    for (const auto &attribute : attributes) {
        for (int32_t code : codes) {
            for (int width : {0, 1, 2}) {
                // Only the middle cell is written; the ones on either side show whether a store
                // ran over its edge.
                CharData cells[3];
                for (auto &c : cells) {
                    // The old contents are deliberately not blank. A field that write forgot to
                    // store would keep its stale value, which starting from default cells could
                    // hide.
                    c = CharData(Attribute(AttributeColor::trueColor(9, 9, 9), AttributeColor::ansi256(9), allStyles,
                                           AttributeColor::ansi256(9)),
                                 77, 2);
                    c.unused = 0xAA;
                    c.payload.code = 0x5555;
                }
                // The result must match a freshly constructed cell, with the unused byte back at
                // 0, while both neighbours keep code 77.
                CharData::write(&cells[1], attribute, code, width);
                EXPECT_EQ(cells[1], CharData(attribute, code, width)) << code << " " << width;
                EXPECT_EQ(cells[1].unused, 0);
                EXPECT_EQ(cells[0].code, 77);
                EXPECT_EQ(cells[2].code, 77);
                EXPECT_EQ(cells[0].payload.code, 0x5555);
            }
        }
    }
}

// The atom table is static and shared by the whole process, so it is reset on both sides of each
// test; otherwise codes taken by one test would change what the next can allocate.
class TinyAtomTest : public testing::Test {
protected:
    void SetUp() override { TinyAtom::resetForTesting(); }
    void TearDown() override { TinyAtom::resetForTesting(); }
};

// Equal text gives the same code, and a cell finds its payload text through that code.
TEST_F(TinyAtomTest, LookupInternsAndPayloadReadsBack)
{
    auto a = TinyAtom::lookup("id=1;https://a.example");
    auto b = TinyAtom::lookup("id=1;https://a.example");
    auto c = TinyAtom::lookup(";https://b.example");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->code, b->code);
    EXPECT_NE(a->code, c->code);
    CharData cell(Attribute::plain, 'x', 1);
    EXPECT_FALSE(cell.hasPayload());
    EXPECT_FALSE(cell.getPayload());
    cell.setPayload(*c);
    EXPECT_TRUE(cell.hasPayload());
    EXPECT_EQ(cell.getPayload(), ";https://b.example");
    // The cell itself is not touched here. It reads its text through the table on each call, so
    // freeing the code is enough to make the payload disappear.
    TinyAtom::release(c->code);
    EXPECT_FALSE(cell.getPayload()) << "released atoms read as no value";
    TinyAtom::release(c->code); // twice is harmless
    EXPECT_FALSE(TinyAtom{0}.target());
}

TEST_F(TinyAtomTest, FreedCodesAreReusedAfterTheRangeIsUsedUp)
{
    // Without reuse a process would lose links for good after 65,534 of them.
    std::vector<uint16_t> codes;
    // Each text is new, so each lookup takes another code, until maxCode of them are live.
    for (int i = 0; i < TinyAtom::maxCode; i++) {
        auto atom = TinyAtom::lookup("link " + std::to_string(i));
        ASSERT_TRUE(atom) << i;
        codes.push_back(atom->code);
    }
    // No live marker is registered in this test, so a sweep could release nothing and the lookup
    // has to fail.
    EXPECT_FALSE(TinyAtom::lookup("one too many")) << "every code is live";
    for (auto code : codes)
        TinyAtom::release(code);
    // These lookups can only succeed on codes released above. Checking the target shows that a
    // reused code reads as its new text, not the old one.
    for (int i = 0; i < 1000; i++) {
        auto atom = TinyAtom::lookup("again " + std::to_string(i));
        ASSERT_TRUE(atom) << i;
        EXPECT_EQ(atom->target(), "again " + std::to_string(i));
    }
}

TEST_F(TinyAtomTest, SweepKeepsWhatAnyMarkerHolds)
{
    auto kept = TinyAtom::lookup("kept by A");
    auto keptB = TinyAtom::lookup("kept by B");
    auto dropped = TinyAtom::lookup("nobody");
    EXPECT_EQ(TinyAtom::sweep(), 0u) << "without markers nothing is known, nothing is released";
    // A marker sets the bits of the codes it still holds in a vector indexed by code. An atom
    // survives if at least one marker sets its bit, and sweep returns how many it released.
    int a = TinyAtom::addLiveMarker([&](std::vector<bool> &inUse) { inUse[kept->code] = true; });
    int b = TinyAtom::addLiveMarker([&](std::vector<bool> &inUse) { inUse[keptB->code] = true; });
    EXPECT_EQ(TinyAtom::sweep(), 1u);
    EXPECT_TRUE(kept->target());
    EXPECT_TRUE(keptB->target());
    EXPECT_FALSE(dropped->target());
    TinyAtom::removeLiveMarker(b);
    // With marker b gone nothing marks keptB, so it is the one atom released. The dropped atom
    // went in the first sweep and is not counted again.
    EXPECT_EQ(TinyAtom::sweep(), 1u);
    EXPECT_FALSE(keptB->target());
    TinyAtom::removeLiveMarker(a);
}

TEST_F(TinyAtomTest, ExhaustionSweepsBeforeFailing)
{
    std::vector<bool> live(TinyAtom::maxCode + 1, false);
    // The marker only ever sets bits and never clears them, since a cleared bit could undo what
    // another marker has set.
    TinyAtom::addLiveMarker([&](std::vector<bool> &inUse) {
        for (size_t i = 0; i < live.size(); i++)
            if (live[i])
                inUse[i] = true;
    });
    for (int i = 0; i < TinyAtom::maxCode; i++)
        ASSERT_TRUE(TinyAtom::lookup(std::to_string(i)));
    // This text is already interned, so it needs no free code. Its bit must be set before the next
    // lookup, because that one finds the table full and sweeps whatever is not marked.
    auto keep = TinyAtom::lookup("0");
    live[keep->code] = true;
    auto fresh = TinyAtom::lookup("fresh");
    ASSERT_TRUE(fresh) << "unused atoms were swept";
    EXPECT_EQ(keep->target(), "0");
}

} // namespace
