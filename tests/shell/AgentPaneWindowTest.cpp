// An agent pane in the program's main window, over the live session store and real agent
// terminals: a file dragged onto the pane is typed into the agent's shell, the header's rename and
// detach reach the session store and the floating windows, and a floated pane shows the live
// terminal until either Reattach brings it back.

#include "agent_panes/AgentPaneHeader.h"
#include "agent_panes/AgentPaneTestSupport.h"
#include "agent_panes/FloatingAgentTerminal.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "layout/FloatingPaneWindow.h"
#include "model/Json.h"
#include "shell/NavigationStore.h"
#include "shell/window/MainWindowChrome.h"
#include "shell/window/MainWindowView.h"
#include "state/FloatingPaneManager.h"
#include "state/SelectionStore.h"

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
    AgentPaneView *showInWindow(const AgentSession &session, const QUuid &panelId)
    {
        layoutId = addView(agentPanel(panelId, session));
        MainWindowView::Options options;
        options.navigation = &navigation;
        options.paneContents = makeAgentPaneContentFactory(services, parts);
        options.floatingContents = makeFloatingAgentContentProvider(services, *theme);
        window = std::make_unique<MainWindowView>(*state, *theme, options);
        window->resize(1400, 800);
        window->show();
        state->selectionStore().setSelectedWorkspaceId(workspace.id);
        StateHarness::settle();
        state->selectLayout(layoutId, LayoutSwitchSource::click);
        StateHarness::settle();
        AgentPaneView *found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (AgentPaneView *p : window->findChildren<AgentPaneView *>()) {
                if (p->sessionId() == session.id && p->portal()->isAttached())
                    found = p;
            }
            return found != nullptr;
        }));
        return found;
    }

    // The pane in the main window that shows the session's terminal, once there is one.
    AgentPaneView *attachedPane(const QUuid &sessionId) const
    {
        for (AgentPaneView *p : window->findChildren<AgentPaneView *>()) {
            if (p->sessionId() == sessionId && p->portal()->isAttached())
                return p;
        }
        return nullptr;
    }

    // The floating window of the pane once it shows the live terminal.
    FloatingAgentTerminal *floatingTerminal(const QUuid &panelId) const
    {
        FloatingPaneWindow *floating = window->floatingWindows()->window(panelId);
        if (floating == nullptr || !floating->isVisible())
            return nullptr;
        auto *terminal = floating->findChild<FloatingAgentTerminal *>();
        return terminal != nullptr && terminal->isLive() ? terminal : nullptr;
    }

    NavigationStore navigation;
    std::unique_ptr<MainWindowView> window;
    QUuid layoutId;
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
    AgentPaneView *p = showInWindow(session, panelId);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(session.id).has_value(); }, kProgramDeadlineMs));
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
    AgentPaneView *p = showInWindow(session, panelId);
    ASSERT_NE(p, nullptr);
    auto *header = qobject_cast<AgentPaneHeader *>(p->header());
    ASSERT_NE(header, nullptr) << "the window's panes carry the full header";

    window->activateWindow();
    header->beginRename();
    ASSERT_NE(header->nameField(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return header->nameField()->hasFocus(); }));
    header->nameField()->selectAll();
    QTest::keyClicks(header->nameField(), QStringLiteral("Release notes"));
    QTest::keyClick(header->nameField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return sessions().session(session.id)->name == QStringLiteral("Release notes"); }));
    QPointer<AgentPaneView> guarded(p);
    EXPECT_TRUE(waitUntil([&] { return guarded && guarded->displayName() == QStringLiteral("Release notes"); }));
}

TEST_F(AgentPaneWindowTest, DetachingFromTheHeaderOpensTheFloatingWindow)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    AgentPaneView *p = showInWindow(session, panelId);
    ASSERT_NE(p, nullptr);
    auto *detach = p->header()->findChild<QAbstractButton *>(QStringLiteral("agent.button.pip.enter"));
    ASSERT_NE(detach, nullptr);
    detach->click();
    EXPECT_TRUE(waitUntil([&] { return state->floatingPanelManager().isPanelDetached(panelId); }));
}

// The floating window's header follows the run of its terminal (a plain shell, so its buttons say
// terminal): when the shell exits there, its Stop turns into Start, and Start brings it back with
// Stop again.
TEST_F(AgentPaneWindowTest, TheFloatingHeaderFollowsTheAgentsRun)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    ASSERT_NE(showInWindow(session, panelId), nullptr);
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(session.id).has_value(); }, kProgramDeadlineMs));
    state->detachPanel(layoutId, panelId);
    ASSERT_TRUE(waitUntil([&] { return floatingTerminal(panelId) != nullptr; }, kProgramDeadlineMs));
    const auto offers = [&](const char *help) {
        // A rebuilt header row hides its old buttons and deletes them later: only the live row counts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FloatingPaneWindow *floating = window->floatingWindows()->window(panelId);
        if (floating == nullptr)
            return false;
        for (QAbstractButton *button : floating->header()->findChildren<QAbstractButton *>())
            if (button->toolTip() == QLatin1String(help))
                return true;
        return false;
    };
    EXPECT_TRUE(offers("Stop terminal"));
    EXPECT_FALSE(offers("Start terminal"));

    ASSERT_TRUE(terminals().sendText(session.id, QStringLiteral("exit\r")));
    ASSERT_TRUE(waitUntil([&] { return offers("Start terminal"); }, kProgramDeadlineMs)) << "the exit shows";
    EXPECT_FALSE(offers("Stop terminal"));

    // Start there: the agent runs again in the same window, with a live terminal that takes input.
    for (QAbstractButton *button :
         window->floatingWindows()->window(panelId)->header()->findChildren<QAbstractButton *>())
        if (button->toolTip() == QStringLiteral("Start terminal"))
            button->click();
    ASSERT_TRUE(waitUntil([&] { return offers("Stop terminal"); }, kProgramDeadlineMs));
    ASSERT_TRUE(waitUntil([&] { return floatingTerminal(panelId) != nullptr; }, kProgramDeadlineMs))
        << "the new terminal shows in the floating window";
    ASSERT_TRUE(terminals().sendText(session.id, QStringLiteral("echo again-$((5*5))\r")));
    EXPECT_TRUE(waitForScreen(session.id, "again-25"));
}

// Each round floats the pane, types into the floating terminal and brings the pane back with one of
// the two Reattach buttons: the floating window's header, and the stand-in the pane shows meanwhile.
TEST_F(AgentPaneWindowTest, AFloatedPaneShowsTheLiveTerminalAndReattachBringsItBackWithItsHistory)
{
    const AgentSession session = startAgent();
    const QUuid panelId = QUuid::createUuid();
    ASSERT_NE(showInWindow(session, panelId), nullptr);
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(session.id).has_value(); }, kProgramDeadlineMs));
    ASSERT_TRUE(terminals().sendText(session.id, QStringLiteral("echo before-$((6*7))\r")));
    ASSERT_TRUE(waitForScreen(session.id, "before-42"));
    const QString shortId = json::uuidText(session.id).left(8);
    EXPECT_EQ(MainWindowChrome::liveAgents(*window), QStringList{shortId});

    const struct Round {
        const char *name;
        std::function<QAbstractButton *()> reattach;
    } rounds[] = {
        {"floatingHeader",
         [&]() -> QAbstractButton * {
             FloatingPaneWindow *floating = window->floatingWindows()->window(panelId);
             return floating ? floating->header()->findChild<QAbstractButton *>(QStringLiteral("reattachButton"))
                             : nullptr;
         }},
        {"paneStandIn",
         [&]() -> QAbstractButton * {
             for (auto *button : window->findChildren<QAbstractButton *>(QStringLiteral("placeholder.button"))) {
                 if (button->isVisible() && button->text() == QStringLiteral("Reattach"))
                     return button;
             }
             return nullptr;
         }},
    };
    int typed = 0;
    for (const Round &round : rounds) {
        SCOPED_TRACE(round.name);
        state->detachPanel(layoutId, panelId);
        FloatingAgentTerminal *floating = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (floating = floatingTerminal(panelId)) != nullptr; }, kProgramDeadlineMs))
            << "the floating window shows the agent's terminal";
        ManagedTerminalView *view = terminals().terminalView(session.id);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->window(), window->floatingWindows()->window(panelId));
        EXPECT_EQ(attachedPane(session.id), nullptr);
        EXPECT_EQ(MainWindowChrome::liveAgents(*window), QStringList{shortId}) << "the window reports it live";

        ++typed;
        const std::string marker = "floating-" + std::to_string(typed * 8);
        ASSERT_TRUE(terminals().sendText(session.id, QStringLiteral("echo floating-$((%1*8))\r").arg(typed)));
        ASSERT_TRUE(waitForScreen(session.id, marker));

        QAbstractButton *reattach = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (reattach = round.reattach()) != nullptr; }));
        reattach->click();
        ASSERT_TRUE(waitUntil([&] { return !state->floatingPanelManager().isPanelDetached(panelId); }));
        AgentPaneView *back = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (back = attachedPane(session.id)) != nullptr; }, kProgramDeadlineMs))
            << "the pane shows the terminal again";
        EXPECT_TRUE(waitUntil([&] { return window->floatingWindows()->window(panelId) == nullptr; }));
        ASSERT_NE(terminals().terminalView(session.id), nullptr);
        EXPECT_EQ(terminals().terminalView(session.id)->window(), window.get());
        // The same shell goes on, with what it printed before and while it floated.
        const std::string screen = aterm1ScreenText(terminals(), session.id);
        EXPECT_NE(screen.find("before-42"), std::string::npos) << screen;
        EXPECT_NE(screen.find(marker), std::string::npos) << screen;
        EXPECT_EQ(MainWindowChrome::liveAgents(*window), QStringList{shortId});
    }
}

} // namespace
} // namespace bramblet::test
