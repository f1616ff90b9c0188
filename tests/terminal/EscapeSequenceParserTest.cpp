// The parser on its own: without a terminal every sequence reaches a fallback, which the tests record.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/core/EscapeSequenceParser.h"

using namespace Gossamvex;

namespace {

// Drives the parser by itself and compares what it reports as text. Recorder both owns the parser
// and serves as its handler: feed passes one chunk to parse, the callbacks append lines to events
// during that call, and all joins them with '|'. Parser state lives on between feeds, so a
// sequence may be split over chunks. The case table covers single sequences, the next test
// compares whole input with byte-by-byte input, and the rest cover the length cap, raw parameter
// text, reset and the transition table.
std::string str(ByteSpan s)
{
    return std::string(s.begin(), s.end());
}
std::string str(const Bytes &s)
{
    return std::string(s.begin(), s.end());
}

// The comma goes before every element but the first, so an empty list gives an empty string and a
// list of one zero gives "0".
std::string joinInts(const std::vector<int> &v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + std::to_string(v[i]);
    return out;
}

// Records every call as one line of text.
struct Recorder : ParserHandler {
    // The parser is handed this very object and calls back into it while parse runs, so a test
    // uses one Recorder for one stream and a fresh one for the next.
    EscapeSequenceParser parser{this};
    std::vector<std::string> events;
    // Raw parameter text of the latest CSI sequence; an earlier one is overwritten.
    std::string lastParsTxt;
    int errors = 0;

    // One event per call, so the same text fed in two chunks may be recorded as two events.
    void print(ByteSpan s) override { events.push_back("print:" + str(s)); }
    // Control bytes leave no event: "ab\r\ncd" is recorded as two prints with nothing between
    // them.
    void execute(uint8_t) override {}
    void csiDispatch(const std::vector<int> &pars, const Bytes &collect, uint8_t f) override
    {
        // Fetched during the callback, while the parser is still at the sequence being dispatched.
        lastParsTxt = str(parser.parameterText());
        events.push_back("csi:" + str(collect) + "[" + joinInts(pars) + "]" + char(f));
    }
    void escDispatch(const Bytes &collect, uint8_t f) override { events.push_back("esc:" + str(collect) + char(f)); }
    void oscDispatch(int64_t n, ByteSpan data) override
    {
        events.push_back("osc:" + std::to_string(n) + ";" + str(data));
    }
    void apcDispatch(uint8_t id, ByteSpan data) override
    {
        events.push_back(std::string("apc:") + char(id) + ";" + str(data));
    }
    // Counts the error and leaves no event, so the cases check errors by number; the text that
    // follows an error still arrives as a print.
    bool parseError(const ParsingState &) override
    {
        ++errors;
        return false;
    }

    // One call is one read from the parser's point of view. The span points into the argument,
    // which lives until parse returns, and returning the Recorder lets calls be chained.
    Recorder &feed(const std::string &bytes)
    {
        parser.parse(ByteSpan(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
        return *this;
    }
    std::string all() const
    {
        std::string out;
        for (auto &e : events)
            out += e + "|";
        return out;
    }
};

struct ParseCase {
    const char *name;
    // Fed in order to the same parser, one parse call per element, so where a string is cut
    // decides where a read starts.
    std::vector<std::string> chunks;
    std::string expected;
    int errors = 0;
};

class ParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTable, ProducesEvents)
{
    const auto &c = GetParam();
    Recorder r;
    for (auto &chunk : c.chunks)
        r.feed(chunk);
    EXPECT_EQ(r.all(), c.expected);
    EXPECT_EQ(r.errors, c.errors);
}

// Kept as a string of its own because a hex escape in a literal swallows the hex digits after it;
// the split literals in the cases below, such as "\x9c" followed by "cd", are there for the same
// reason.
const std::string ESC = "\x1b";

INSTANTIATE_TEST_SUITE_P(
    Sequences, ParserTable,
    ::testing::Values(
        ParseCase{"cup", {ESC + "[1;2H"}, "csi:[1,2]H|"}, ParseCase{"noParams", {ESC + "[H"}, "csi:[0]H|"},
        ParseCase{"emptyFirst", {ESC + "[;5H"}, "csi:[0,5]H|"},
        ParseCase{"colonSeparated", {ESC + "[38:2:10:20:30m"}, "csi:[38,2,10,20,30]m|"},
        ParseCase{"colonAfterCsiIsError", {ESC + "[:5m"}, "print:5m|", 1},
        ParseCase{"privateMarker", {ESC + "[?25h"}, "csi:?[25]h|"},
        ParseCase{"markerAfterParamIgnored", {ESC + "[1?h"}, ""},
        ParseCase{"intermediate", {ESC + "[2 q"}, "csi: [2]q|"},
        ParseCase{"oscBel", {ESC + "]0;title\x07"}, "osc:0;title|"},
        ParseCase{"oscSt", {ESC + "]0;title" + ESC + "\\x"}, "osc:0;title|esc:\\|print:x|"},
        ParseCase{"c1StInsideScan",
                  {ESC +
                   "]0;ab\x9c"
                   "cd\x07"},
                  "osc:0;ab\x9c"
                  "cd|"},
        // In a string 0x80-0x9F are UTF-8 continuation bytes, wherever a read starts.
        ParseCase{"c1StAtReadStartIsPayload",
                  {ESC + "]0;ab",
                   "\x9c"
                   "cd\x07"},
                  "osc:0;ab\x9c"
                  "cd|"},
        ParseCase{"c1AtReadStartInApcIsPayload", {ESC + "_Xa\xd0", "\x94" + ESC + "\\"}, "apc:X;a\xd0\x94|esc:\\|"},
        ParseCase{"dcsUtf8PayloadIsNotText", {ESC + "Pzz\xd0\x94\xd0\x94" + ESC + "\\$"}, "esc:\\|print:$|"},
        ParseCase{"sosC1PayloadIsNotText", {ESC + "X\xd0", "\x94\x9c" + ESC + "\\$"}, "esc:\\|print:$|"},
        ParseCase{"nonNumericOsc", {ESC + "]x;y\x07"}, "osc:0;y|"}, ParseCase{"oscCanDrops", {ESC + "]0;a\x18"}, ""},
        ParseCase{"oscSubCancels",
                  {ESC +
                   "]0;a\x1a"
                   "b\x07"},
                  "print:b|"},
        ParseCase{"oscSubAtReadStartCancels",
                  {ESC + "]0;a",
                   "\x1a"
                   "b\x07"},
                  "print:b|"},
        ParseCase{"utf8Title", {ESC + "]2;\xc3\xa9\x07"}, "osc:2;\xc3\xa9|"},
        ParseCase{"apcFallback", {ESC + "_Xabc" + ESC + "\\"}, "apc:X;abc|esc:\\|"},
        ParseCase{"splitCsi", {ESC + "[3", "1m"}, "csi:[31]m|"},
        ParseCase{"splitOsc", {ESC + "]0;ab", "c\x07"}, "osc:0;abc|"},
        ParseCase{"c1CsiInGroundIsText",
                  {"a\x9b"
                   "b"},
                  "print:a\x9b"
                  "b|"},
        ParseCase{"c1CsiAfterEsc",
                  {ESC +
                   "\x9b"
                   "5m"},
                  "csi:[5]m|"},
        ParseCase{"canAbandons",
                  {ESC +
                   "[1\x18"
                   "2m"},
                  "print:2m|"},
        ParseCase{"leadByteInCsiIsError",
                  {ESC +
                   "[1\xc3"
                   "x"},
                  "print:x|",
                  1},
        ParseCase{"textAroundControls", {"ab\r\ncd"}, "print:ab|print:cd|"},
        ParseCase{"escDispatch", {ESC + "(0" + ESC + "7"}, "esc:(0|esc:7|"},
        ParseCase{"sosIgnored", {ESC + "Xignored" + ESC + "\\z"}, "esc:\\|print:z|"},
        ParseCase{"hugeParamClamped", {ESC + "[99999999999999999999999A"}, "csi:[1073741823]A|"},
        ParseCase{"tooManyParamsDropped", {ESC + "[" + std::string(40, ';') + "m" + "x"}, "print:x|"},
        ParseCase{"thirtyTwoParamsKept",
                  {ESC + "[" + std::string(31, ';') + "m"},
                  "csi:[" + joinInts(std::vector<int>(32, 0)) + "]m|"}),
    bramblet::test::caseName);

// A sequence that arrives whole is read in one pass; one that arrives a byte at a time goes through the
// state machine. Both must give the same events, parameter text and errors.
TEST(EscapeSequenceParser, WholeAndByteAtATimeReadTheSame)
{
    // The inputs lean towards the places where two readers could part: controls inside a sequence,
    // 32 against 33 parameters, very long numbers, and a UTF-8 character (e4 b8 ad) cut in two by
    // a rendition sequence.
    const std::vector<std::string> inputs = {
        "a" + ESC + "[1;2Hb",
        ESC + "[m" + ESC + "[0m" + ESC + "[;m",
        ESC + "[38;5;196m" + ESC + "[48;2;1;2;3mx",
        ESC + "[38:2::10:20:30m",
        ESC + "[:5m",
        ESC + "[?25h" + ESC + "[>0c" + ESC + "[=1c" + ESC + "[<1m",
        ESC + "[?:1h",
        ESC + "[1?h",
        ESC + "[??h",
        ESC + "[2 q",
        ESC + "[1\r2H",
        ESC +
            "[1\x18"
            "2m",
        ESC +
            "[1\x7f"
            "2m",
        ESC +
            "[1\xc3"
            "x",
        ESC + "[99999999999999999999999A",
        ESC + "[" + std::string(31, ';') + "m",
        ESC + "[" + std::string(32, ';') + "mx",
        ESC + "[" + std::string(512, '1') + "m",
        ESC + "[" + std::string(513, '1') + "mx",
        ESC + "[" + std::string(300, '1') + ";" + std::string(300, '2') + "mx",
        ESC + ESC + "[5m",
        ESC + "]0;t\x07" + ESC + "[3J",
        "\xe4\xb8" + ESC + "[1m\xad",
        // Numbers of every length up to past the clamp, each followed by text so that whole words of
        // the sequence can be read at once.
        ESC + "[1;12;123;1234;12345;123456;1234567;12345678;123456789;1234567890;99999999999m" + "padding text",
        ESC + "[0;01;001;0001;00000001;000000001;9;98;987;9876;98765;987654;9876543;98765432H" + "padding text",
        ESC + "[12345678:87654321:5;;;7:8m" + "padding text",
        ESC + "[?1049;2004h" + "padding text",
        ESC + "[07\x9b" + "5m" + "padding text",
    };
    for (const auto &input : inputs) {
        Recorder whole;
        whole.feed(input);
        Recorder bytes;
        for (char c : input)
            bytes.feed(std::string(1, c));
        // Text runs split at every byte when fed one at a time; compare everything else.
        auto withoutPrints = [](const std::vector<std::string> &events) {
            std::string out;
            // Printed text is joined bare and other events are fenced with '|', so "print:ab"
            // equals "print:a" then "print:b" while text moved across a sequence still shows. The
            // 6 is the length of "print:".
            for (const auto &e : events)
                out += e.starts_with("print:") ? e.substr(6) : "|" + e + "|";
            return out;
        };
        EXPECT_EQ(withoutPrints(whole.events), withoutPrints(bytes.events)) << input;
        EXPECT_EQ(whole.lastParsTxt, bytes.lastParsTxt) << input;
        EXPECT_EQ(whole.errors, bytes.errors) << input;
    }
}

TEST(EscapeSequenceParser, OversizedOscIsDroppedAndParsingContinues)
{
    Recorder r;
    // Ten bytes past the cap, so the string must overflow whichever way the "0;" prefix is
    // counted.
    std::string big(EscapeSequenceParser::maxOscLength + 10, 'a');
    r.feed(ESC + "]0;" + big.substr(0, 1000));
    // The first 1000 bytes went in with the introducer; the rest follows in reads of 64 KiB, and
    // substr shortens the last one.
    for (size_t i = 1000; i < big.size(); i += 65536)
        r.feed(big.substr(i, 65536));
    // The literal is split because 'a' and 'f' are hex digits and would join the escape.
    r.feed("\x07"
           "after");
    EXPECT_EQ(r.all(), "print:after|");
    // The buffer may overshoot the cap by one read at most, however long the string goes on.
    EXPECT_LE(r.parser.stringCapacity(), EscapeSequenceParser::maxOscLength + 65536);
}

TEST(EscapeSequenceParser, OscJustUnderTheCapIsDispatched)
{
    Recorder r;
    // Together with "0;" the string is maxOscLength - 1 bytes long.
    std::string data(EscapeSequenceParser::maxOscLength - 3, 'b');
    r.feed(ESC + "]0;" + data + "\x07");
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].size(), std::string("osc:0;").size() + data.size());
}

TEST(EscapeSequenceParser, RawParameterTextKeepsSeparators)
{
    Recorder r;
    // The parameter list holds colon and semicolon forms alike, so the raw text is what tells 38:2
    // from 38;2 and shows the empty field between the two colons.
    r.feed(ESC + "[38:2::10:20;1m");
    EXPECT_EQ(r.lastParsTxt, "38:2::10:20;1");
}

TEST(EscapeSequenceParser, ResetReturnsToGround)
{
    Recorder r;
    // The sequence is left open with 12 collected; without the reset the 'm' would complete it as
    // a rendition instead of being printed.
    r.feed(ESC + "[12");
    r.parser.reset();
    r.feed("m");
    EXPECT_EQ(r.all(), "print:m|");
}

TEST(EscapeSequenceParser, TableEntriesFollowTheStateDiagram)
{
    TransitionTable t;
    // An entry packs both answers into one number: the action above bit 4 and the next state in
    // the low four bits.
    auto action = [&](ParserState s, uint8_t c) { return ParserAction(t.entry(s, c) >> 4); };
    auto next = [&](ParserState s, uint8_t c) { return ParserState(t.entry(s, c) & 15); };
    EXPECT_EQ(action(ParserState::ground, 'a'), ParserAction::print);
    EXPECT_EQ(action(ParserState::csiEntry, ':'), ParserAction::error);
    EXPECT_EQ(action(ParserState::dcsEntry, ':'), ParserAction::ignore);
    EXPECT_EQ(next(ParserState::dcsEntry, ':'), ParserState::dcsIgnore);
    EXPECT_EQ(action(ParserState::oscString, 0x07), ParserAction::stringEnd);
    EXPECT_EQ(action(ParserState::oscString, 0x05), ParserAction::ignore);
    EXPECT_EQ(action(ParserState::escape, 0x85), ParserAction::execute);
    EXPECT_EQ(action(ParserState::escape, 0xC3), ParserAction::error);
    // The range takes in the C1 bytes 0x80 to 0x9F and the first byte after them; inside strings
    // they must stay payload, since UTF-8 uses them as continuation bytes.
    for (int c = 0x80; c <= 0xA0; ++c) {
        EXPECT_EQ(action(ParserState::oscString, uint8_t(c)), ParserAction::stringPut) << c;
        EXPECT_EQ(action(ParserState::apcString, uint8_t(c)), ParserAction::stringPut) << c;
        EXPECT_EQ(action(ParserState::dcsPassthrough, uint8_t(c)), ParserAction::dcsPut) << c;
        EXPECT_EQ(next(ParserState::sosPmApcString, uint8_t(c)), ParserState::sosPmApcString) << c;
        EXPECT_EQ(next(ParserState::dcsIgnore, uint8_t(c)), ParserState::dcsIgnore) << c;
    }
    // Right after ESC a C1 byte does act as a control: 0x9D opens an OSC string.
    EXPECT_EQ(next(ParserState::escape, 0x9D), ParserState::oscString);
    // 15 fits the four bits of an entry but names no state, so the conversion has to refuse it.
    EXPECT_FALSE(parserStateFromRaw(15).has_value());
    // The parser runs control bytes in text without the table; the table must agree.
    for (int c = 0; c < 0x20; ++c) {
        // ESC is left out because it starts a sequence and so leaves the ground state.
        if (c == 0x1B)
            continue;
        EXPECT_EQ(action(ParserState::ground, uint8_t(c)), ParserAction::execute) << c;
        EXPECT_EQ(next(ParserState::ground, uint8_t(c)), ParserState::ground) << c;
    }
}

} // namespace
