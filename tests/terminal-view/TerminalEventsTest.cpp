// What the view does with the terminal's other reports: inline pictures sent as files, the clipboard
// requests of programs, colour changes, and an asynchronous start of the local-process view.

#include "ViewTestSupport.h"

#include "terminal/view/LocalProcessTerminalView.h"
#include "terminal/view/TerminalLinkNotice.h"
#include "terminal/view/TerminalLinks.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace Gossamvex;
using namespace bramblet::test;

namespace {

std::string pngBase64(const QColor &colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64().toStdString();
}

TEST(TerminalViewEvents, InlineFilePicturesAreStretchedToTheCellsAsked)
{
    auto view = makeView(20, 6);
    view->feed("\x1b]1337;File=inline=1;width=3;height=2;preserveAspectRatio=0:" +
               pngBase64(QColor(0, 0, 230), QSize(4, 4)) + "\x07");
    const QImage image = drawView(*view);
    for (int col : {0, 2})
        for (int row : {0, 1})
            EXPECT_TRUE(pixelNear(image, cellRect(*view, col, row).center(), QColor(0, 0, 230), 6))
                << col << "," << row;
    EXPECT_TRUE(pixelNear(image, cellRect(*view, 3, 0).center(), view->nativeBackgroundColor(), 2));
    // Data that is no picture is dropped and leaves the cursor where it was.
    const auto before = view->getTerminal().getCursorLocation();
    view->feed("\x1b]1337;File=inline=1:bm90IGFuIGltYWdl\x07");
    EXPECT_EQ(view->getTerminal().getCursorLocation(), before);
}

TEST(TerminalViewEvents, ProgramsDoNotWriteTheClipboard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("mine"));
    auto view = makeView(20, 4);
    view->feed("\x1b]52;c;aGVsbG8=\x07"); // "hello"
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));
}

TEST(TerminalViewEvents, ClipboardCopyOfTheLocalProcessViewTakesOnlyValidText)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto view = makeView<LocalProcessTerminalView>(20, 4);
    const uint8_t invalid[] = {'a', 0xC3, 0x28};
    view->clipboardCopy(*view, std::span<const uint8_t>(invalid, sizeof invalid));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    const std::string text = "caf\xc3\xa9";
    view->clipboardCopy(*view, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("caf\xc3\xa9"));
}

TEST(TerminalViewEvents, ColourReportsRepaintWithTheNewColours)
{
    auto view = makeView(10, 3);
    view->feed("\x1b[31mX\x1b[0m");
    drawView(*view);
    // The program sets palette entry 1 and the default background.
    view->feed("\x1b]4;1;rgb:00/ff/00\x07\x1b]11;rgb:10/20/30\x07");
    EXPECT_EQ(paletteColor(*view, 1), QColor(0, 255, 0));
    EXPECT_EQ(view->nativeBackgroundColor(), QColor(0x10, 0x20, 0x30));
    const QImage image = drawView(*view);
    EXPECT_TRUE(pixelNear(image, cellRect(*view, 5, 1).center(), QColor(0x10, 0x20, 0x30), 1));
    // A palette of the wrong length is not taken, but the caches are still emptied.
    view->installColors(std::vector<Color>(15, Color(0, 0, 0)));
    EXPECT_EQ(paletteColor(*view, 1), QColor(0, 255, 0));
}

// A program that switches to 132 or back to 80 columns gets the columns the pane shows, so nothing it
// draws is past the pane's edge; the switch still clears the screen.
TEST(TerminalViewEvents, ColumnSwitchingKeepsTheColumnsTheViewShows)
{
    for (const char *mode : {"\x1b[?3h", "\x1b[?3l"}) {
        auto view = makeView(120, 10);
        const int shown = view->getTerminal().getDims().first;
        view->feed(std::string("text\x1b[?40h") + mode);
        EXPECT_EQ(view->getTerminal().getDims().first, shown) << mode;
        EXPECT_EQ(view->getTerminal().getDims().second, 10) << mode;
        EXPECT_EQ(rowText(*view, 0), "") << mode << ": the screen was cleared";
        // The last column it reports is drawn inside the view.
        view->feed("\x1b[1;" + std::to_string(shown) + "H\x1b[41m \x1b[0m");
        const QImage image = drawView(*view);
        const QRect last = cellRect(*view, shown - 1, 0);
        EXPECT_LE(last.right(), view->width()) << mode;
        EXPECT_TRUE(pixelNear(image, last.center(), paletteColor(*view, 1), 8)) << mode;
    }
}

TEST(TerminalViewEvents, AsynchronousStartGivesTheChildTheCurrentSize)
{
    auto view = makeView<LocalProcessTerminalView>(33, 7);
    std::optional<pid_t> pid;
    LocalProcess::Launch launch;
    launch.executable = "/bin/sh";
    launch.args = {"-c", "stty size; sleep 5"};
    launch.environment = std::vector<std::string>{"TERM=xterm-256color", "PATH=/usr/bin:/bin"};
    view->startProcessAsync(launch, [&](LocalProcess::StartOutcome outcome) { pid = outcome.value(); });
    ASSERT_TRUE(waitUntil([&] { return pid.has_value(); }));
    EXPECT_GT(*pid, 0);
    ASSERT_TRUE(waitUntil([&] {
        view->flushPendingDisplay();
        return rowText(*view, 0) == "7 33";
    })) << screenText(*view);
    view->terminate();
    ASSERT_TRUE(waitUntil([&] { return !view->process().running(); }));
}

} // namespace

namespace {

// A click on a link in a local-process view goes through the guarded opening: a link whose text is
// its target opens, one whose text names another place is shown in the prompt first.
TEST(TerminalViewLinks, AClickedLinkThatHidesItsTargetIsShownBeforeItOpens)
{
    std::vector<TerminalLinkNotice> notices;
    std::vector<QUrl> opened;
    const auto savedPresenter = TerminalLinkNotice::presenter();
    const auto savedOpener = TerminalLinkOpener::urlOpener();
    TerminalLinkNotice::presenter() = [&](const TerminalLinkNotice &notice, TerminalLinkNotice::Completion done) {
        notices.push_back(notice);
        done(false);
    };
    TerminalLinkOpener::urlOpener() = [&](const QUrl &url) { opened.push_back(url); };

    auto view = makeView<LocalProcessTerminalView>(60, 4);
    view->feed("\x1b]8;;https://evil.example/x\x1b\\https://good.example\x1b]8;;\x1b\\ and "
               "\x1b]8;;https://plain.example\x1b\\https://plain.example\x1b]8;;\x1b\\");
    view->flushPendingDisplay();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, cellRect(*view, 3, 0).center());
    ASSERT_TRUE(waitUntil([&] { return !notices.empty(); }));
    EXPECT_EQ(notices[0].kind, TerminalLinkNotice::Kind::confirm);
    EXPECT_TRUE(notices[0].target.contains(QStringLiteral("evil.example"))) << notices[0].target.toStdString();
    EXPECT_TRUE(opened.empty()) << "declined in the prompt";

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, cellRect(*view, 28, 0).center());
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://plain.example")));
    EXPECT_EQ(notices.size(), 1u);

    TerminalLinkNotice::presenter() = savedPresenter;
    TerminalLinkOpener::urlOpener() = savedOpener;
}

} // namespace

namespace {

TEST(TerminalViewLinks, AddressesInChangedRowsBecomeLinksWhileDetectionIsOn)
{
    auto view = makeView(60, 4);
    view->feed("see https://example.com/docs here\r\n");
    view->flushPendingDisplay();
    EXPECT_FALSE(view->links().payloadAt(8, 0)) << "detection is off by default";
    view->setAutoDetectURLs(true);
    view->feed("and https://example.org/x too");
    view->flushPendingDisplay();
    const auto payload = view->links().payloadAt(8, 1);
    ASSERT_TRUE(payload);
    EXPECT_NE(payload->find("https://example.org/x"), std::string::npos);
    EXPECT_FALSE(view->links().payloadAt(0, 1)) << "the word before is no link";
}

} // namespace
