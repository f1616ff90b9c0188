// Text from input methods, the clipboard and the primary selection.

#include "InputTestSupport.h"
#include "terminal/view/TerminalTextInput.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>

#include <gtest/gtest.h>

namespace Gossamvex {
namespace {

struct Typing {
    std::vector<QByteArray> sent;
    TerminalTextInput input{[this](const QByteArray &b) { sent.push_back(b); }};
};

TEST(InputMethod, CompositionIsShownAndOnlyTheCommitIsSent)
{
    Typing t;
    // Composing: nothing reaches the program, the view shows the preedit text.
    QInputMethodEvent composing(QString::fromUtf8("\xe3\x81\x8b"), {{QInputMethodEvent::Cursor, 1, 1, {}}});
    EXPECT_FALSE(t.input.inputMethodEvent(composing));
    EXPECT_EQ(t.input.preedit(), QString::fromUtf8("\xe3\x81\x8b"));
    EXPECT_EQ(t.input.preeditCursor(), 1);
    EXPECT_TRUE(t.sent.empty());
    // Committing: the text goes out as UTF-8 and the composition ends.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xe6\xbc\xa2\xe5\xad\x97"));
    EXPECT_TRUE(t.input.inputMethodEvent(commit));
    EXPECT_TRUE(t.input.preedit().isEmpty());
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0], QByteArray("\xe6\xbc\xa2\xe5\xad\x97"));
    // A dead key followed by a letter commits the composed character.
    QInputMethodEvent dead(QStringLiteral("^"), {});
    t.input.inputMethodEvent(dead);
    QInputMethodEvent composed;
    composed.setCommitString(QString::fromUtf8("\xc3\xaa"));
    t.input.inputMethodEvent(composed);
    EXPECT_EQ(t.sent.back(), QByteArray("\xc3\xaa"));
}

TEST(InputMethod, QueriesPlaceCandidatesAtTheCaret)
{
    Typing t;
    const QRect caret(80, 32, 8, 16);
    EXPECT_EQ(t.input.inputMethodQuery(Qt::ImEnabled, caret).toBool(), true);
    EXPECT_EQ(t.input.inputMethodQuery(Qt::ImCursorRectangle, caret).toRect(), caret);
    EXPECT_EQ(t.input.inputMethodQuery(Qt::ImSurroundingText, caret).toString(), QString());
    EXPECT_TRUE(t.input.inputMethodQuery(Qt::ImHints, caret).toInt() & Qt::ImhNoPredictiveText);
}

TEST(Clipboard, CopyAndPasteThroughTheClipboard)
{
    TerminalTextInput::copy(QStringLiteral("ls -la\n"));
    EXPECT_EQ(TerminalTextInput::clipboardText(), "ls -la\n");
    EXPECT_EQ(TerminalTextInput::pasteBytes(QClipboard::Clipboard, true), QByteArray("\x1b[200~ls -la\n\x1b[201~"));
    EXPECT_EQ(TerminalTextInput::pasteBytes(QClipboard::Clipboard, false), QByteArray("ls -la\n"));
    // Hostile clipboard contents are filtered on the way out.
    TerminalTextInput::copy(QStringLiteral("x\x1b[201~y"));
    EXPECT_EQ(TerminalTextInput::pasteBytes(QClipboard::Clipboard, true), QByteArray("\x1b[200~x[201~y\x1b[201~"));
    // An empty clipboard still sends the two markers in bracketed mode.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(TerminalTextInput::pasteBytes(QClipboard::Clipboard, true), QByteArray("\x1b[200~\x1b[201~"));
}

TEST(Clipboard, PrimarySelectionWhereThePlatformHasOne)
{
    if (!QGuiApplication::clipboard()->supportsSelection()) {
        // Without one, copying to it is a no-op and pasting from it pastes nothing.
        TerminalTextInput::copy(QStringLiteral("sel"), QClipboard::Selection);
        EXPECT_EQ(TerminalTextInput::clipboardText(QClipboard::Selection), QString());
        GTEST_SKIP() << "this platform has no primary selection";
    }
    TerminalTextInput::copy(QStringLiteral("selected"), QClipboard::Selection);
    EXPECT_EQ(TerminalTextInput::clipboardText(QClipboard::Selection), "selected");
    EXPECT_NE(TerminalTextInput::clipboardText(QClipboard::Clipboard), "selected");
}

} // namespace
} // namespace Gossamvex
