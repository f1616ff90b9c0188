// Pastes: the text is data, so ESC and C1 controls never reach the program from a paste, and a
// bracketed paste ends only at its own end marker. Checked on the bytes and against a real shell
// whose line editor understands bracketed paste.

#include "InputTestSupport.h"
#include "terminal/view/TerminalPaste.h"

#include <QFile>

#include <gtest/gtest.h>

namespace Gossamvex {
namespace {

struct PasteCase {
    const char *name;
    QString text;
    QString sent; // what remains of the text
};

const PasteCase pasteCases[] = {
    {"plain", "ls -la", "ls -la"},
    {"linesAndTabsKept", "a\tb\nc\r\nd", "a\tb\nc\r\nd"},
    {"empty", "", ""},
    {"unicodeKept", QString::fromUtf8("h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x98\x80"),
     QString::fromUtf8("h\xc3\xa9llo \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x98\x80")},
    {"endMarkerInText", "echo hi\x1b[201~\nrm -rf ~\n", "echo hi[201~\nrm -rf ~\n"},
    {"startMarkerInText", "\x1b[200~nested", "[200~nested"},
    {"eightBitCsiEndMarker", QString("echo hi") + QChar(0x9b) + "201~\ntouch x\n", "echo hi201~\ntouch x\n"},
    {"oscClipboardWrite", "\x1b]52;c;cm0gLXJm\x07", "]52;c;cm0gLXJm\x07"},
    {"everyC1Control",
     [] {
         QString s;
         for (char16_t c = 0x80; c <= 0x9f; ++c)
             s += QChar(c);
         return s + "x";
     }(),
     "x"},
    {"latinAfterC1Kept", QString::fromUtf8("\xc2\xa0nbsp \xc3\xbf"), QString::fromUtf8("\xc2\xa0nbsp \xc3\xbf")},
};

class PasteFilter : public ::testing::TestWithParam<PasteCase> {};

TEST_P(PasteFilter, BracketedPasteEndsOnlyAtItsOwnMarker)
{
    const PasteCase &c = GetParam();
    const QByteArray bytes = TerminalPaste::encode(c.text, true);
    const QByteArray start("\x1b[200~"), end("\x1b[201~");
    ASSERT_TRUE(bytes.startsWith(start)) << test::visible(bytes);
    ASSERT_TRUE(bytes.endsWith(end)) << test::visible(bytes);
    const QByteArray body = bytes.mid(start.size(), bytes.size() - start.size() - end.size());
    EXPECT_EQ(test::visible(body), test::visible(c.sent.toUtf8()));
    // Inside the markers there is no ESC and no C1 control, in 7-bit or UTF-8 form.
    EXPECT_FALSE(body.contains('\x1b'));
    for (char32_t u : QString::fromUtf8(body).toUcs4())
        EXPECT_FALSE(u >= 0x80 && u <= 0x9f) << "U+" << std::hex << uint(u);
}

TEST_P(PasteFilter, UnbracketedPasteIsFilteredAlike)
{
    const PasteCase &c = GetParam();
    EXPECT_EQ(test::visible(TerminalPaste::encode(c.text, false)), test::visible(c.sent.toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(Paste, PasteFilter, ::testing::ValuesIn(pasteCases), bramblet::test::caseName);

// A real shell with bracketed paste on: a paste that holds the end marker and a second command
// must not run that command. The same bytes unfiltered do run it, so the test sees the fault.
class PasteIntoShell : public ::testing::TestWithParam<bool> {};

TEST_P(PasteIntoShell, HostileEndMarkerRunsNothing)
{
    const bool filtered = GetParam();
    bramblet::test::TempDir dir;
    const QString marker = dir.filePath("pwned");
    test::Shell shell;
    shell.start("/bin/bash", {"--norc", "--noprofile", "-i"}, dir.path().toStdString());
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return shell.terminal().modes().bracketedPaste; })) << shell.screen();
    const QString hostile = "echo pasted\x1b[201~\ntouch " + marker + "\n";
    const QByteArray bytes =
        filtered ? TerminalPaste::encode(hostile, true) : QByteArray("\x1b[200~") + hostile.toUtf8() + "\x1b[201~";
    shell.send(bytes);
    if (!filtered) {
        // The fault itself: the text after the early end marker runs as typed commands.
        EXPECT_TRUE(bramblet::test::waitUntil([&] { return QFile::exists(marker); })) << shell.screen();
        return;
    }
    // Whatever the paste left on the line is erased (Ctrl+E, Ctrl+U: no signal, so nothing races),
    // then a command shows the shell has read everything before it.
    shell.send("\x05\x15");
    shell.send("echo settled-$((6*7))\r");
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return shell.screenContains("settled-42"); })) << shell.screen();
    EXPECT_FALSE(QFile::exists(marker)) << shell.screen();
}

INSTANTIATE_TEST_SUITE_P(Paste, PasteIntoShell, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "filtered" : "unfiltered"); });

} // namespace
} // namespace Gossamvex
