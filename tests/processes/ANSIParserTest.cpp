// Log lines with real colour sequences, as servers and build tools print them.

#include "processes/ANSIParser.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bramblet {
namespace {

// Differs from every colour the table expects from a sequence, so a run that fell back to the
// default can't pass for a coloured one.
const HexColor defaultColor = HexColor::fromHex(u"ABCDEF");

// One expected run. The colour is six upper-case hex digits without a leading #, the form
// hexString() is compared in.
struct Piece {
    QString text;
    QString color;
    bool bold = false;
};

// The name becomes part of the GoogleTest name, so it may hold only ASCII letters, digits and
// underscores and must be unique in the table. Pieces are listed in text order.
struct ColourCase {
    const char *name;
    QString line;
    std::vector<Piece> pieces;
    ANSIParser::Palette palette = ANSIParser::Palette::dark;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name. Without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const ColourCase &c, std::ostream *os)
{
    *os << c.name;
}

class ColourParsing : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourParsing, GivesColouredRuns)
{
    const ColourCase &c = GetParam();
    const ANSIParser::ColoredText result = ANSIParser(c.palette).parse(c.line, defaultColor);
    QString joined;
    // Has to stop the test on a mismatch, because the loop indexes pieces by run number and a
    // surplus run would read past the end.
    ASSERT_EQ(result.runs.size(), qsizetype(c.pieces.size()));
    for (qsizetype i = 0; i < result.runs.size(); ++i) {
        const ANSIParser::Run &run = result.runs[i];
        const Piece &piece = c.pieces[std::size_t(i)];
        EXPECT_EQ(result.text.sliced(run.start, run.length), piece.text) << "run " << i;
        EXPECT_EQ(run.color.hexString(), piece.color) << "run " << i;
        EXPECT_EQ(run.bold, piece.bold) << "run " << i;
        joined += piece.text;
    }
    // The slices alone would not reveal text lying outside every run. Comparing the joined pieces
    // with the whole text shows that the runs cover it without gaps or overlaps.
    EXPECT_EQ(result.text, joined);
}

const QString esc = QStringLiteral("\x1b");
// The same colour as defaultColor, in hexString() form; the two have to change together.
const QString def = QStringLiteral("ABCDEF");

// Sequences that change neither colour nor weight don't split a run, so "a", "b", "c" and "d"
// around cursor codes come out as one "abcd". Code 22 ends bold but keeps the colour. In the
// 256-colour form, indexes below 16 use the palette, so 1 gives the same red as code 31. Index 196
// is 16 + 5*36, full red in the 6x6x6 cube, and 244 is the grey 8 + 10*12 = 128, hex 80. Extended
// background codes must consume their parameters, or the 1 in 48;5;1 would turn on bold.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourParsing,
    testing::Values(
        ColourCase{"plain", QStringLiteral("plain text"), {{QStringLiteral("plain text"), def}}},
        ColourCase{"empty", QString(), {}},
        ColourCase{"red_then_reset",
                   esc + "[31mred" + esc + "[0m plain",
                   {{QStringLiteral("red"), QStringLiteral("EF4444")}, {QStringLiteral(" plain"), def}}},
        ColourCase{"bold_green_then_regular_then_default",
                   esc + "[1;32mok" + esc + "[22mthin" + esc + "[39mdef",
                   {{QStringLiteral("ok"), QStringLiteral("22C55E"), true},
                    {QStringLiteral("thin"), QStringLiteral("22C55E")},
                    {QStringLiteral("def"), def}}},
        ColourCase{"bright",
                   esc + "[91ma" + esc + "[97mb",
                   {{QStringLiteral("a"), QStringLiteral("F87171")}, {QStringLiteral("b"), QStringLiteral("FFFFFF")}}},
        ColourCase{"light_white_is_grey",
                   esc + "[37mg",
                   {{QStringLiteral("g"), QStringLiteral("4B5563")}},
                   ANSIParser::Palette::light},
        ColourCase{"dark_white", esc + "[37mg", {{QStringLiteral("g"), QStringLiteral("E5E7EB")}}},
        ColourCase{"cursor_and_mode_sequences_vanish",
                   QStringLiteral("a") + esc + "[2Kb" + esc + "[?25lc" + esc + "[1Ad",
                   {{QStringLiteral("abcd"), def}}},
        ColourCase{"underline_and_background_ignored", esc + "[4;41mX", {{QStringLiteral("X"), def}}},
        ColourCase{
            "cut_off_sequence_stays", QStringLiteral("x") + esc + "[31", {{QStringLiteral("x") + esc + "[31", def}}},
        ColourCase{"osc_stays", esc + "]0;title\x07" + "x", {{esc + QStringLiteral("]0;title\x07x"), def}}},
        ColourCase{"empty_parameters_reset",
                   esc + "[1;31ma" + esc + "[mb",
                   {{QStringLiteral("a"), QStringLiteral("EF4444"), true}, {QStringLiteral("b"), def}}},
        ColourCase{"color256_cube", esc + "[38;5;196mr", {{QStringLiteral("r"), QStringLiteral("FF0000")}}},
        ColourCase{"color256_palette_part", esc + "[38;5;10mg", {{QStringLiteral("g"), QStringLiteral("4ADE80")}}},
        ColourCase{"color256_grey", esc + "[38;5;244mg", {{QStringLiteral("g"), QStringLiteral("808080")}}},
        // The index 1 is a sub-parameter, not bold.
        ColourCase{"color256_index_is_no_code", esc + "[38;5;1mX", {{QStringLiteral("X"), QStringLiteral("EF4444")}}},
        ColourCase{"true_colour", esc + "[38;2;255;128;0mo", {{QStringLiteral("o"), QStringLiteral("FF8000")}}},
        ColourCase{"bold_true_colour",
                   esc + "[1;38;2;10;20;30mb" + esc + "[0m.",
                   {{QStringLiteral("b"), QStringLiteral("0A141E"), true}, {QStringLiteral("."), def}}},
        ColourCase{
            "background_extended_skipped", esc + "[48;5;1mX" + esc + "[48;2;1;2;3mY", {{QStringLiteral("XY"), def}}},
        // What a Node dev server prints: "  ➜  Local:   http://localhost:5173/"
        ColourCase{"dev_server_banner",
                   QStringLiteral("  ") + esc + "[32m\u279c" + esc + "[39m  " + esc + "[1mLocal" + esc +
                       "[22m:   " + esc + "[36mhttp://localhost:" + esc + "[1m5173" + esc + "[22m/" + esc + "[39m",
                   {{QStringLiteral("  "), def},
                    {QStringLiteral("\u279c"), QStringLiteral("22C55E")},
                    {QStringLiteral("  "), def},
                    {QStringLiteral("Local"), def, true},
                    {QStringLiteral(":   "), def},
                    {QStringLiteral("http://localhost:"), QStringLiteral("06B6D4")},
                    {QStringLiteral("5173"), QStringLiteral("06B6D4"), true},
                    {QStringLiteral("/"), QStringLiteral("06B6D4")}}}),
    [](const testing::TestParamInfo<ColourCase> &info) { return std::string(info.param.name); });

// The first line ends with red and bold still on. The same parser must begin the second line with
// the default colour and regular weight.
TEST(ANSIParserTest, NothingCarriesOverBetweenLines)
{
    const ANSIParser parser;
    parser.parse(QStringLiteral("\x1b[1;31mopen"), defaultColor);
    const auto next = parser.parse(QStringLiteral("next"), defaultColor);
    ASSERT_EQ(next.runs.size(), 1);
    EXPECT_EQ(next.runs[0].color, defaultColor);
    EXPECT_FALSE(next.runs[0].bold);
}

// Only sequences ending in "m" are removed, including the bare one without parameters. The erase
// sequence "[2K" stays, whereas parse() drops it from its text.
TEST(ANSIParserTest, StripColorCodesKeepsOtherSequences)
{
    EXPECT_EQ(ANSIParser::stripColorCodes(QStringLiteral("\x1b[1;31mred\x1b[0m \x1b[2Kx\x1b[m")),
              QStringLiteral("red \x1b[2Kx"));
}

} // namespace
} // namespace bramblet
