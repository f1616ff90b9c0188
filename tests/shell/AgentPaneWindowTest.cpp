// An agent pane in the program's main window, over the live session store and real agent
// terminals: a file dragged onto the pane is typed into the agent's shell, and the header's
// rename and detach reach the session store and the floating windows.

#include "agent_panes/AgentPaneTestSupport.h"
#include "agent_panes/AgentPanelHeader.h"
#include "shell/NavigationStore.h"
#include "shell/window/MainWindowView.h"
#include "state/FloatingPanelManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

class AgentPaneWindowTest : public AgentPaneFixture {
protected:
    void TearDown() override
    {
        window.reset();
        AgentPaneFixture::TearDown();
    }

    // The main window showing a view with the session's pane; the pane once it holds the terminal.
    AgentPanelView *showInWindow(const AgentSession &session, const QUuid &panelId)
    {
        const QUuid layoutId = addView(agentPanel(panelId, session));
        MainWindowView::Options options;
        options.navigation = &navigation;
        options.paneContents = makeAgentPaneContentFactory(services, parts);
        window = std::make_unique<MainWindowView>(*state, *theme, options);
        window->resize(1400, 800);
        window->show();
        state->setSelectedWorkspaceId(workspace.id);
        StateHarness::settle();
        state->selectLayout(layoutId, LayoutSwitchSource::click);
        StateHarness::settle();
        AgentPanelView *found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (AgentPanelView *p : window->findChildren<AgentPanelView *>()) {
                if (p->sessionId() == session.id && p->portal()->isAttached())
                    found = p;
            }
            return found != nullptr;
        }));
        return found;
    }

    NavigationStore navigation;
    std::unique_ptr<MainWindowView> window;
};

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

TEST_F(AgentPaneWindowTest, AFileDraggedOntoThePaneIsTypedIntoTheAgentsShell)
{
    const QString file = dir.write(QStringLiteral("drops/plan for agent.md"), "x");
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    AgentPanelView *p = showInWindow(session, panelId);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(session.id).has_value(); }, 15000));
    ASSERT_TRUE(terminals().sendText(session.id, QStringLiteral("echo ready-$((3*3))\r")));
    ASSERT_TRUE(waitForScreen(session.id, "ready-9"));

    const QPoint inWindow = p->terminalArea()->mapTo(window.get(), p->terminalArea()->rect().center());
    QWidget *receiver = dropReceiver(window.get(), inWindow);
    ASSERT_NE(receiver, nullptr) << "the pane over the terminal takes file drags";
    const QPoint at = receiver->mapFrom(window.get(), inWindow);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &enter);
    ASSERT_TRUE(enter.isAccepted());
    EXPECT_TRUE(waitUntil([&] { return p->isFileDropTargeted(); })) << "the pane shows it takes the drop";
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &drop);

    EXPECT_TRUE(waitForScreen(session.id, "plan for agent.md'")) << aterm1ScreenText(terminals(), session.id);
    EXPECT_EQ(state->activeAgentSessionId(), std::optional(session.id));
}

TEST_F(AgentPaneWindowTest, RenamingFromTheHeaderChangesTheStoredName)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    AgentPanelView *p = showInWindow(session, panelId);
    ASSERT_NE(p, nullptr);
    auto *header = qobject_cast<AgentPanelHeader *>(p->header());
    ASSERT_NE(header, nullptr) << "the window's panes carry the full header";

    window->activateWindow();
    header->beginRename();
    ASSERT_NE(header->nameField(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return header->nameField()->hasFocus(); }, 3000));
    header->nameField()->selectAll();
    QTest::keyClicks(header->nameField(), QStringLiteral("Release notes"));
    QTest::keyClick(header->nameField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return sessions().session(session.id)->name == QStringLiteral("Release notes"); }));
    QPointer<AgentPanelView> guarded(p);
    EXPECT_TRUE(waitUntil([&] { return guarded && guarded->displayName() == QStringLiteral("Release notes"); }));
}

TEST_F(AgentPaneWindowTest, DetachingFromTheHeaderOpensTheFloatingWindow)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    AgentPanelView *p = showInWindow(session, panelId);
    ASSERT_NE(p, nullptr);
    auto *detach = p->header()->findChild<QAbstractButton *>(QStringLiteral("agent.button.pip.enter"));
    ASSERT_NE(detach, nullptr);
    detach->click();
    EXPECT_TRUE(waitUntil([&] { return state->floatingPanelManager().isPanelDetached(panelId); }));
}

} // namespace
} // namespace bramblet::test
