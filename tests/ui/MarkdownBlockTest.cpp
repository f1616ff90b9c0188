/*
 * Pins down how Markdown source turns into a flat, ordered list of blocks, and how attributed text
 * keeps its styling when edited. Two tables of cases drive most of it: one compares the shape of
 * the blocks for a source string, the other what becomes of links under an accepting or refusing
 * link test. Both go through the same small parse helper and compare flattened plain text, so
 * styling and surviving links are checked separately through the text runs. The single tests cover
 * what the tables cannot express: list item identity, table cells, the calls made to the link
 * test, repeatable results and run merging.
 */
#include "ui/MarkdownBlock.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using Case = MarkdownBlock::Kind::Case;
using Align = MarkdownBlock::ColumnAlignment;

namespace {

const MarkdownBlock::LinkTest refuseAll = [](const QUrl &) { return false; };
const MarkdownBlock::LinkTest acceptAll = [](const QUrl &) { return true; };

// Refusing is the default, so a case that passes no test of its own sees the address of a refused
// link written into its text.
std::vector<MarkdownBlock> parse(const QString &markdown, const MarkdownBlock::LinkTest &test = refuseAll)
{
    return MarkdownBlock::parse(markdown, test);
}

QString plain(const AttributedText &text)
{
    return MarkdownBlock::plainText(text);
}

// Empty cells stay in the result as empty strings, so comparing the lists also checks the number
// of cells.
QStringList cellTexts(const std::vector<AttributedText> &row)
{
    QStringList result;
    for (const AttributedText &cell : row)
        result << plain(cell);
    return result;
}

// The shape of one block, for table-driven checks.
struct Shape {
    // The defaults let a row name only what differs from a plain top-level block. Arguments are
    // positional, so a heading has to fill the earlier ones to reach its level, as in
    // {Case::heading, "Two", {}, 0, 0, 2}, where {} means no marker.
    Shape(Case kind, QString text, std::optional<QString> marker = std::nullopt, int listDepth = 0, int quoteDepth = 0,
          int level = 0)
        : kind(kind)
        , text(std::move(text))
        , marker(std::move(marker))
        , listDepth(listDepth)
        , quoteDepth(quoteDepth)
        , level(level)
    {}
    Case kind;
    QString text;
    std::optional<QString> marker;
    int listDepth;
    int quoteDepth;
    int level;
};

struct CorpusCase {
    const char *name;
    QString markdown;
    std::vector<Shape> blocks;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CorpusCase. Failures then show the case name instead of a dump of the object.
void PrintTo(const CorpusCase &c, std::ostream *os)
{
    *os << c.name;
}

class MarkdownCorpus : public testing::TestWithParam<CorpusCase> {};

TEST_P(MarkdownCorpus, YieldsTheBlocks)
{
    const CorpusCase &c = GetParam();
    const std::vector<MarkdownBlock> blocks = parse(c.markdown);
    // This must stop the test on a mismatch, because the loop indexes the expected blocks with the
    // count of the parsed ones.
    ASSERT_EQ(blocks.size(), c.blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i);
        const MarkdownBlock &b = blocks[i];
        const Shape &want = c.blocks[i];
        // Ids are positions in the flat list, counted from zero, whatever the nesting.
        EXPECT_EQ(b.id, int(i));
        EXPECT_EQ(b.kind.kind, want.kind);
        EXPECT_EQ(plain(b.text), want.text);
        EXPECT_EQ(b.listMarker, want.marker);
        EXPECT_EQ(b.listDepth, want.listDepth);
        EXPECT_EQ(b.quoteDepth, want.quoteDepth);
        // Other kinds leave the expected level at its default, and their level is not compared.
        if (want.kind == Case::heading) {
            EXPECT_EQ(b.kind.level, want.level);
        }
        // The reverse does not hold: the second paragraph of a list item has depth 1 but no
        // marker.
        if (b.listMarker) {
            EXPECT_GE(b.listDepth, 1);
        }
        // A block carries an item id exactly when it lies inside a list.
        EXPECT_EQ(b.listItemId.has_value(), b.listDepth > 0);
    }
}

// The bullet sign follows the total list depth, not the number of bullet lists: a bullet list
// inside an ordered one is at depth 2 and already gets the hollow sign.
const QString bullet = QStringLiteral("\u2022");
const QString hollow = QStringLiteral("\u25E6");

// Nesting is flattened into depths. For "- one\n- two\n  - inner" the result is three sibling
// blocks with depths 1, 1 and 2. Ordered markers keep the source numbering, so a list starting at
// 7 yields "7.", "8." and "9.". Only the first paragraph of an item shows the marker. Code loses
// its trailing line feeds, which leaves an empty string when it holds nothing else, yet the block
// itself remains.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MarkdownCorpus,
    testing::Values(
        CorpusCase{"empty", "", {}},
        CorpusCase{"softBreakKeepsLines", "first line\nsecond line", {{Case::paragraph, "first line\nsecond line"}}},
        CorpusCase{"hardBreak", "one  \ntwo", {{Case::paragraph, "one\ntwo"}}},
        CorpusCase{"headingLevelOne", "# Title words", {{Case::heading, "Title words", {}, 0, 0, 1}}},
        CorpusCase{"headingLevels",
                   "## Two\n\n###### Six\n\nSetext\n===",
                   {{Case::heading, "Two", {}, 0, 0, 2},
                    {Case::heading, "Six", {}, 0, 0, 6},
                    {Case::heading, "Setext", {}, 0, 0, 1}}},
        CorpusCase{"nestedBullets",
                   "- one\n- two\n  - inner",
                   {{Case::paragraph, "one", bullet, 1},
                    {Case::paragraph, "two", bullet, 1},
                    {Case::paragraph, "inner", hollow, 2}}},
        CorpusCase{"orderedList",
                   "1. first\n2. second",
                   {{Case::paragraph, "first", "1.", 1}, {Case::paragraph, "second", "2.", 1}}},
        CorpusCase{"orderedListStartNumber",
                   "7. seven\n8. eight\n9. nine",
                   {{Case::paragraph, "seven", "7.", 1},
                    {Case::paragraph, "eight", "8.", 1},
                    {Case::paragraph, "nine", "9.", 1}}},
        CorpusCase{"orderedInsideBullet",
                   "- outer\n\n  3. three\n  4. four",
                   {{Case::paragraph, "outer", bullet, 1},
                    {Case::paragraph, "three", "3.", 2},
                    {Case::paragraph, "four", "4.", 2}}},
        CorpusCase{"bulletInsideOrdered",
                   "1. outer\n   - inner",
                   {{Case::paragraph, "outer", "1.", 1}, {Case::paragraph, "inner", hollow, 2}}},
        CorpusCase{"itemOfTwoParagraphs",
                   "- first\n\n  second\n- next",
                   {{Case::paragraph, "first", bullet, 1},
                    {Case::paragraph, "second", {}, 1},
                    {Case::paragraph, "next", bullet, 1}}},
        CorpusCase{"nestedQuotes", "> > deep", {{Case::paragraph, "deep", {}, 0, 2}}},
        CorpusCase{
            "quoteThenText", "> quoted\n\nplain", {{Case::paragraph, "quoted", {}, 0, 1}, {Case::paragraph, "plain"}}},
        CorpusCase{"listInQuote", "> - item", {{Case::paragraph, "item", bullet, 1, 1}}},
        CorpusCase{"fencedCodeDropsTrailingLineFeeds", "```swift\nlet a = 1\n\n\n```", {{Case::code, "let a = 1"}}},
        CorpusCase{"codeOfLineFeedsOnly", "```\n\n\n```", {{Case::code, ""}}},
        CorpusCase{"emptyFence", "```\n```", {{Case::code, ""}}},
        CorpusCase{"indentedCode", "    x = 1\n    y = 2", {{Case::code, "x = 1\ny = 2"}}},
        CorpusCase{"codeKeepsLinksAndMarkup",
                   "```\n[a](http://x.example) *b*\n```",
                   {{Case::code, "[a](http://x.example) *b*"}}},
        CorpusCase{"rule",
                   "above\n\n---\n\nbelow",
                   {{Case::paragraph, "above"}, {Case::rule, ""}, {Case::paragraph, "below"}}},
        CorpusCase{"inlineStylesKeepText", "a *b* **c** `d` ~~e~~", {{Case::paragraph, "a b c d e"}}},
        CorpusCase{"entities", "&amp; &copy; &#65; &#x42; &bogus;", {{Case::paragraph, "& \u00A9 A B &bogus;"}}},
        CorpusCase{"rawHtmlStaysText", "<b>bold</b>", {{Case::paragraph, "<b>bold</b>"}}}),
    bramblet::test::caseName);

TEST(MarkdownBlock, ListItemIdsBelongToTheInnermostItem)
{
    const auto blocks = parse("- one\n- two\n  - inner");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_NE(blocks[0].listItemId, blocks[1].listItemId);
    // The nested block takes the id of its own item, not that of the item around it.
    EXPECT_NE(blocks[1].listItemId, blocks[2].listItemId);

    const auto twoParagraphs = parse("- first\n\n  second");
    ASSERT_EQ(twoParagraphs.size(), 2u);
    // Both paragraphs share one id, which ties the second to its item although it has no marker.
    EXPECT_EQ(twoParagraphs[0].listItemId, twoParagraphs[1].listItemId);
}

TEST(MarkdownBlock, InlineAttributesStayOnTheText)
{
    const auto blocks = parse("a *b* **c** `d` ~~e~~");
    ASSERT_EQ(blocks.size(), 1u);
    const auto &runs = blocks[0].text.runs();
    std::vector<unsigned> flags;
    for (const auto &r : runs)
        flags.push_back(r.attributes.inlineFlags);
    // The plain spaces between styled words form runs of their own: "a ", "b", " ", "c", " ", "d",
    // " ", "e" give eight entries, with no empty run at the end.
    EXPECT_EQ(flags,
              (std::vector<unsigned>{0, AttributedText::Emphasis, 0, AttributedText::StrongEmphasis, 0,
                                     AttributedText::Code, 0, AttributedText::Strikethrough}));
}

TEST(MarkdownBlock, TableWithHeaderAlignmentsAndBody)
{
    const auto blocks = parse("| Name | Size |\n|:---:|---:|\n| a | 1 |");
    ASSERT_EQ(blocks.size(), 1u);
    const MarkdownBlock &t = blocks[0];
    EXPECT_EQ(t.kind.kind, Case::table);
    EXPECT_TRUE(t.kind.hasHeader);
    EXPECT_EQ(t.kind.alignments, (std::vector<Align>{Align::center, Align::right}));
    // The header is stored as the first row, so one header and one body line make two rows.
    ASSERT_EQ(t.kind.rows.size(), 2u);
    EXPECT_EQ(cellTexts(t.kind.rows[0]), (QStringList{"Name", "Size"}));
    EXPECT_EQ(cellTexts(t.kind.rows[1]), (QStringList{"a", "1"}));
    // A table's words live only in its cells.
    EXPECT_TRUE(t.text.isEmpty());
    EXPECT_FALSE(t.listMarker);
}

TEST(MarkdownBlock, TableRowsAreCutOrPaddedToTheColumns)
{
    const auto blocks = parse("| a | b | c |\n|---|---|---|\n| 1 |\n| 1 | 2 | 3 | 4 |\n| | | |");
    ASSERT_EQ(blocks.size(), 1u);
    const auto &rows = blocks[0].kind.rows;
    ASSERT_EQ(rows.size(), 4u);
    // The header fixes three columns: the short row gains two empty cells, and the row of four
    // loses its last.
    EXPECT_EQ(cellTexts(rows[1]), (QStringList{"1", "", ""}));
    EXPECT_EQ(cellTexts(rows[2]), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(cellTexts(rows[3]), (QStringList{"", "", ""}));
    for (const auto &row : rows)
        EXPECT_EQ(row.size(), blocks[0].kind.alignments.size());
}

TEST(MarkdownBlock, IdsCountTablesToo)
{
    const auto blocks = parse("# H\n\n| a |\n|---|\n| b |\n\ntext\n\n---");
    // Heading, table, paragraph and rule: the table takes one id as a whole, and its cells take
    // none.
    ASSERT_EQ(blocks.size(), 4u);
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].id, int(i));
    EXPECT_EQ(blocks[1].kind.kind, Case::table);
    EXPECT_EQ(blocks[3].kind.kind, Case::rule);
}

TEST(MarkdownBlock, TableAsFirstBlockOfAListItem)
{
    const auto blocks = parse("- | a |\n  |---|\n  | b |\n\n  after");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].kind.kind, Case::table);
    EXPECT_EQ(blocks[0].listDepth, 1);
    // A table does not show the marker itself. The bullet passes to the next block of the same
    // item, so the paragraph "after" carries it although it comes second.
    EXPECT_FALSE(blocks[0].listMarker);
    EXPECT_EQ(blocks[0].listItemId, blocks[1].listItemId);
    EXPECT_EQ(blocks[1].listMarker, bullet);
}

TEST(MarkdownBlock, TableCellsKeepLinksTheTestAccepts)
{
    // The link test applies to header and body cells alike, here accepting one host and refusing
    // the other.
    const auto blocks = parse("| [x](https://a.example) |\n|---|\n| [y](https://b.example) |",
                              [](const QUrl &u) { return u.host() == "a.example"; });
    ASSERT_EQ(blocks.size(), 1u);
    const auto &rows = blocks[0].kind.rows;
    EXPECT_EQ(plain(rows[0][0]), "x");
    EXPECT_TRUE(rows[0][0].runs().front().attributes.hasLink());
    EXPECT_EQ(plain(rows[1][0]), "y (https://b.example)");
}

struct LinkCase {
    const char *name;
    QString markdown;
    bool accept;
    QString text;
    bool keepsLink;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class MarkdownLinkPolicy : public testing::TestWithParam<LinkCase> {};

TEST_P(MarkdownLinkPolicy, AppliesTheCallersTest)
{
    const LinkCase &c = GetParam();
    const auto blocks = parse(c.markdown, c.accept ? acceptAll : refuseAll);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(plain(blocks[0].text), c.text);
    // The link may sit on any run: in "see [the docs](...)" the leading "see " has none, so
    // looking at the first run alone would miss it.
    bool anyLink = false;
    for (const auto &run : blocks[0].text.runs())
        anyLink = anyLink || run.attributes.hasLink();
    EXPECT_EQ(anyLink, c.keepsLink);
}

INSTANTIATE_TEST_SUITE_P(
    Links, MarkdownLinkPolicy,
    testing::Values(
        LinkCase{"refusedLabelGetsAddress", "see [the docs](https://docs.example/a) now", false,
                 "see the docs (https://docs.example/a) now", false},
        LinkCase{"refusedAutolinkOnlyLosesLink", "<https://docs.example/a>", false, "https://docs.example/a", false},
        LinkCase{"acceptedStaysLink", "see [the docs](https://docs.example/a)", true, "see the docs", true},
        LinkCase{"styledPiecesEachGetTheAddress", "[a **b**](https://x.example)", false,
                 "a  (https://x.example)b (https://x.example)", false},
        LinkCase{"twoLinksInOrder", "[a](https://one.example) and [b](https://two.example)", false,
                 "a (https://one.example) and b (https://two.example)", false},
        LinkCase{"emailAutolink", "<me@example.com>", false, "me@example.com (mailto:me@example.com)", false},
        LinkCase{"headingLinks", "# [t](https://h.example)", false, "t (https://h.example)", false}),
    bramblet::test::caseName);

TEST(MarkdownBlock, LinkTestSeesTheAddress)
{
    QList<QUrl> asked;
    parse("[a](https://one.example/x?y=1) [b](mailto:me@example.com)", [&](const QUrl &u) {
        asked << u;
        return true;
    });
    // Each address is asked about once, and the later link comes first, so a link test must not
    // rely on document order.
    EXPECT_EQ(asked, (QList<QUrl>{QUrl("mailto:me@example.com"), QUrl("https://one.example/x?y=1")}));
}

TEST(MarkdownBlock, MissingLinkTestRefusesEverything)
{
    // Calls the parser directly with a null test, which has to give the same text as a test that
    // refuses.
    const auto blocks = MarkdownBlock::parse("[a](https://x.example)", nullptr);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(plain(blocks[0].text), "a (https://x.example)");
}

TEST(MarkdownBlock, ParsingIsRepeatable)
{
    const QString source = "# T\n\n- a\n  - b\n\n> q\n\n| x |\n|---|\n| y |";
    // The source mixes a heading, nested lists, a quote and a table, so nothing the comparison
    // covers may depend on an earlier call.
    EXPECT_EQ(parse(source), parse(source));
}

TEST(AttributedText, EditingKeepsAttributesInPlace)
{
    AttributedText::Attributes bold{AttributedText::StrongEmphasis, {}};
    AttributedText::Attributes link{0, QUrl("https://x.example")};
    AttributedText t;
    t.append("ab", bold);
    t.append("cd", link);
    t.append("e");
    EXPECT_EQ(t.runs().size(), 3u);
    // Position 2 is the border between the bold and the linked run. The inserted text takes on
    // neither and becomes a plain run between them.
    t.insert(2, "XY");
    EXPECT_EQ(t.string(), "abXYcde");
    EXPECT_EQ(t.runs()[1].attributes, AttributedText::Attributes{});
    // Characters 4 and 5 are "cd", the whole linked run.
    t.clearLink(4, 6);
    // The cleared run now has the same attributes as the neighbours without styling.
    EXPECT_EQ(t.runs().size(), 2u);
    t.removeLast();
    EXPECT_EQ(t.string(), "abXYcd");
    // The end position is exclusive: 1 to 3 covers two characters.
    EXPECT_EQ(t.substring(1, 3), "bX");
    AttributedText piece;
    piece.appendPiece(t, 1, 3);
    // The copied piece is "bX", so its first run is the bold "b", cut out of the longer run "ab".
    EXPECT_EQ(piece.runs().front().attributes, bold);
}

} // namespace
