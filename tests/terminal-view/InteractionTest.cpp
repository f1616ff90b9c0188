// The input pieces inside a real terminal view, offscreen: keys and shortcuts, the pointer, the
// wheel, pastes, input methods, links, and the selection and search highlights it draws.

#include "InputTestSupport.h"
#include "ViewTestSupport.h"
#include "terminal/view/SearchService.h"
#include "terminal/view/SelectionService.h"
#include "terminal/view/TerminalLinkNotice.h"
#include "terminal/view/TerminalLinks.h"
#include "terminal/view/TerminalView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace Gossamvex {
namespace {

// Sends synthetic Qt events to a focused view and reads the outcome from the bytes its delegate
// recorded, from the selection, clipboard or scroll position, or from pixels of a drawn image.
// Window builds the setup afresh for each test, and take() empties the record, so each check sees
// just the bytes sent since the previous one. The clipboard and the link hooks are shared by the
// whole process, so a test that replaces a hook has to put it back.
class RecordingViewDelegate : public TerminalViewDelegate {
public:
    void sizeChanged(TerminalView &, int, int) override {}
    void setTerminalTitle(TerminalView &, const std::string &) override {}
    void hostCurrentDirectoryUpdate(TerminalView &, const std::optional<std::string> &) override {}
    void send(TerminalView &, std::span<const uint8_t> data) override
    {
        sent.append(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    }
    void scrolled(TerminalView &, double) override {}
    void clipboardCopy(TerminalView &, std::span<const uint8_t>) override {}
    void rangeChanged(TerminalView &, int, int) override {}
    QByteArray take()
    {
        QByteArray out = sent;
        sent.clear();
        return out;
    }
    QByteArray sent;
};

// A window holding a view with the input pieces, and two of the window's shortcuts.
struct Window {
    Window()
    {
        // Released from its smart pointer because the parent set below takes ownership; keeping
        // both would delete the view twice.
        view = bramblet::test::makeView(40, 8).release();
        view->terminalDelegate = &delegate;
        view->setParent(&window);
        window.resize(view->size());
        closeTab = new QAction(&window);
        closeTab->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
        newTab = new QAction(&window);
        newTab->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
        // A shortcut works only once its action belongs to a widget, so both actions are added to
        // the window.
        window.addAction(closeTab);
        window.addAction(newTab);
        QObject::connect(closeTab, &QAction::triggered, [this] { ++closeTabs; });
        QObject::connect(newTab, &QAction::triggered, [this] { ++newTabs; });
        window.show();
        // Keyboard focus needs an active window, so this comes before setFocus. The wait below
        // lets the event loop deliver the change.
        QApplication::setActiveWindow(&window);
        view->setFocus();
        EXPECT_TRUE(bramblet::test::waitUntil([&] { return view->hasFocus(); }));
    }
    void feed(std::string_view bytes)
    {
        view->feed(bytes);
        // Flushed after every feed, so a test can click or draw right away without spinning the
        // event loop.
        view->flushPendingDisplay();
    }
    QPoint cellCenter(int col, int screenRow) const { return bramblet::test::cellRect(*view, col, screenRow).center(); }

    // Declared before the window so that it is destroyed after the view, which is the window's
    // child and points to it.
    RecordingViewDelegate delegate;
    QWidget window;
    TerminalView *view = nullptr;
    QAction *closeTab = nullptr;
    QAction *newTab = nullptr;
    int closeTabs = 0;
    int newTabs = 0;
};

TEST(Interaction, KeysReachTheProgramAndShortcutsKeepTheirCtrlShiftForm)
{
    Window w;
    QTest::keyClicks(w.view, "ls");
    QTest::keyClick(w.view, Qt::Key_Return);
    // Return sends a carriage return, 0x0d, not a newline.
    EXPECT_EQ(test::visible(w.delegate.take()), "ls\\x0d");
    // Ctrl+W is the program's (delete a word), even though the window has it as a shortcut.
    QTest::keyClick(w.view, Qt::Key_W, Qt::ControlModifier);
    // Ctrl keeps the low five bits of the letter: W is 0x57, which gives 0x17.
    EXPECT_EQ(test::visible(w.delegate.take()), "\\x17");
    EXPECT_EQ(w.closeTabs, 0);
    // Ctrl+Shift+T is the application's.
    QTest::keyClick(w.view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.newTabs, 1);
    EXPECT_TRUE(w.delegate.take().isEmpty());
    // Tab stays in the terminal instead of moving the focus.
    QTest::keyClick(w.view, Qt::Key_Tab);
    // Tab is checked twice, by its byte and by the focus, since Qt would otherwise use the key to
    // move to another widget.
    EXPECT_EQ(test::visible(w.delegate.take()), "\\x09");
    EXPECT_TRUE(w.view->hasFocus());
    // The program switches the cursor keys to application mode.
    w.feed("\x1b[?1h");
    QTest::keyClick(w.view, Qt::Key_Up);
    EXPECT_EQ(test::visible(w.delegate.take()), "\\eOA");
    // Alt as Meta, and its toggle.
    QTest::keyClick(w.view, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(test::visible(w.delegate.take()), "\\eb");
    // Meta was on, as the ESC before b has just shown, so this toggle turns it off.
    QTest::keyClick(w.view, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_FALSE(w.view->optionAsMetaKey);
}

TEST(Interaction, PasteFromTheClipboardIsFilteredAndBracketed)
{
    Window w;
    w.feed("\x1b[?2004h");
    QGuiApplication::clipboard()->setText(QStringLiteral("echo a\x1b[201~\nrm -rf x\n"));
    QTest::keyClick(w.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The ESC inside the clipboard text is dropped, which leaves its [201~ as plain characters
    // that cannot end the bracketed paste early. The only real end marker is the one the view
    // adds, and both newlines arrive inside the brackets as 0x0a.
    EXPECT_EQ(test::visible(w.delegate.take()), "\\e[200~echo a[201~\\x0arm -rf x\\x0a\\e[201~");
}

TEST(Interaction, InputMethodCommitIsSent)
{
    Window w;
    // Preedit text is still being composed and may change, so nothing may reach the program before
    // the commit.
    QInputMethodEvent preedit(QString::fromUtf8("n"), {});
    QApplication::sendEvent(w.view, &preedit);
    EXPECT_TRUE(w.delegate.take().isEmpty());
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xc3\xb1"));
    QApplication::sendEvent(w.view, &commit);
    // The single committed character goes out as its two UTF-8 bytes.
    EXPECT_EQ(w.delegate.take(), QByteArray("\xc3\xb1"));
}

// The theme's selection is translucent: what is drawn is it laid over the background.
QColor drawnSelection(const Gossamvex::TerminalView &view)
{
    const QColor over = view.nativeBackgroundColor();
    const QColor tint = view.selectedTextBackgroundColor();
    // Each channel is tint * a + background * (1 - a): with a = 0.25, a tint of 1.0 over a
    // background of 0.2 gives 0.25 + 0.15 = 0.4.
    const double a = tint.alphaF();
    return QColor::fromRgbF(float(tint.redF() * a + over.redF() * (1 - a)),
                            float(tint.greenF() * a + over.greenF() * (1 - a)),
                            float(tint.blueF() * a + over.blueF() * (1 - a)));
}

TEST(Interaction, DoubleClickSelectsAndTheSelectionIsDrawnAndCopied)
{
    Window w;
    w.feed("first second third");
    // "second" fills columns 6 to 11, so column 8 lies inside the word and the selection has to
    // grow both ways.
    QTest::mouseDClick(w.view, Qt::LeftButton, {}, w.cellCenter(8, 0));
    ASSERT_TRUE(w.view->selection().active());
    EXPECT_EQ(w.view->selection().selectedText(), "second");
    const QImage image = bramblet::test::drawView(*w.view);
    const QColor selected = drawnSelection(*w.view);
    // Samples one pixel in from the cell's corner, where a glyph seldom reaches, and allows a
    // difference of 8 for rounding. Column 6 is the first selected cell; column 2 lies in "first"
    // and has to stay unselected.
    EXPECT_TRUE(bramblet::test::pixelNear(image, bramblet::test::cellRect(*w.view, 6, 0).topLeft() + QPoint(1, 1),
                                          selected, 8));
    EXPECT_FALSE(bramblet::test::pixelNear(image, bramblet::test::cellRect(*w.view, 2, 0).topLeft() + QPoint(1, 1),
                                           selected, 8));
    QTest::keyClick(w.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "second");
    EXPECT_TRUE(w.view->selection().active()) << "copying keeps the selection";
    QTest::keyClick(w.view, Qt::Key_X);
    EXPECT_FALSE(w.view->selection().active()) << "typing ends it";
}

TEST(Interaction, DragSelectsFromWhereTheButtonWentDown)
{
    Window w;
    w.feed("alpha beta gamma");
    // The 600 ms delay is longer than Qt's default double-click interval of 400 ms, so this press
    // starts a plain drag.
    QTest::mousePress(w.view, Qt::LeftButton, {}, w.cellCenter(6, 0), 600);
    QTest::mouseMove(w.view, w.cellCenter(12, 0));
    QTest::mouseMove(w.view, w.cellCenter(14, 0));
    QTest::mouseRelease(w.view, Qt::LeftButton, {}, w.cellCenter(14, 0));
    // The start cell is included and the cell of release is not: from 6 to 14 gives columns 6 to
    // 13, the eight characters "beta gam". The pixel checks below test both edges, 5 against 6 and
    // 13 against 14.
    EXPECT_EQ(w.view->selection().selectedText(), "beta gam");
    // The drawn selection covers exactly those cells.
    const QImage image = bramblet::test::drawView(*w.view);
    const QColor selected = drawnSelection(*w.view);
    auto corner = [&](int col) { return bramblet::test::cellRect(*w.view, col, 0).topLeft() + QPoint(1, 1); };
    EXPECT_FALSE(bramblet::test::pixelNear(image, corner(5), selected, 8));
    EXPECT_TRUE(bramblet::test::pixelNear(image, corner(6), selected, 8));
    EXPECT_TRUE(bramblet::test::pixelNear(image, corner(13), selected, 8));
    EXPECT_FALSE(bramblet::test::pixelNear(image, corner(14), selected, 8));
}

TEST(Interaction, SearchMatchesAreHighlighted)
{
    Window w;
    w.feed("ok\r\nerror here\r\nok again");
    ASSERT_TRUE(w.view->search().setQuery("error"));
    ASSERT_TRUE(w.view->search().findNext());
    const QImage image = bramblet::test::drawView(*w.view);
    // On row 1 "error" fills columns 0 to 4 and "here" columns 6 to 9, so column 1 is in the match
    // and column 7 is outside it.
    const QPoint inside = bramblet::test::cellRect(*w.view, 1, 1).topLeft() + QPoint(1, 1);
    const QPoint outside = bramblet::test::cellRect(*w.view, 7, 1).topLeft() + QPoint(1, 1);
    EXPECT_TRUE(bramblet::test::pixelNear(image, outside, w.view->nativeBackgroundColor(), 2));
    EXPECT_FALSE(bramblet::test::pixelNear(image, inside, w.view->nativeBackgroundColor(), 20))
        << "the current match is painted over the background";
}

TEST(Interaction, MouseReportsGoToTheProgram)
{
    Window w;
    // Mode 1000 reports button presses and releases; mode 1006 selects the SGR form, which writes
    // the numbers as decimal text.
    w.feed("\x1b[?1000h\x1b[?1006h");
    w.delegate.take();
    QTest::mouseClick(w.view, Qt::LeftButton, {}, w.cellCenter(3, 2));
    // Reported positions count from 1, so the cell at column 3, row 2 becomes 4;3. The leading 0
    // is the left button; the final M marks the press and m the release.
    EXPECT_EQ(test::visible(w.delegate.take()), "\\e[<0;4;3M\\e[<0;4;3m");
    EXPECT_FALSE(w.view->selection().active());
}

TEST(Interaction, WheelScrollsTheScrollBack)
{
    Window w;
    // Fifty lines in a view of eight rows leave plenty of scroll-back, so the wheel step is not
    // cut short at the top.
    for (int i = 0; i < 50; ++i)
        w.feed("line " + std::to_string(i) + "\r\n");
    const int bottom = w.view->getTerminal().displayBuffer().yDisp();
    // An angle delta of 120 is one notch of a common wheel, and positive means away from the user.
    // yDisp therefore drops by the number of lines Qt sets for a notch.
    QWheelEvent up(w.cellCenter(2, 2), w.view->mapToGlobal(w.cellCenter(2, 2)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.view, &up);
    EXPECT_EQ(w.view->getTerminal().displayBuffer().yDisp(), bottom - QApplication::wheelScrollLines());
    // No mouse mode is on here, so the wheel must move the view without sending the program
    // anything.
    EXPECT_TRUE(w.delegate.take().isEmpty());
}

TEST(Interaction, ClickedHyperlinkShowsItsRealTarget)
{
    Window w;
    std::vector<TerminalLinkNotice> notices;
    std::vector<QString> opened;
    // Records the notice and leaves its completion uncalled, so the question stays unanswered and
    // the link must stay closed.
    TerminalLinkNotice::presenter() = [&](const TerminalLinkNotice &n, TerminalLinkNotice::Completion) {
        notices.push_back(n);
    };
    const auto savedOpener = TerminalLinkOpener::urlOpener();
    TerminalLinkOpener::urlOpener() = [&](const QUrl &u) { opened.push_back(u.toString()); };
    // Without a delegate the view runs the guarded opening itself.
    w.view->terminalDelegate = nullptr;
    // The first label takes columns 0 to 20 and " and " columns 21 to 25, so the second link
    // begins at column 26. Its 25 characters pass the 40-column edge and go on in the next row.
    // Column 30 is thus in the second link and column 3 in the first.
    w.feed("\x1b]8;;https://evil.example/steal\x1b\\https://bank.example/\x1b]8;;\x1b\\ and "
           "\x1b]8;;https://docs.example/page\x1b\\https://docs.example/page\x1b]8;;\x1b\\\r\n");
    // A hyperlink that shows its own target opens at once.
    QTest::mouseClick(w.view, Qt::LeftButton, {}, w.cellCenter(30, 0));
    EXPECT_EQ(opened, std::vector<QString>{"https://docs.example/page"});
    // An address in plain output opens at once too.
    w.view->setAutoDetectURLs(true);
    w.feed("plain https://auto.example/page\r\n");
    // (The first line wrapped onto the second row; the address is on the third.)
    QTest::mouseClick(w.view, Qt::LeftButton, {}, w.cellCenter(10, 2), 600);
    // "plain " takes six columns, so column 10 falls inside the address.
    EXPECT_EQ(opened.back(), "https://auto.example/page");
    // One that shows another address asks first, showing where it really leads.
    QTest::mouseClick(w.view, Qt::LeftButton, {}, w.cellCenter(3, 0), 600);
    ASSERT_TRUE(bramblet::test::waitUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices[0].kind, TerminalLinkNotice::Kind::confirm);
    EXPECT_EQ(notices[0].target, "https://evil.example/steal");
    EXPECT_EQ(opened.size(), 2u) << "a labelled link does not open without the prompt";
    // The hooks hold references to this test's local vectors, so they have to be replaced before
    // the function returns.
    TerminalLinkNotice::presenter() = nullptr;
    TerminalLinkOpener::urlOpener() = savedOpener;
}

} // namespace
} // namespace Gossamvex
