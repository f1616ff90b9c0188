// Output bytes to lines: line breaks, error flags, and characters split between reads.

#include "processes/PTYLineSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bramblet {
namespace {

using Line = PTYLineSplitter::Line;

QStringList texts(const QList<Line> &lines)
{
    QStringList out;
    for (const Line &l : lines) {
        out.append(l.text);
    }
    return out;
}

// All chunks go through the same splitter, so text cut off by one read continues in the next.
// finish() isn't called here, and an unterminated rest stays in pendingText().
QStringList feedAll(PTYLineSplitter &splitter, const QList<QByteArray> &chunks)
{
    QStringList out;
    for (const QByteArray &chunk : chunks) {
        out += texts(splitter.feed(chunk));
    }
    return out;
}

// Each chunk is one read. The last field is the text still waiting for a line break; {} gives a
// null QString, which compares equal to an empty one.
struct SplitCase {
    const char *name;
    QList<QByteArray> chunks;
    QStringList lines;
    QString pending;
};

void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineSplitting : public testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitting, GivesTheLines)
{
    PTYLineSplitter splitter;
    EXPECT_EQ(feedAll(splitter, GetParam().chunks), GetParam().lines);
    EXPECT_EQ(splitter.pendingText().toString(), GetParam().pending);
}

// CR LF is one break and a lone CR is a break too. Empty lines are dropped, but spaces around text
// are kept. A move to column one directly followed by an erase removes the text so far, while
// either one alone stays in the line as printed. After a lone CR, an erase in the same read
// withdraws "50%" but remains itself at the start of the next line. Some literals are split
// because a hex escape takes in every hex digit after it: "\xff" followed by "b" would otherwise
// read as one number.
INSTANTIATE_TEST_SUITE_P(
    Table, LineSplitting,
    testing::Values(
        SplitCase{"crlf", {"one\r\ntwo\r\n"}, {QStringLiteral("one"), QStringLiteral("two")}, {}},
        SplitCase{"progress", {"50%\r60%\r"}, {QStringLiteral("50%"), QStringLiteral("60%")}, {}},
        SplitCase{"across reads", {"hel", "lo\nwor", "ld\n"}, {QStringLiteral("hello"), QStringLiteral("world")}, {}},
        SplitCase{
            "other breaks",
            {"a\vb\fc\xc2\x85"
             "d\xe2\x80\xa8"
             "e\xe2\x80\xa9"},
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")},
            {}},
        SplitCase{"empty lines dropped", {"\n\n\r\n x \n"}, {QStringLiteral(" x ")}, {}},
        SplitCase{"colours kept", {"\x1b[31mred\x1b[0m\n"}, {QStringLiteral("\x1b[31mred\x1b[0m")}, {}},
        SplitCase{"prompt pending", {"ok\nPassword: "}, {QStringLiteral("ok")}, QStringLiteral("Password: ")},
        SplitCase{"spinner rewritten in place",
                  {"\xe2\xa0\x99\x1b[1G\x1b[0K\xe2\xa0\xb9\x1b[1G\x1b[0Kadded 5 packages\n"},
                  {QStringLiteral("added 5 packages")},
                  {}},
        SplitCase{"column one and whole line erased", {"x\x1b[G\x1b[2Kdone\n"}, {QStringLiteral("done")}, {}},
        SplitCase{"line only erased is dropped",
                  {"a\nwait\x1b[1G\x1b[K\nb\n"},
                  {QStringLiteral("a"), QStringLiteral("b")},
                  {}},
        SplitCase{"return then erase takes the line back", {"50%\r\x1b[Kdone\n"}, {QStringLiteral("\x1b[Kdone")}, {}},
        SplitCase{"erase without a return keeps the text", {"50%\x1b[K\n"}, {QStringLiteral("50%\x1b[K")}, {}},
        SplitCase{"column one without an erase keeps the text",
                  {"ab\x1b[1Gcd\x1b[3G\x1b[Kx\n"},
                  {QStringLiteral("ab\x1b[1Gcd\x1b[3G\x1b[Kx")},
                  {}},
        SplitCase{"invalid bytes replaced",
                  {"a\xff"
                   "b\n",
                   "\xe2\x82"
                   "A\n",
                   "\xc0\xaf\n"},
                  {QStringLiteral("a\uFFFDb"), QStringLiteral("\uFFFD\uFFFDA"), QStringLiteral("\uFFFD\uFFFD")},
                  {}}),
    [](const testing::TestParamInfo<SplitCase> &info) {
        std::string name = info.param.name;
        // Names here contain spaces, which GoogleTest doesn't accept: "across reads" becomes
        // "across_reads". Names must stay unique after the replacement.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(PTYLineSplitterTest, ErrorFlagIgnoresCase)
{
    const struct {
        const char *line;
        bool isError;
    } cases[] = {
        {"Build FAILED", true},
        {"nonfatal warning", true},
        {"Warning: deprecated", false},
        {"listen EADDRINUSE :::3000", true},
        {"Cannot find module 'x'", true},
        {"goroutine panic: boom", true},
        {"all good", false},
        {"error without colon", false},
        {"TypeError: x", true},
        // Lines with other characters than ASCII, as tools print them.
        {"\xe2\x9c\x93 compiled, Build FAILED", true},
        {"\xf0\x9f\x92\xa5 PANIC in worker", true},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac all good \xf0\x9f\x8e\x89", false},
        {"\xc3\x89RROR: \xc3\xa9 is no E", false},
        {"\xc4\xb0stanbul fatal: disk full", true},
        {"\xe2\x84\xaa Exception in thread", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PTYLineSplitter::isErrorLine(QString::fromUtf8(c.line)), c.isError) << c.line;
    }
    PTYLineSplitter splitter;
    // The same flag has to arrive on the lines that feed() returns, separately for each line.
    const QList<Line> lines = splitter.feed("Build FAILED\nfine\n");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].isError);
    EXPECT_FALSE(lines[1].isError);
}

// Every character width, split at every byte boundary (and read byte by byte), reads the same
// as in one piece: nothing is dropped, nothing replaced.
TEST(PTYLineSplitterTest, MultibyteCharactersSplitAtEveryByte)
{
    // Covers UTF-8 widths of one to four bytes: ASCII, an accented e (2), the euro sign and two
    // Japanese characters (3 each) and an emoji (4).
    const QString text = QStringLiteral("caf\u00e9 \u20ac5 \u65e5\u672c \U0001F600 end");
    const QByteArray bytes = text.toUtf8() + "\nnext \xf0\x9f\x8e\x89\n";
    const QStringList expected{text, QStringLiteral("next \U0001F389")};

    // The cuts at 0 and at the full size make one of the two reads empty, which must change
    // nothing.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        PTYLineSplitter splitter;
        EXPECT_EQ(feedAll(splitter, {bytes.first(cut), bytes.sliced(cut)}), expected) << "cut at " << cut;
        EXPECT_FALSE(splitter.finish().has_value());
    }
    for (qsizetype first = 1; first < bytes.size(); ++first) {
        // The middle read is 1 to 4 bytes long, the widest character in UTF-8. It can therefore
        // lie wholly inside one: F0 | 9F 98 | 80 needs bytes held over from two reads. The limit
        // also keeps the number of pairs small.
        for (qsizetype second = first + 1; second < bytes.size() && second <= first + 4; ++second) {
            PTYLineSplitter splitter;
            EXPECT_EQ(
                feedAll(splitter, {bytes.first(first), bytes.sliced(first, second - first), bytes.sliced(second)}),
                expected)
                << "cuts at " << first << " and " << second;
        }
    }
    PTYLineSplitter splitter;
    QStringList oneByOne;
    for (const char byte : bytes) {
        oneByOne += texts(splitter.feed(QByteArray(1, byte)));
    }
    EXPECT_EQ(oneByOne, expected);
}

TEST(PTYLineSplitterTest, ASpinnerRewrittenInPlaceLeavesItsFinalTextAtEveryReadBoundary)
{
    const QByteArray output = "\xe2\xa0\x99\x1b[1G\x1b[0K\xe2\xa0\xb9\x1b[1G\x1b[0Kup to date\nnext\n";
    // Cuts fall inside the spinner characters, inside the escape sequences and between the move to
    // column one and the erase. An incomplete sequence has to wait in the splitter, or the erased
    // spinner would end up in the line.
    for (qsizetype cut = 0; cut <= output.size(); ++cut) {
        PTYLineSplitter splitter;
        EXPECT_EQ(feedAll(splitter, {output.first(cut), output.sliced(cut)}),
                  (QStringList{QStringLiteral("up to date"), QStringLiteral("next")}))
            << "cut after byte " << cut;
    }
}

TEST(PTYLineSplitterTest, FinishDeliversTheRestUnchanged)
{
    PTYLineSplitter splitter;
    // Both lines end with a break, so finish() has nothing left to give.
    EXPECT_TRUE(splitter.feed("done\r\nlast words\r").size() == 2); // a lone CR ends a line too
    EXPECT_FALSE(splitter.finish().has_value());

    PTYLineSplitter trailing;
    trailing.feed("ok\nfatal: no newline");
    // An unterminated rest becomes a line of its own with its error flag set. It is handed out
    // once; the second finish() returns nothing.
    const auto rest = trailing.finish();
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(rest->text, QStringLiteral("fatal: no newline"));
    EXPECT_TRUE(rest->isError);
    EXPECT_FALSE(trailing.finish().has_value());

    // A character cut off by the end of the output is shown as a replacement, not lost silently.
    PTYLineSplitter cut;
    cut.feed("tail \xe2\x82");
    const auto last = cut.finish();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->text, QStringLiteral("tail \uFFFD\uFFFD")); // one per byte
}

// The result is how many bytes at the end to hold back for the next read. E2 announces three
// bytes, so E2 82 gives 2 and the complete E2 82 AC gives 0. FF, C0, F5 and a stray 80 can't begin
// a character, so they give 0: waiting for more bytes would never complete them.
TEST(PTYLineSplitterTest, UnfinishedTailLength)
{
    const struct {
        QByteArray bytes;
        qsizetype tail;
    } cases[] = {
        {"abc", 0},          {"ab\xc3", 1},           {"\xe2\x82", 2}, {"\xe2\x82\xac", 0},
        {"\xf0\x9f\x98", 3}, {"\xf0\x9f\x98\x80", 0}, {"\xff", 0},     {"a\x80", 0},
        {"\xc0", 0},         {"\xf5\x80", 0},         {"", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PTYLineSplitter::unfinishedUtf8Tail(c.bytes), c.tail) << c.bytes.toHex().toStdString();
    }
}

} // namespace
} // namespace bramblet
