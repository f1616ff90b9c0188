// The screen must not depend on how the output was split into reads: sequences that arrive whole take
// shorter paths through the parser and the printer than ones cut into pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TerminalHarness.h"

using namespace Gossamvex;
using namespace Gossamvex::test;

namespace {

// Random terminal output: text in several scripts, joiners and selectors, colours in both separator
// forms, cursor movement, editing, modes, and some malformed sequences.
std::string randomOutput(std::mt19937 &rng, size_t pieces)
{
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto num = [&](int n) { return std::to_string(pick(n)); };
    const char *text[] = {"\xe4\xb8\xad",
                          "\xf0\x9f\x98\x80",
                          "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
                          "\xe2\x80\x8d",
                          "\xf0\x9f\x91\xa9",
                          "\xe2\x98\xba",
                          "\xef\xb8\x8f",
                          "\xef\xb8\x8e",
                          "\xe2\x8c\x9a",
                          "e\xcc\x81",
                          "\xcc\x81",
                          "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5",
                          "\xc3\xa9",
                          "\xc3",
                          "\xa9",
                          "\x7f"};
    std::string out;
    for (size_t k = 0; k < pieces; ++k) {
        switch (pick(14)) {
        case 0:
        case 1: {
            const int n = 1 + pick(30);
            for (int i = 0; i < n; ++i)
                out += char(' ' + pick(95));
            break;
        }
        case 2:
            out += text[pick(int(std::size(text)))];
            break;
        case 3:
            out += "\x1b[" + num(110) + "m";
            break;
        case 4:
            out += "\x1b[38;5;" + num(300) + ";48;2;" + num(256) + ";" + num(256) + ";" + num(256) + "m";
            break;
        case 5:
            out += "\x1b[38:2::" + num(256) + ":" + num(256) + ":" + num(256) + ";1;4m";
            break;
        case 6:
            out += "\x1b[" + num(12) + ";" + num(40) + "H";
            break;
        case 7: {
            const char finals[] = "ABCDEFGJKLMPSTX@`abde";
            out += "\x1b[" + (pick(3) ? num(5) : "") + finals[pick(int(sizeof finals - 1))];
            break;
        }
        case 8: {
            const char *controls[] = {"\r",
                                      "\n",
                                      "\r\n",
                                      "\t",
                                      "\b",
                                      "\x0b",
                                      "\x1b"
                                      "7",
                                      "\x1b"
                                      "8",
                                      "\x1b"
                                      "M",
                                      "\x1b"
                                      "D",
                                      "\x1b"
                                      "E",
                                      "\x0e",
                                      "\x0f"};
            out += controls[pick(int(std::size(controls)))];
            break;
        }
        case 9: {
            const char *modes[] = {"\x1b[4h",   "\x1b[4l",   "\x1b[?7l",  "\x1b[?7h",  "\x1b[?6h",
                                   "\x1b[?6l",  "\x1b[?25l", "\x1b[?69h", "\x1b[?69l", "\x1b[2;5s",
                                   "\x1b[3;7r", "\x1b[r",    "\x1b(0",    "\x1b(B"};
            out += modes[pick(int(std::size(modes)))];
            break;
        }
        case 10: {
            // Malformed or unusual: controls and bytes that break a sequence, limits, intermediates.
            const char *odd[] = {"\x1b[1\r2H",
                                 "\x1b[1\x18"
                                 "2m",
                                 "\x1b[:5m",
                                 "\x1b[1?h",
                                 "\x1b[2 q",
                                 "\x1b[?:1h",
                                 "\x1b[1\xc3"
                                 "x",
                                 "\x1b[99999999999999B",
                                 "\x1b\x1b[5m",
                                 "\x1b[>1;2m",
                                 "\x1b[1;2"};
            out += odd[pick(int(std::size(odd)))];
            break;
        }
        case 11:
            out += "\x1b[" + std::string(size_t(25 + pick(15)), ';') + "1m";
            break;
        case 12:
            out += "\x1b]0;title " + num(100) + "\x07";
            break;
        default:
            out += "\x1b[" + num(4) + (pick(2) ? "J" : "K");
            break;
        }
    }
    return out;
}

// Every cell of the scroll-back and the screen, the cursor and the current attribute.
std::string state(Harness &h)
{
    std::string out;
    Buffer &b = h.b();
    for (int i = 0; i < b.lines().count(); ++i) {
        const BufferLine &line = b.lines()[i];
        out += line.isWrapped ? "+" : "-";
        for (int c = 0; c < line.dataSize(); ++c) {
            const CharData &cd = line[c];
            out += h.t.stringForCellCode(cd.code) + "/" + std::to_string(cd.width) + cd.attribute.toSgr();
            out += std::to_string(cd.attribute.style.rawValue) + " ";
        }
        out += "\n";
    }
    out += "cursor " + std::to_string(b.x()) + "," + std::to_string(b.y()) + " " + h.in().curAttr().toSgr() +
        std::to_string(h.in().curAttr().style.rawValue);
    return out;
}

TEST(TerminalChunking, ScreenDoesNotDependOnHowOutputIsSplit)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 150; ++round) {
        const std::string output = randomOutput(rng, 120);
        Harness whole(23, 7, 15);
        whole.feed(output);
        Harness pieces(23, 7, 15);
        for (size_t i = 0; i < output.size();) {
            const size_t n = std::min(output.size() - i, size_t(1 + rng() % 6));
            pieces.feed(std::string_view(output).substr(i, n));
            i += n;
        }
        ASSERT_EQ(state(whole), state(pieces)) << "round " << round;
    }
}

TEST(TerminalChunking, EveryLeadAndSecondByteDecodesAsWhenSplit)
{
    // A sequence that arrives whole is decoded in one step, one split across reads a byte at a time;
    // valid, broken and overlong forms after every lead byte must come out the same.
    const uint8_t seconds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    const uint8_t laters[] = {0x80, 0xBF, 0x41, 0xC3};
    Harness whole(30, 3, 0);
    Harness pieces(30, 3, 0);
    whole.feed("\n\n");
    pieces.feed("\n\n");
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (uint8_t second : seconds) {
            for (uint8_t third : laters) {
                for (uint8_t fourth : laters) {
                    std::string text = "a";
                    text += char(lead);
                    text += char(second);
                    text += char(third);
                    text += char(fourth);
                    text += "bcdefg\r\n";
                    whole.feed(text);
                    for (char c : text)
                        pieces.feed(std::string(1, c));
                    ASSERT_EQ(whole.row(1), pieces.row(1)) << lead << " " << int(second) << " " << int(third);
                }
            }
        }
    }
}

// Strings whose payload holds bytes that are controls elsewhere: UTF-8 continuation bytes in the C1
// range, SUB. Each is fed in two reads split at every position and must leave the same screen and title.
struct StringCase {
    const char *name;
    std::string bytes;
    std::string row;
    std::vector<std::string> titles;
};

class StringAtEverySplit : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringAtEverySplit, LeavesTheSameScreen)
{
    const auto &c = GetParam();
    for (size_t split = 0; split <= c.bytes.size(); ++split) {
        Harness h(20, 2, 0);
        h.feed(std::string_view(c.bytes).substr(0, split));
        h.feed(std::string_view(c.bytes).substr(split));
        EXPECT_EQ(h.row(0), c.row) << "split at " << split;
        EXPECT_EQ(h.host.titles, c.titles) << "split at " << split;
    }
}

// A DEL inside DCS data is dropped wherever the reads are cut: the request is the same and so is the reply.
TEST(DcsAtEverySplit, DeleteInsideARequestIsDroppedWhateverTheSplit)
{
    const std::string bytes = "\x1bP$qm\x7f\x1b\\";
    for (size_t split = 0; split <= bytes.size(); ++split) {
        Harness h(20, 2, 0);
        h.feed(std::string_view(bytes).substr(0, split));
        h.feed(std::string_view(bytes).substr(split));
        EXPECT_EQ(h.host.sent, "\x1bP1$r0m\x1b\\") << "split at " << split;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, StringAtEverySplit,
    ::testing::Values(
        // ~/Документ-like title: d0 94 and d1 83 hold continuation bytes 0x94 and 0x83.
        StringCase{"cyrillicTitle",
                   "\x1b]0;~/\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc\x07$ ",
                   "$ ",
                   {"~/\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc"}},
        // U+201C ends in 0x9C, the 8-bit string terminator.
        StringCase{"quoteTitle", "\x1b]2;\xe2\x80\x9cq\xe2\x80\x9d\x1b\\$", "$", {"\xe2\x80\x9cq\xe2\x80\x9d"}},
        StringCase{"subCancelsOsc", "\x1b]0;t\x1ax\x07y", "xy", {}},
        StringCase{"canCancelsOsc", "\x1b]0;t\x18x\x07y", "xy", {}},
        StringCase{"dcsUtf8Payload", "\x1bPzz\xd0\x94\xd0\x94\x1b\\$", "$", {}},
        StringCase{"dcsC1OnlyPayload", "\x1bPq\x90\x9c\x9b\x9d\x1b\\$", "$", {}},
        StringCase{"sosUtf8Payload", "\x1bX\xd0\x94\xe2\x80\x9c\x1b\\$", "$", {}},
        StringCase{"pmUtf8Payload", "\x1b^\xd0\x94\xc2\x9b\x1b\\$", "$", {}},
        StringCase{"apcUtf8Payload", "\x1b_X\xd0\x94\xe2\x80\x9c\x1b\\$", "$", {}},
        StringCase{"ignoredDcsUtf8Payload", "\x1bP1:2q\xd0\x94\x1b\\$", "$", {}}),
    [](const ::testing::TestParamInfo<StringCase> &info) { return std::string(info.param.name); });

} // namespace
