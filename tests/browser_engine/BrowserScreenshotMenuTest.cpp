// "Send Screenshot to …" in a browser pane's real menus (the header's and the tab's) over a real
// application state: the agents of the selected view that run in a shown pane, in pane order, each
// entry tagged with its agent so that the agent's pane knows while the entry is highlighted.

#include "browser/BrowserManager.h"
#include "browser_panes/BrowserPaneContent.h"
#include "browser_panes/BrowserPaneView.h"
#include "browser_panes/BrowserTabStrip.h"
#include "layout/PaneHarness.h"
#include "support/TestSupport.h"
#include "ui/AgentMenuTarget.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using bramblet::test::waitUntil;

namespace {

// The agents' terminals: which sessions have one.
class ScreenshotMenuTerminals : public AgentTerminalPort {
public:
    QSet<QUuid> withView;
    bool hasTerminalView(const QUuid &id) const override { return withView.contains(id); }
};

// An entry of the menu as the user meets it: its text, whether it can be chosen, and the agent it
// reaches (for a submenu: its entries).
struct ScreenshotMenuEntry {
    QString text;
    bool enabled = true;
    std::optional<QUuid> agent;
    QList<ScreenshotMenuEntry> entries;
    bool operator==(const ScreenshotMenuEntry &) const = default;
};

void PrintTo(const ScreenshotMenuEntry &entry, std::ostream *out)
{
    *out << entry.text.toStdString() << (entry.enabled ? "" : " (off)");
    if (entry.agent) {
        *out << " -> " << entry.agent->toString().toStdString();
    }
    for (const ScreenshotMenuEntry &each : entry.entries) {
        *out << "\n  ";
        PrintTo(each, out);
    }
}

std::optional<ScreenshotMenuEntry> screenshotEntryOf(QMenu *menu)
{
    for (QAction *action : menu->actions()) {
        if (!action->text().startsWith(QLatin1String(AgentMenuTarget::entryPrefix))) {
            continue;
        }
        ScreenshotMenuEntry entry{action->text(), action->isEnabled(), AgentMenuTarget::taggedAgent(action), {}};
        if (QMenu *choices = action->menu()) {
            for (QAction *choice : choices->actions()) {
                entry.entries.append({choice->text(), choice->isEnabled(), AgentMenuTarget::taggedAgent(choice), {}});
            }
        }
        return entry;
    }
    return std::nullopt;
}

AgentSession screenshotMenuAgent(const QString &name)
{
    AgentSession agent;
    agent.id = QUuid::createUuid();
    agent.agentType = AgentType(QStringLiteral("claude"));
    agent.name = name;
    return agent;
}

} // namespace

TEST(BrowserScreenshotMenuTest, EntriesNameAndTagTheRunningAgentsOfTheSelectedView)
{
    auto terminals = std::make_shared<ScreenshotMenuTerminals>();
    test::PaneHarness harness(BuiltInTheme::graphite, true, [&](test::StateHarness &h) { h.terminals = terminals; });
    StateNeighbours &neighbours = const_cast<StateNeighbours &>(harness.state->neighbours());
    BrowserManager::Hooks hooks;
    hooks.session = [&neighbours](const QUuid &id) -> std::optional<BrowserSession> {
        const auto &sessions = neighbours.sessions->browserSessions;
        return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
    };
    BrowserManager manager(std::move(hooks));
    // As in the program, the panes go before the engine they show.
    const auto panesFirst = qScopeGuard([&] { harness.view.reset(); });
    harness.context->contentFactory = makeBrowserPaneContentFactory(manager, harness.context->contentFactory);

    const BrowserSession tab = BrowserSession::makeNew(QStringLiteral("about:blank"));
    neighbours.sessions->insertBrowserSession(tab);
    BrowserTabsState tabs;
    tabs.tabs = {tab.id};
    tabs.activeTabId = tab.id;
    // In pane order: the reviewer, a minimised agent, the fixer, one whose program ended and one
    // without a terminal.
    const AgentSession reviewer = screenshotMenuAgent(QStringLiteral("Reviewer"));
    const AgentSession minimised = screenshotMenuAgent(QStringLiteral("Tucked away"));
    const AgentSession fixer = screenshotMenuAgent(QStringLiteral("Fixer"));
    const AgentSession ended = screenshotMenuAgent(QStringLiteral("Ended"));
    const AgentSession detached = screenshotMenuAgent(QStringLiteral("Detached"));
    const auto agentPane = [](const AgentSession &agent, bool isMinimized = false) {
        return LayoutNode::panel(QUuid::createUuid(),
                                 PanelContent(PanelContent::Agent{agent.id, std::nullopt, agent.agentType}),
                                 isMinimized);
    };
    for (const AgentSession &agent : {reviewer, minimised, fixer, ended, detached}) {
        neighbours.sessions->insertAgentSession(agent);
        terminals->withView.insert(agent.id);
    }
    terminals->withView.remove(detached.id);
    neighbours.sessions->exitedAgentSessions.insert(ended.id);
    const LayoutNode agents =
        LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                          LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5, agentPane(reviewer),
                                            agentPane(minimised, true)),
                          LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5, agentPane(fixer),
                                            LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5,
                                                              agentPane(ended), agentPane(detached))));
    const LayoutNode root = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                              LayoutNode::panel(QUuid::createUuid(), PanelContent(tabs)), agents);
    const QUuid layoutId = harness.showView({}, root, QSize(1400, 700));
    harness.state->selectLayout(layoutId, LayoutSwitchSource::click);
    test::StateHarness::settle();
    BrowserPaneView *pane = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (pane = harness.view->findChild<BrowserPaneView *>()) != nullptr; }));

    const auto menus = [&] {
        QList<std::shared_ptr<QMenu>> built;
        built.append(std::shared_ptr<QMenu>(pane->buildHeaderMenu(nullptr)));
        built.append(std::shared_ptr<QMenu>(pane->tabStrip()->buildContextMenu(tab.id, nullptr)));
        return built;
    };
    const QString several = QString::fromLatin1(AgentMenuTarget::submenuTitle);
    const ScreenshotMenuEntry both{
        several, true, std::nullopt, {{"Reviewer", true, reviewer.id, {}}, {"Fixer", true, fixer.id, {}}}};
    for (const std::shared_ptr<QMenu> &menu : menus()) {
        EXPECT_EQ(screenshotEntryOf(menu.get()), std::optional(both));
    }

    // While the pointer is on an entry of the open menu, the agent's pane is told which agent it is.
    // (The agents' own panes start the watch as they are built; here the panes are stand-ins.)
    AgentMenuTarget::shared();
    std::shared_ptr<QMenu> open = menus().first();
    open->popup(QPoint(80, 80));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(open.get()));
    QAction *submenu = nullptr;
    for (QAction *action : open->actions()) {
        submenu = action->text() == several ? action : submenu;
    }
    ASSERT_NE(submenu, nullptr);
    QTest::mouseMove(open.get(), open->actionGeometry(submenu).center());
    ASSERT_TRUE(waitUntil([&] { return submenu->menu()->isVisible(); }));
    QAction *toFixer = submenu->menu()->actions().at(1);
    QTest::mouseMove(submenu->menu(), submenu->menu()->actionGeometry(toFixer).center());
    EXPECT_TRUE(waitUntil([&] { return AgentMenuTarget::shared().agentSessionId() == fixer.id; }));
    // The pointer goes to the screen's far corner, so that no later window appears under it.
    QTest::mouseMove(submenu->menu(),
                     submenu->menu()->mapFromGlobal(submenu->menu()->screen()->geometry().bottomRight()));
    open->close();
    EXPECT_TRUE(waitUntil([&] { return !AgentMenuTarget::shared().agentSessionId().has_value(); }));

    // The fixer's terminal went: one agent is left, named in the entry itself.
    terminals->withView.remove(fixer.id);
    for (const std::shared_ptr<QMenu> &menu : menus()) {
        EXPECT_EQ(screenshotEntryOf(menu.get()),
                  std::optional(ScreenshotMenuEntry{"Send Screenshot to Reviewer", true, reviewer.id, {}}));
    }
    // No agent: the submenu stays, and cannot be opened.
    neighbours.sessions->exitedAgentSessions.insert(reviewer.id);
    for (const std::shared_ptr<QMenu> &menu : menus()) {
        EXPECT_EQ(screenshotEntryOf(menu.get()), std::optional(ScreenshotMenuEntry{several, false, std::nullopt, {}}));
    }
    // The agents are those of the view the window shows, wherever the tab is.
    neighbours.sessions->exitedAgentSessions.remove(reviewer.id);
    Layout other = Layout::makeNew(harness.workspace.id);
    other.name = QStringLiteral("Other");
    other.root = LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane());
    harness.state->addLayout(other);
    harness.state->selectLayout(other.id, LayoutSwitchSource::click);
    test::StateHarness::settle();
    EXPECT_EQ(screenshotEntryOf(menus().first().get()),
              std::optional(ScreenshotMenuEntry{several, false, std::nullopt, {}}));
    harness.state->selectLayout(layoutId, LayoutSwitchSource::click);
    test::StateHarness::settle();
    EXPECT_EQ(screenshotEntryOf(menus().first().get()),
              std::optional(ScreenshotMenuEntry{"Send Screenshot to Reviewer", true, reviewer.id, {}}));
}
