// Files dragged onto an agent pane in a shown view: the drag goes where the window sends it (the
// widget under the pointer, or the nearest one above it that takes drops), the pane shows its
// hint while the drag hovers, and the dropped path is typed into the agent's shell. While a pane
// is being dragged the terminal takes no drops.

#include "AgentPaneTestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

using AgentPaneFileDropTest = AgentPaneFixture;

// The widget a drag at `point` of `top` reaches, as the window finds it.
QWidget *dropReceiver(QWidget *top, QPoint point)
{
    QWidget *widget = top->childAt(point);
    if (widget == nullptr)
        widget = top;
    while (widget != nullptr && !widget->acceptDrops())
        widget = widget->parentWidget();
    return widget;
}

std::unique_ptr<QMimeData> fileDrag(const QString &path)
{
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({QUrl::fromLocalFile(path)});
    return mime;
}

TEST_F(AgentPaneFileDropTest, AFileDroppedOnThePaneIsTypedIntoTheAgentsShell)
{
    const QString file = dir.write(QStringLiteral("drops/notes for agent.txt"), "x");
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    showView(addView(agentPanel(panelId, session)));
    ASSERT_TRUE(waitForAttached(panelId));
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(session.id).has_value(); }, kProgramDeadlineMs));
    // The shell is ready for input once it has answered a command.
    ASSERT_TRUE(terminals().sendText(session.id, QStringLiteral("echo ready-$((2*3))\r")));
    ASSERT_TRUE(waitForScreen(session.id, "ready-6"));
    AgentPaneView *p = pane(panelId);
    ASSERT_TRUE(p->showsFileDropLayer());
    ASSERT_NE(p->fileDropLayer(), nullptr);

    const QPoint inView = p->terminalArea()->mapTo(view.get(), p->terminalArea()->rect().center());
    QWidget *receiver = dropReceiver(view.get(), inView);
    ASSERT_NE(receiver, nullptr) << "something over the terminal takes the drop";
    const QPoint at = receiver->mapFrom(view.get(), inView);
    const std::unique_ptr<QMimeData> mime = fileDrag(file);

    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &enter);
    EXPECT_TRUE(enter.isAccepted());
    ASSERT_TRUE(waitUntil([&] { return p->pasteHintWidget() != nullptr && p->pasteHintWidget()->isVisible(); }))
        << "the pane draws its hint while the drag hovers";
    EXPECT_TRUE(p->isFileDropTargeted());

    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &drop);
    // The quoted path, however the screen wraps it: a row's trailing blanks are not kept, so a wrap
    // right at the path's space drops that space from the joined rows. Compare without blanks.
    const auto screen = [&] { return aterm1ScreenText(terminals(), session.id); };
    const auto withoutBlanks = [](std::string text) {
        std::erase_if(text, [](char c) { return c == '\n' || c == ' '; });
        return text;
    };
    EXPECT_TRUE(waitUntil([&] { return withoutBlanks(screen()).find("drops/notesforagent.txt'") != std::string::npos; },
                          kProgramDeadlineMs))
        << screen();
    EXPECT_TRUE(waitUntil([&] { return !p->isFileDropTargeted() && p->pasteHintWidget() == nullptr; }));
    EXPECT_EQ(state->activeAgentSessionId(), std::optional(session.id));
}

TEST_F(AgentPaneFileDropTest, APaneDragLeavesTheTerminalWithoutADropTarget)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    showView(addView(agentPanel(panelId, session)));
    ASSERT_TRUE(waitForAttached(panelId));
    AgentPaneView *p = pane(panelId);
    ASSERT_NE(p->fileDropLayer(), nullptr);

    state->panelUIStore().beginPanelDrag(panelId);
    ASSERT_TRUE(waitUntil([&] { return p->fileDropLayer() == nullptr; }));
    EXPECT_FALSE(p->terminalArea()->acceptDrops()) << "a file dragged over the terminal is not taken";

    state->panelUIStore().endPanelDrag();
    ASSERT_TRUE(waitUntil([&] { return p->fileDropLayer() != nullptr; }));
    EXPECT_TRUE(p->terminalArea()->acceptDrops()) << "the drop target comes back after the pane drag";
}

} // namespace
} // namespace bramblet::test
