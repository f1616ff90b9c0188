// Standard input cut into lines: every case fed whole, a byte at a time and in uneven reads must
// give the same lines, and a line over the cap is reported once and dropped up to its line feed.

#include "LineFramer.h"

#include <gtest/gtest.h>

namespace bramblet::mcp {
namespace {

using Frame = LineFramer::Frame;

// Feeds small inputs to LineFramer and compares the frames with a table. Each case goes through
// frameInReads() with several read sizes, which makes line ends, carriage returns and the cap fall
// on different read boundaries. Frames from feed() come first and the one from finish(), if there
// is one, is appended last, so an unfinished last line is compared too.
Frame line(const char *text)
{
    return Frame{false, QByteArray(text)};
}
// An overlong frame carries no text, since the line is dropped.
const Frame overlong{true, {}};

struct FramingCase {
    const char *name;
    QByteArray input;
    QList<Frame> frames; // including the one finish() gives
};

void PrintTo(const FramingCase &c, std::ostream *os)
{
    *os << c.name;
}

// Small enough to check by eye: 12345678 is exactly 8 bytes and passes, 123456789 is reported as
// overlong.
constexpr qsizetype kCap = 8;

QList<Frame> frameInReads(const QByteArray &input, qsizetype readSize)
{
    LineFramer framer(kCap);
    QList<Frame> frames;
    for (qsizetype at = 0; at < input.size(); at += readSize) {
        // The last read is cut to what is left: 5 bytes in reads of 3 give 3 and then 2.
        frames += framer.feed(input.constData() + at, std::min(readSize, input.size() - at));
    }
    if (const auto last = framer.finish()) {
        frames.append(*last);
    }
    return frames;
}

class LineFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(LineFraming, GivesTheSameLinesHoweverTheReadsFall)
{
    const FramingCase &c = GetParam();
    // With 1, a carriage return and its line feed arrive in separate reads; 1024 holds each input
    // whole.
    for (qsizetype readSize : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(1024)}) {
        const QList<Frame> frames = frameInReads(c.input, readSize);
        // Stops here on a wrong count, because the loop indexes both lists.
        ASSERT_EQ(frames.size(), c.frames.size()) << "reads of " << readSize;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].overlong, c.frames[i].overlong) << "reads of " << readSize << ", frame " << i;
            EXPECT_EQ(frames[i].line.toStdString(), c.frames[i].line.toStdString())
                << "reads of " << readSize << ", frame " << i;
        }
    }
}

// The name function gives each test the case's own name in place of a number.
INSTANTIATE_TEST_SUITE_P(
    Input, LineFraming,
    ::testing::Values(FramingCase{"lines", "a\nbc\n", {line("a"), line("bc")}},
                      FramingCase{"emptyLinesStay", "\n\na\n", {line(""), line(""), line("a")}},
                      FramingCase{"carriageReturnBeforeLineFeed", "a\r\nb\r\n", {line("a"), line("b")}},
                      FramingCase{"carriageReturnInsideStays", "a\rb\n", {line("a\rb")}},
                      FramingCase{"lastLineWithoutLineFeed", "a\nbc", {line("a"), line("bc")}},
                      FramingCase{"lastLineEndingInCarriageReturn", "a\r", {line("a")}},
                      FramingCase{"lineAtTheCap", "12345678\nx\n", {line("12345678"), line("x")}},
                      FramingCase{"lineOverTheCapThenNext", "123456789\nx\n", {overlong, line("x")}},
                      FramingCase{
                          "longLineDroppedToItsLineFeed", "1234567890123456789012345\nx\n", {overlong, line("x")}},
                      FramingCase{"overlongLastLineWithoutLineFeed", "a\n1234567890123", {line("a"), overlong}},
                      FramingCase{"twoOverlongLines", "123456789\n123456789\n", {overlong, overlong}},
                      FramingCase{"nothing", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::mcp
