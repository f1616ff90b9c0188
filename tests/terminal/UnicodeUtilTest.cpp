// Character widths and grapheme clusters from the generated tables.
#include "terminal/core/UnicodeUtil.h"
#include "terminal/core/GraphemeTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace Gossamvex;

namespace {

// Width has four outcomes: -1 for control characters, 0 for scalars that add no column, 1 for
// ordinary ones and 2 for wide ones. NUL is the exception among the controls and gives 0. The
// Hangul vowels and finals (0x1160, 0x11FF, 0xD7B0) give 0 because the leading consonant already
// takes both columns: 0x1100 then 0x1160 is 2 + 0 = 2.
TEST(UnicodeUtil, ColumnWidth)
{
    struct {
        uint32_t scalar;
        int width;
    } cases[] = {
        {0, 0},       {0x07, -1},  {0x1B, -1},   {0x7F, -1},   {0x85, -1},   {0x9F, -1},    {'a', 1},    {0xA0, 1},
        {0xAD, 1},    {0xE9, 1},   {0x301, 0},   {0x200B, 0},  {0x200D, 0},  {0x2028, 0},   {0x2029, 0}, {0xFE0F, 0},
        {0x1160, 0},  {0x11FF, 0}, {0xD7B0, 0},  {0x1100, 2},  {0x4E2D, 2},  {0xAC00, 2},   {0xFF01, 2}, {0xFF3E, 2},
        {0xFF40, 2},  {0xFFE3, 2}, {0x1F600, 2}, {0x231A, 2},  {0x1F3FB, 0}, {0x263A, 1},   {0x2500, 1}, {0x20000, 2},
        {0x3FFFD, 2}, {0x0903, 0}, {0x05BF, 0},  {0xE0001, 0}, {0x3400, 2},  {0x10FFFF, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnicodeUtil::columnWidth(c.scalar), c.width) << std::hex << c.scalar;
}

TEST(UnicodeUtil, RangeTables)
{
    const auto wide = UnicodeUtil::wideTable();
    // Fatal on purpose, since front() on an empty table is undefined.
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide.front().lo, 0x1100u);
    EXPECT_EQ(wide.front().hi, 0x115Fu);
    // Starts at 1 to compare each range with the one before it. The strict comparison also rejects
    // neighbours that share an end point.
    for (size_t i = 1; i < wide.size(); i++)
        EXPECT_LT(wide[i - 1].hi, wide[i].lo) << "sorted and disjoint";
    // The last argument is the index of the last range, not the count, hence size minus 1.
    EXPECT_TRUE(UnicodeUtil::isInRanges(0xAC00, wide.data(), int(wide.size()) - 1));
    EXPECT_FALSE(UnicodeUtil::isInRanges(0x41, wide.data(), int(wide.size()) - 1));
    // An index of -1 means an empty table: even 0x1100, the first wide scalar, must not be found.
    EXPECT_FALSE(UnicodeUtil::isInRanges(0x1100, wide.data(), -1));
    // Plain characters such as '#', '*' and the digits count as bases too, so a true answer does
    // not mean the scalar is an emoji by itself.
    for (uint32_t c : {0x23u, 0x2Au, 0x30u, 0x39u, 0xA9u, 0xAEu, 0x203Cu, 0x2122u, 0x1F004u, 0x1F6F3u, 0x263Au})
        EXPECT_TRUE(UnicodeUtil::isEmojiPresentationBase(c)) << std::hex << c;
    for (uint32_t c : {0x41u, 0x4E2Du})
        EXPECT_FALSE(UnicodeUtil::isEmojiPresentationBase(c)) << std::hex << c;
    EXPECT_TRUE(UnicodeUtil::hasCombiningClass(0x301));
    // 0x903 has width 0 in the test above yet no combining class, so neither answer can stand in
    // for the other.
    EXPECT_FALSE(UnicodeUtil::hasCombiningClass(0x903));
    EXPECT_TRUE(UnicodeUtil::isVariationSelector(0xFE0E));
    EXPECT_TRUE(UnicodeUtil::isEmojiModifier(0x1F3FF));
}

// The Unicode conformance file: "÷ 0020 × 0308 ÷ 0020 ÷" lists scalars with break (÷) or no break (×).
TEST(UnicodeUtil, GraphemeBreakConformance)
{
    std::ifstream file("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
    if (!file)
        GTEST_SKIP() << "unicode-data is not installed";
    std::string line;
    int cases = 0;
    while (std::getline(file, line)) {
        // Drops the trailing comment. Without a '#', find gives npos and substr keeps the whole
        // line.
        line = line.substr(0, line.find('#'));
        // These two bytes are ÷ in UTF-8. Blank and comment-only lines have none left and are not
        // counted as cases.
        if (line.find("\xC3\xB7") == std::string::npos)
            continue;
        std::vector<uint32_t> scalars;
        std::vector<bool> breaks; // breaks[i]: boundary before scalars[i]
        std::istringstream in(line);
        std::string tok;
        // Holds the latest mark until the scalar after it arrives. The sample line above gives
        // scalars 20, 308, 20 with breaks true, false, true; its closing ÷ has no scalar after it
        // and is dropped.
        bool pendingBreak = false;
        while (in >> tok) {
            if (tok == "\xC3\xB7")
                pendingBreak = true;
            else if (tok == "\xC3\x97")
                pendingBreak = false;
            else {
                scalars.push_back(uint32_t(std::stoul(tok, nullptr, 16)));
                breaks.push_back(pendingBreak);
            }
        }
        // The breaker sees one scalar per call and must remember those before it, so each line
        // needs a new one, fed in order from the first scalar.
        UnicodeUtil::GraphemeBreaker breaker;
        for (size_t i = 0; i < scalars.size(); i++)
            EXPECT_EQ(breaker.isBoundaryBefore(scalars[i]), breaks[i]) << line << " at " << i;
        cases++;
    }
    // Keeps the test from passing on a file whose lines were all skipped.
    EXPECT_GT(cases, 500);
}

TEST(UnicodeUtil, SingleClusters)
{
    EXPECT_TRUE(UnicodeUtil::isSingleGraphemeCluster(U"e\u0301"));
    EXPECT_TRUE(UnicodeUtil::isSingleGraphemeCluster(U"\U0001F468\u200D\U0001F469\u200D\U0001F467"));
    EXPECT_TRUE(UnicodeUtil::isSingleGraphemeCluster(U"\U0001F44D\U0001F3FB"));
    EXPECT_TRUE(UnicodeUtil::isSingleGraphemeCluster(U"\r\n"));
    EXPECT_FALSE(UnicodeUtil::isSingleGraphemeCluster(U"ab"));
    EXPECT_FALSE(UnicodeUtil::isSingleGraphemeCluster(U""));
    // Regional indicators pair up into flags, so three of them make two clusters: the first two,
    // then the third alone. The length below counts scalars, hence 2.
    EXPECT_FALSE(UnicodeUtil::isSingleGraphemeCluster(U"\U0001F1E6\U0001F1E7\U0001F1E8"));
    EXPECT_EQ(UnicodeUtil::firstClusterLength(U"\U0001F1E6\U0001F1E7\U0001F1E8"), 2u);
}

TEST(UnicodeUtil, Utf8RoundTripAndInvalidBytes)
{
    bool ok = false;
    EXPECT_EQ(UnicodeUtil::fromUtf8("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", &ok), U"a\u00E9\u4E2D\U0001F600");
    EXPECT_TRUE(ok);
    EXPECT_EQ(UnicodeUtil::toUtf8(U"a\u00E9\u4E2D\U0001F600"), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // Only the broken lead byte is replaced; the '(' after it is kept. ok was true before this
    // call, so the false below shows that the call wrote it.
    EXPECT_EQ(UnicodeUtil::fromUtf8("\xC3(", &ok), U"\uFFFD(");
    EXPECT_FALSE(ok);
    // Each rejected byte gives its own U+FFFD: three here, two for the cut-off sequence below.
    EXPECT_EQ(UnicodeUtil::fromUtf8("\xED\xA0\x80", &ok), U"\uFFFD\uFFFD\uFFFD") << "surrogates are not UTF-8";
    EXPECT_EQ(UnicodeUtil::fromUtf8("\xF0\x9F", &ok), U"\uFFFD\uFFFD");
}

TEST(GraphemeTable, HandsOutStableCodesAndCapsTheTable)
{
    // Room for three clusters, so the fourth new one below meets the limit.
    GraphemeTable table(3);
    const int32_t a = table.code("e\xCC\x81");
    // Codes count up from 0x400001, above the last Unicode scalar 0x10FFFF, so a cluster code
    // cannot be mistaken for a character.
    EXPECT_EQ(a, 0x400001);
    EXPECT_EQ(table.code("e\xCC\x81"), a);
    EXPECT_EQ(table.code("\xF0\x9F\x98\x80"), 0x400002);
    EXPECT_EQ(table.code("a\xCC\x81"), 0x400003);
    EXPECT_TRUE(table.isFull());
    // A full table answers U+FFFD instead of growing.
    EXPECT_EQ(table.code("o\xCC\x81"), GraphemeTable::replacementCode);
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.code("e\xCC\x81"), a) << "known clusters still resolve";
    ASSERT_NE(table.text(a), nullptr);
    EXPECT_EQ(*table.text(a), "e\xCC\x81");
    // The code a fourth cluster would have had was never handed out, and 65 is a plain character,
    // so neither has a text.
    EXPECT_EQ(table.text(0x400004), nullptr);
    EXPECT_EQ(table.text(65), nullptr);
}

} // namespace

namespace {

// Binary mode keeps the bytes as they are on disk. A path that cannot be opened gives an empty
// string.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The committed tables are what the generator makes from the installed Unicode data.
TEST(UnicodeUtil, GeneratedTablesAreUpToDate)
{
    const std::string root = std::string(BRAMBLET_FIXTURES_DIR) + "/../..";
    if (!std::ifstream("/usr/share/unicode/UnicodeData.txt") || std::system("python3 --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 or unicode-data is not installed";
    // Generated into the temporary directory, so the committed table is left untouched.
    const std::string out = testing::TempDir() + "UnicodeTables.generated.cpp";
    const std::string command = "python3 '" + root + "/scripts/gen-unicode-tables.py' /usr/share/unicode '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files.
    EXPECT_TRUE(readFile(out) == readFile(root + "/app/terminal/core/UnicodeTables.cpp"))
        << "run scripts/gen-unicode-tables.py and commit app/terminal/core/UnicodeTables.cpp";
}

} // namespace
