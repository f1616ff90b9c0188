/*
 * Builds the menu entries that send a tab to another view, or a picture of its page to an agent's
 * terminal. The lists of views and agents are read from the state while the menu is built, and the
 * actions keep only ids and guarded handles. Those handles are tested again when an entry is
 * triggered and once more in the screenshot callbacks, since state or manager may be gone by then.
 * The same agent list and names also feed the shared menu target, which asks for them through a
 * callback.
 */
#include "browser_panes/BrowserSendMenus.h"

#include "agents/HarnessRegistry.h"
#include "browser/BrowserManager.h"
#include "state/BrowserPaneStore.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/AgentMenuTarget.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QMenu>
#include <QPointer>

namespace bramblet {

QList<SendTabSection> sendTabToViewSections(const AppState &state, const QUuid &layoutId)
{
    QList<SendTabSection> sections;
    for (const Workspace &workspace : workspaceStoreOf(state).workspaces()) {
        sections.append({workspace.name, layoutStoreOf(state).layoutsInWorkspace(workspace.id)});
    }
    sections.append({QStringLiteral("Focus"), selectionStoreOf(state).focusLayouts()});
    // The order of the two passes matters: taking out the tab's own view can empty a section,
    // which the second pass then drops. With workspace A holding only v1, B holding v2 and v3, no
    // focus layouts and the tab in v1, just B is returned.
    for (SendTabSection &section : sections) {
        section.layouts.removeIf([&layoutId](const Layout &layout) { return layout.id == layoutId; });
    }
    sections.removeIf([](const SendTabSection &section) { return section.layouts.isEmpty(); });
    return sections;
}

QList<AgentSession> screenshotAgents(const AppState &state)
{
    const std::optional<QUuid> selected = selectionStoreOf(state).selectedLayoutId();
    // A selected id without a layout gives the same empty list as no selection at all.
    const std::optional<Layout> layout = selected ? layoutStoreOf(state).layoutWithId(*selected) : std::nullopt;
    if (!layout) {
        return {};
    }
    // The session port is dereferenced at once, so it must be set before this runs. The terminal
    // port may be null; then no agent passes the test in the loop.
    const SessionStorePort &sessions = *neighboursOf(state).sessions;
    const AgentTerminalPort *terminals = neighboursOf(state).terminals.get();
    QList<AgentSession> agents;
    for (const QUuid &id : layout->root.agentSessionIds()) {
        const auto found = sessions.agentSessions.constFind(id);
        if (found == sessions.agentSessions.cend()) {
            continue;
        }
        const QString type = found->agentType.id();
        const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(type);
        // A type known to the registry counts only if its definition has a binary; an unknown type
        // counts as long as its id is not empty.
        const bool runsAgent = definition ? !definition->binary.isEmpty() : !type.isEmpty();
        // The null test has to stand before the call through `terminals`.
        if (!runsAgent || sessions.exitedAgentSessions.contains(id) || terminals == nullptr ||
            !terminals->hasTerminalView(id) || !layout->root.isAgentPanelVisible(id)) {
            continue;
        }
        agents.append(*found);
    }
    return agents;
}

QString screenshotAgentName(const AgentSession &session)
{
    if (const std::optional<QString> title = session.resolvedTitle()) {
        return *title;
    }
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(session.agentType.id());
    return definition ? definition->name : session.agentType.id();
}

void offerScreenshotAgentsToMenuTarget(AppState &state)
{
    StateGuard guarded(&state);
    // The list is built when the target asks for it, so it follows the state of that moment, and
    // it is empty once the guard has let go.
    AgentMenuTarget::shared().setCandidates([guarded] {
        QList<AgentMenuTarget::Candidate> candidates;
        if (guarded) {
            for (const AgentSession &agent : screenshotAgents(*guarded)) {
                candidates.append({agent.id, screenshotAgentName(agent)});
            }
        }
        return candidates;
    });
}

QString screenshotPrompt(const QString &path)
{
    QString quoted = path;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: /tmp/it's.png becomes '/tmp/it'\''s.png' and a space.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + QStringLiteral("' ");
}

namespace {

void sendScreenshot(StateGuard state, QPointer<BrowserManager> manager, const QUuid &layoutId, const QUuid &panelId,
                    const QUuid &tabId, const QUuid &agentId)
{
    if (!state || !manager) {
        return;
    }
    // Both callbacks capture copies of the ids and the guard, not the reference parameters, so
    // they stay valid if they run after this function has returned.
    manager->saveScreenshot(
        tabId,
        [state, layoutId, panelId, tabId] {
            if (state) {
                browserPaneStoreOf(*state).activateBrowserTab(layoutId, panelId, tabId);
            }
        },
        [state, agentId](std::optional<QString> path) {
            if (!state || !path) {
                return;
            }
            // canonicalFilePath() resolves symbolic links but is empty for a file that does not
            // exist; the path is then sent as it was given.
            const QString resolved = QFileInfo(*path).canonicalFilePath();
            AgentTerminalPort *terminals = neighboursOf(*state).terminals.get();
            if (terminals == nullptr ||
                !terminals->sendText(agentId, screenshotPrompt(resolved.isEmpty() ? *path : resolved))) {
                return;
            }
            // Reached only when the text was sent, so a failed send leaves selection and focus
            // alone. The active project and browser session are cleared so that the agent is the
            // one active item before its terminal takes the focus.
            viewops::setActiveAgentSessionId(*state, agentId);
            layoutStoreOf(*state).setActiveProjectId(std::nullopt);
            layoutStoreOf(*state).setActiveBrowserSessionId(std::nullopt);
            terminals->focusTerminal(agentId);
        });
}

} // namespace

void addBrowserSendMenus(QMenu *menu, AppState &state, BrowserManager &manager, Theme &theme, const QUuid &layoutId,
                         const QUuid &panelId, const QUuid &tabId, bool canSendToView)
{
    const auto icon = [&](const QString &name) {
        return QIcon(SymbolIcon::pixmap(name, 16, theme.text(), menu->devicePixelRatioF()));
    };
    StateGuard guardedState(&state);
    QPointer<BrowserManager> guardedManager(&manager);
    if (canSendToView) {
        QMenu *views = menu->addMenu(icon(QStringLiteral("arrow.right.square")), QStringLiteral("Send Tab to View"));
        const QList<SendTabSection> sections = sendTabToViewSections(state, layoutId);
        // With nowhere to send the tab, the submenu stays in place but is disabled.
        views->setEnabled(!sections.isEmpty());
        for (const SendTabSection &section : sections) {
            views->addSection(section.title);
            for (const Layout &layout : section.layouts) {
                // The target id is copied because `sections` ends with this function. With `menu`
                // as context the connection ends with the menu.
                QObject::connect(
                    views->addAction(layout.name), &QAction::triggered, menu,
                    [guardedState, layoutId, panelId, tabId, target = layout.id] {
                        if (guardedState) {
                            browserPaneStoreOf(*guardedState).sendBrowserTab(tabId, layoutId, panelId, target);
                        }
                    });
            }
        }
    }
    const QList<AgentSession> agents = screenshotAgents(state);
    // Returns a slot for one agent. Both captures are by value, so the ids behind the reference
    // parameters are copied and outlive this call.
    const auto send = [=](const QUuid &agentId) {
        return [=] { sendScreenshot(guardedState, guardedManager, layoutId, panelId, tabId, agentId); };
    };
    // Exactly one agent gets a direct entry with its name in the caption; none or several lead to
    // the submenu below, which is disabled when empty.
    if (agents.size() == 1) {
        QAction *entry =
            menu->addAction(icon(QStringLiteral("camera.viewfinder")),
                            QLatin1String(AgentMenuTarget::entryPrefix) + screenshotAgentName(agents.first()));
        QObject::connect(entry, &QAction::triggered, menu, send(agents.first().id));
        return;
    }
    QMenu *choices =
        menu->addMenu(icon(QStringLiteral("camera.viewfinder")), QLatin1String(AgentMenuTarget::submenuTitle));
    choices->setEnabled(!agents.isEmpty());
    for (const AgentSession &agent : agents) {
        QObject::connect(choices->addAction(screenshotAgentName(agent)), &QAction::triggered, menu, send(agent.id));
    }
}

} // namespace bramblet
