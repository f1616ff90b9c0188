// What assistive tools read of a terminal view and what they are told when the screen changes.

#include "ViewTestSupport.h"

#include "terminal/view/SelectionService.h"

#include <QAccessible>

#include <vector>

using namespace Gossamvex;
using namespace bramblet::test;

namespace {

struct Notice {
    QAccessible::Event type = QAccessible::InvalidEvent;
    int position = -1;
    QString removed;
    QString inserted;
    int start = -1;
    int end = -1;
};

std::vector<Notice> &notices()
{
    static std::vector<Notice> all;
    return all;
}

void record(QAccessibleEvent *event)
{
    Notice n;
    n.type = event->type();
    if (event->type() == QAccessible::TextUpdated) {
        auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        n.position = e->changePosition();
        n.removed = e->textRemoved();
        n.inserted = e->textInserted();
    } else if (event->type() == QAccessible::TextCaretMoved) {
        n.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
    } else if (event->type() == QAccessible::TextSelectionChanged) {
        auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
        n.start = e->selectionStart();
        n.end = e->selectionEnd();
    }
    notices().push_back(n);
}

TEST(TerminalViewAccessibility, ToolsReadTheScreenTheCaretAndTheSelection)
{
    auto view = makeView(12, 4);
    view->feed("ls -l\r\n\xe6\xbc\xa2 ok\r\n$ ");
    view->flushPendingDisplay();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Terminal);
    EXPECT_TRUE(iface->state().multiLine);
    // Rows joined by line feeds, trailing blanks dropped except up to the caret; a wide character is one.
    const QString screen = QString::fromUtf8("ls -l\n\xe6\xbc\xa2 ok\n$ \n");
    EXPECT_EQ(iface->text(QAccessible::Value), screen);
    QAccessibleTextInterface *text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), screen.size());
    EXPECT_EQ(text->cursorPosition(), 13) << "after \"$ \" on the third row";
    EXPECT_EQ(text->text(6, 10), QString::fromUtf8("\xe6\xbc\xa2 ok"));
    EXPECT_EQ(text->selectionCount(), 0);

    // The view's selection is the tool's; a selection made by the tool is the view's.
    view->selection().selectAround(3, 1);
    ASSERT_EQ(view->selection().selectedText(), std::optional<std::string>("ok"));
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(text->selectionCount(), 1);
    EXPECT_EQ(std::pair(start, end), std::pair(8, 10));
    text->setSelection(0, 3, 5);
    EXPECT_EQ(view->selection().selectedText(), std::optional<std::string>("-l"));
    text->removeSelection(0);
    EXPECT_FALSE(view->selection().active());

    // Character geometry round-trips through the cell under it (the wide character's two cells are one).
    const QRect wide = text->characterRect(6);
    EXPECT_EQ(wide.topLeft(), view->mapToGlobal(cellRect(*view, 0, 1).topLeft()));
    EXPECT_EQ(text->offsetAtPoint(view->mapToGlobal(cellRect(*view, 1, 1).center())), 6);
    EXPECT_EQ(text->offsetAtPoint(view->mapToGlobal(cellRect(*view, 3, 1).center())), 8);
}

TEST(TerminalViewAccessibility, DisplayUpdatesPostWhatChanged)
{
    auto view = makeView(12, 4);
    view->feed("one\r\n");
    view->flushPendingDisplay();
    ASSERT_NE(QAccessible::queryAccessibleInterface(view.get()), nullptr);
    view->feed("two");
    {
        // The framework takes notices only while a tool listens, which an offscreen test cannot
        // arrange; the view's sink shows what it posts.
        notices().clear();
        view->accessibilityNoticeSink = [](QAccessibleEvent &event) { record(&event); };
        view->flushPendingDisplay();
        ASSERT_FALSE(notices().empty());
        // The text first, then the caret, as one update of the rows that changed.
        EXPECT_EQ(notices().front().type, QAccessible::TextUpdated);
        EXPECT_EQ(notices().back().type, QAccessible::TextCaretMoved);
        EXPECT_EQ(notices().back().position, 7) << "after \"one\\ntwo\"";
        const Notice &update = notices().front();
        EXPECT_EQ(update.inserted, QStringLiteral("two")) << "only the new text, not the whole screen";
        EXPECT_EQ(update.removed, QString());
        EXPECT_EQ(update.position, 4);

        // A selection made with the pointer is posted with the next update.
        notices().clear();
        view->selection().selectAround(1, 0);
        view->feed("!");
        view->flushPendingDisplay();
        bool selectionPosted = false;
        for (const Notice &n : notices())
            if (n.type == QAccessible::TextSelectionChanged)
                selectionPosted = n.start == 0 && n.end == 3;
        EXPECT_TRUE(selectionPosted);

        // The host can switch the notices off.
        notices().clear();
        view->applyHostSideEffectsPolicy({false, false});
        view->feed(" more");
        view->flushPendingDisplay();
        EXPECT_TRUE(notices().empty());
    }
}

} // namespace
