// Links in real tool output: web addresses found in npm, cargo, pytest and vite lines, program-set
// hyperlinks, and file paths with line and column numbers resolved against real files.

#include "InputTestSupport.h"
#include "terminal/view/TerminalLinks.h"

#include <QDir>

#include <gtest/gtest.h>

namespace Gossamvex {
namespace {

// The automatic links marked on the screen, in order, one per run of cells.
std::vector<std::string> autoLinks(const Terminal &terminal, TerminalLinks &links)
{
    std::vector<std::string> out;
    std::optional<std::string> last;
    const int rows = terminal.getDims().second;
    // payloadAt is asked for buffer rows, so the scan starts at the scroll position. As long as
    // nothing has scrolled, that is row 0 and buffer rows equal screen rows.
    const int top = terminal.displayBuffer().yDisp();
    for (int r = top; r < top + rows; ++r)
        for (int c = 0; c < terminal.getDims().first; ++c) {
            auto payload = links.payloadAt(c, r);
            // Hyperlinks set by a program carry a payload too, so the kind has to be checked as
            // well as the presence.
            if (payload && TerminalLinks::isAutoDetectedLinkPayload(*payload)) {
                if (payload != last)
                    out.push_back(TerminalLinks::urlAndParamsFrom(*payload)->first);
                last = payload;
            } else if (c == 0 || !payload) {
                // A cell without a payload ends the run, so the same address printed twice with a
                // gap is listed twice. An automatic link in column 0 never gets here, which keeps
                // an address that wraps onto the next row as one entry.
                last.reset();
            }
        }
    return out;
}

// Output to feed and the addresses expected from it, from top to bottom. An empty list means that
// nothing may be marked.
struct UrlCase {
    const char *name;
    const char *output;
    std::vector<std::string> urls;
};

// Together the rows fix where an address ends: at a space, a quote or an angle bracket, and before
// a closing parenthesis or a final full stop, while a query string stays in. The scheme matches in
// either case and is reported as written, and neither a bare www name nor ftp counts.
const UrlCase urlCases[] = {
    {"npmNotice",
     "npm notice New major version of npm available! 9.6.7 -> 10.2.4\r\n"
     "npm notice Changelog: https://github.com/npm/cli/releases/tag/v10.2.4\r\n"
     "npm notice Run `npm install -g npm@10.2.4` to update!\r\n",
     {"https://github.com/npm/cli/releases/tag/v10.2.4"}},
    {"npmRegistryError",
     "npm ERR! 404 Not Found - GET https://registry.npmjs.org/left-padd - Not found\r\n",
     {"https://registry.npmjs.org/left-padd"}},
    {"cargoHelp",
     "error[E0658]: use of unstable library feature\r\n"
     "  = note: see issue #27731 <https://github.com/rust-lang/rust/issues/27731> for more information\r\n",
     {"https://github.com/rust-lang/rust/issues/27731"}},
    {"pytestDocs",
     "-- Docs: https://docs.pytest.org/en/stable/how-to/capture-warnings.html\r\n",
     {"https://docs.pytest.org/en/stable/how-to/capture-warnings.html"}},
    {"viteServer",
     "  VITE v5.0.10  ready in 312 ms\r\n\r\n"
     "  \xe2\x9e\x9c  Local:   http://localhost:5173/\r\n"
     "  \xe2\x9e\x9c  Network: http://192.168.1.20:5173/\r\n",
     {"http://localhost:5173/", "http://192.168.1.20:5173/"}},
    {"fullStopLeftOut", "See https://example.org/page.", {"https://example.org/page"}},
    {"parenthesisLeftOut", "(docs at https://example.org/a_b-c)", {"https://example.org/a_b-c"}},
    {"queryKept", "open http://host/x?a=1&b=2 now", {"http://host/x?a=1&b=2"}},
    {"schemeInCapitals", "HTTPS://EXAMPLE.ORG/X", {"HTTPS://EXAMPLE.ORG/X"}},
    {"quotesEndIt", "url=\"https://example.org/q\"", {"https://example.org/q"}},
    {"noSchemeNoLink", "www.example.org and ftp://example.org/file", {}},
};

class UrlDetection : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlDetection, FindsWebAddressesInToolOutput)
{
    // At 100 columns even the longest line, the 96 cells of the cargo note, fits without wrapping,
    // and 8 rows hold each case without scrolling. Detection over rows 0 to 7 thus covers all the
    // output.
    test::Core core(100, 8, 100);
    TerminalLinks links(*core.terminal);
    core.feed(GetParam().output);
    links.detectURLsInRows(0, 7);
    EXPECT_EQ(autoLinks(*core.terminal, links), GetParam().urls);
}

// GoogleTest accepts only letters, digits and underscores in a generated test name and refuses
// duplicates, so new table rows need names that keep to this.
INSTANTIATE_TEST_SUITE_P(Links, UrlDetection, ::testing::ValuesIn(urlCases), bramblet::test::caseName);

// A plain TEST may share the name of the parameterised fixture because those cases register under
// "Links/UrlDetection", so the two fixture classes never meet in one suite.
TEST(UrlDetection, WrappedAddressIsOneLinkAndABrokenOneIsTwo)
{
    // With 30 columns the 41-character address starts at column 4, fills the row with 26
    // characters and puts the other 15 into columns 0 to 14 of row 1.
    test::Core core(30, 6, 100);
    TerminalLinks links(*core.terminal);
    core.feed("see https://example.org/a/very/long/path/here ok\r\n");
    links.detectURLsInRows(0, 5);
    const auto first = links.linkAt(4, 0);
    const auto second = links.linkAt(2, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->url, "https://example.org/a/very/long/path/here");
    // Both halves must carry the identical payload, since that is what lets code working cell by
    // cell see them as one link.
    EXPECT_EQ(first->payload, second->payload);
    EXPECT_TRUE(first->isAutoDetected);
    // Broken by a real line break: two partial addresses.
    core.feed("https://example.org/one\r\ntwo/three\r\n");
    links.detectURLsInRows(0, 5);
    // The cursor ends on the row below "two/three", so two rows up is the row where the address
    // starts.
    const int row = core.terminal->getCursorLocation().second - 2;
    ASSERT_TRUE(links.linkAt(0, row));
    EXPECT_EQ(links.linkAt(0, row)->url, "https://example.org/one");
    // The text after the line break has no scheme of its own and is not joined to the row above,
    // so it is no link at all.
    EXPECT_FALSE(links.linkAt(0, row + 1));
}

TEST(UrlDetection, ExplicitHyperlinkWinsAndTextChangesClearOldMarks)
{
    test::Core core(80, 6, 100);
    TerminalLinks links(*core.terminal);
    // The OSC 8 sequence opens a hyperlink with id "x", and the text shown inside it is itself a
    // web address. Detection would match that text, so this checks that it leaves cells with a
    // program's link alone.
    core.feed("\x1b]8;id=x;https://target.example/real\x1b\\https://shown.example/\x1b]8;;\x1b\\ tail");
    links.detectURLsInRows(0, 5);
    const auto cell = links.linkAt(3, 0);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->isAutoDetected);
    EXPECT_EQ(cell->url, "https://target.example/real");
    EXPECT_EQ(cell->params.at("id"), "x");
    EXPECT_EQ(links.linkTextAt(3, 0), "https://shown.example/");
    // The row is rewritten without an address: its automatic link is gone after the next update.
    core.feed("\r\nvisit https://a.example/x\r\n");
    links.detectURLsInRows(0, 5);
    ASSERT_TRUE(links.linkAt(8, 1));
    // Goes up to row 1, erases it and writes text without an address. Column 8 lay inside the old
    // address, which began at column 6.
    core.feed("\x1b[1A\x1b[2K\rplain text now\r\n");
    // Only the changed row is passed, so detection has to remove stale marks from the rows it is
    // given as well as add new ones.
    links.detectURLsInRows(1, 1);
    EXPECT_FALSE(links.linkAt(8, 1));
}

TEST(UrlDetection, SwitchedOffAutomaticLinksAreNeitherOpenedNorLost)
{
    test::Core core(80, 4, 100);
    TerminalLinks links(*core.terminal);
    core.feed("go to https://example.org/");
    links.detectURLsInRows(0, 3);
    // The last two arguments are the click count and whether the click ends a drag. A link is
    // returned just for a single click without a drag.
    ASSERT_TRUE(links.activatedLink(8, 0, 1, false));
    EXPECT_FALSE(links.activatedLink(8, 0, 2, false)) << "a double click does not open";
    EXPECT_FALSE(links.activatedLink(8, 0, 1, true)) << "the end of a drag does not open";
    links.autoDetectURLs = false;
    // The switch filters at lookup and leaves the marks in the cells. That is why turning it back
    // on restores the link without another detection pass.
    EXPECT_FALSE(links.linkAt(8, 0));
    links.autoDetectURLs = true;
    EXPECT_TRUE(links.linkAt(8, 0)) << "rows not redrawn keep their marks";
    // Mode 1000 turns on mouse reporting, after which clicks belong to the running program.
    core.feed("\x1b[?1000h");
    EXPECT_FALSE(links.linkAt(8, 0)) << "a program reading the mouse disables links";
}

// A payload has the form "key=value:key=value;url". No url here means that parsing must fail, and
// params is then not compared.
struct PayloadCase {
    const char *name;
    const char *payload;
    std::optional<std::string> url;
    std::map<std::string, std::string> params;
};

// Only the first semicolon separates, so later ones stay in the address. A pair counts only with
// exactly one equals sign and a value: "a=b=c:k=v;u" keeps just k.
const PayloadCase payloadCases[] = {
    {"automatic", "_gossamvex_auto=1;https://a.example/", "https://a.example/", {{"_gossamvex_auto", "1"}}},
    {"noParams", ";https://a.example/", "https://a.example/", {}},
    {"urlKeepsSemicolons", "id=7;https://a.example/?x=1;y=2", "https://a.example/?x=1;y=2", {{"id", "7"}}},
    {"laterKeyWins", "id=1:id=2;u", "u", {{"id", "2"}}},
    {"emptyValueIgnored", "id=:k=v;u", "u", {{"k", "v"}}},
    {"twoEqualsIgnored", "a=b=c:k=v;u", "u", {{"k", "v"}}},
    {"noSemicolon", "https://a.example/", std::nullopt, {}},
};

class PayloadParsing : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadParsing, SplitsParamsAndUrl)
{
    const auto parsed = TerminalLinks::urlAndParamsFrom(GetParam().payload);
    // Comparing presence first, and stopping on a mismatch, keeps the dereferences below from
    // touching an empty optional.
    ASSERT_EQ(parsed.has_value(), GetParam().url.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->first, *GetParam().url);
        EXPECT_EQ(parsed->second, GetParam().params);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, PayloadParsing, ::testing::ValuesIn(payloadCases), bramblet::test::caseName);

// A word from the screen and the paths to try for it, in order. The order matters because the most
// literal reading comes first.
struct CandidateCase {
    const char *name;
    std::u32string token;
    std::vector<std::u32string> candidates;
};

// Trailing punctuation goes first, then the numbers, then a leading "a/" or "b/" as printed by git
// diff. So "a/x.c:3" gives "a/x.c:3", "a/x.c" and "x.c", but never "x.c:3". Numbers with nothing
// before them stay, and a word of punctuation alone gives no candidate.
const CandidateCase candidateCases[] = {
    {"lineColumnComma", U"src/main.rs:4:20,", {U"src/main.rs:4:20", U"src/main.rs"}},
    {"lineOnly", U"tests/test_api.py:42:", {U"tests/test_api.py:42", U"tests/test_api.py"}},
    {"noNumbers", U"README.md.", {U"README.md"}},
    {"diffPrefix", U"b/src/app.js", {U"b/src/app.js", U"src/app.js"}},
    {"diffPrefixWithLine", U"a/x.c:3", {U"a/x.c:3", U"a/x.c", U"x.c"}},
    {"threeCharacters", U"a/b", {U"a/b", U"b"}},
    {"colonWithoutDigits", U"host:path", {U"host:path"}},
    {"nothingBeforeNumbers", U":12", {U":12"}},
    {"onlyPunctuation", U".,:;", {}},
};

class FileLinkCandidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(FileLinkCandidates, OfferedInOrder)
{
    EXPECT_EQ(TerminalLinks::fileLinkCandidates(GetParam().token), GetParam().candidates);
}

INSTANTIATE_TEST_SUITE_P(Links, FileLinkCandidates, ::testing::ValuesIn(candidateCases), bramblet::test::caseName);

// The pointer is at col and row, both counted from 0. A span is a row, a first column and an end
// column that is not part of the link.
struct FileCase {
    const char *name;
    const char *output;
    int col;
    int row;
    std::optional<std::string> file; // relative to the project folder
    std::vector<FileLink::Span> spans;
};

// Spans cover the path without its numbers or diff prefix: "src/main.rs" after five characters
// gives {1, 5, 16}. At 40 columns the path in wrappedPath has 34 cells on row 0 and one on row 1.
// The pointer is on that last cell, so the word must be followed backwards over the wrap.
const FileCase fileCases[] = {
    {"cargoArrow",
     "error[E0425]: cannot find value `x`\r\n --> src/main.rs:4:20\r\n",
     8,
     1,
     "src/main.rs",
     {{1, 5, 16}}},
    {"pytestLocation", "tests/test_api.py:42: AssertionError\r\n", 3, 0, "tests/test_api.py", {{0, 0, 17}}},
    {"pytestNodeId", "FAILED tests/test_api.py::test_login - assert 401 == 200\r\n", 10, 0, std::nullopt, {}},
    {"viteErrorOverAWrap",
     "[vite] Internal server error: /src/App.vue:12:3: Unexpected token\r\n",
     35,
     0,
     "src/App.vue",
     {{0, 30, 40}, {1, 0, 2}}},
    {"goVet", "./main.go:10:2: undefined: foo\r\n", 4, 0, "main.go", {{0, 0, 9}}},
    {"gitDiffHeader", "+++ b/src/app.js\r\n", 8, 0, "src/app.js", {{0, 6, 16}}},
    {"npmLogPath", "npm ERR!     logs/debug-0.log\r\n", 20, 0, "logs/debug-0.log", {{0, 13, 29}}},
    {"pointerOnSpace", "src/main.rs:4 x\r\n", 13, 0, std::nullopt, {}},
    {"missingFile", "src/missing.rs:1:1\r\n", 3, 0, std::nullopt, {}},
    {"wrappedPath",
     "      src/a/deep/folder/structure/file.ts:7\r\n",
     0,
     1,
     "src/a/deep/folder/structure/file.ts",
     {{0, 6, 40}, {1, 0, 1}}},
};

class FileLinks : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileLinks, ResolvePathsInToolOutput)
{
    const FileCase &c = GetParam();
    // Declared before the links object and so destroyed after it, because the resolver stored
    // there refers to this folder.
    bramblet::test::TempDir project;
    for (const char *f : {"src/main.rs", "tests/test_api.py", "src/App.vue", "main.go", "src/app.js",
                          "logs/debug-0.log", "src/a/deep/folder/structure/file.ts"})
        project.write(f, "x");
    test::Core core(40, 6, 100);
    TerminalLinks links(*core.terminal);
    std::vector<std::string> asked;
    auto resolve = TerminalLinks::existingPathResolver([&] { return project.path().toStdString(); });
    // Wraps the real resolver to record what is asked for. Stripping the slash lets "/src/App.vue"
    // resolve inside the project, yet the expected span still includes the slash cell.
    links.fileLinkResolver = [&](const std::string &candidate) {
        asked.push_back(candidate);
        // Absolute paths in the output are read as paths inside the project.
        return resolve(candidate.starts_with("/") ? candidate.substr(1) : candidate);
    };
    core.feed(c.output);
    const auto link = links.fileLink(c.col, c.row);
    ASSERT_EQ(link.has_value(), c.file.has_value()) << (link ? link->path : "none");
    // Each lookup may touch the disk, so one word may cost at most three, the longest candidate
    // list in the table above.
    EXPECT_LE(asked.size(), 3u);
    if (link) {
        EXPECT_EQ(link->path, QDir(project.path()).filePath(QString::fromUtf8(*c.file)).toStdString());
        EXPECT_EQ(link->spans, c.spans);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, FileLinks, ::testing::ValuesIn(fileCases), bramblet::test::caseName);

// Without a resolver there is nothing to test a path against, so even a well-formed path gives no
// link.
TEST(FileLinks, NoResolverNoLink)
{
    test::Core core;
    TerminalLinks links(*core.terminal);
    core.feed("src/main.rs:1");
    EXPECT_FALSE(links.fileLink(2, 0));
}

} // namespace
} // namespace Gossamvex
