// Closing, deleting and reopening views and panes. A close keeps a record of what went (the view
// or pane and copies of its agent and browser sessions) so Reopen Closed Pane can bring it back
// under the same ids; a delete is final. Neither ever stops a service. Pruning after services
// went away.

#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"
#include "telemetry/AnalyticsVocabulary.h"

#include "model/Paths.h"
#include "model/ShortcutAction.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace bramblet {

namespace {

// No id means no pane, so callers can pass on an optional without testing it first.
std::optional<LayoutNode::PanelNode> panelNamed(const LayoutNode &tree, const std::optional<QUuid> &id)
{
    return id ? tree.findPanel(*id) : std::nullopt;
}

} // namespace

// Must run while the sessions are still in the store, as it copies their records. The part decides
// which sessions are copied, while the record holds the whole view. The kind starts as a plain
// view and the callers replace it.
ClosedLayout AppState::snapshotClosedPart(const Layout &layout, const LayoutNode &part) const
{
    const SessionStorePort &sessions = *m_neighbours.sessions;
    ClosedLayout record{layout, ClosedLayout::View{}, {}, {}, {}};
    for (const QUuid &id : part.agentSessionIds()) {
        const auto it = sessions.agentSessions.constFind(id);
        // A tree may name a session the store no longer has; it is left out of the record.
        if (it == sessions.agentSessions.cend()) {
            continue;
        }
        record.agentSessions.append(*it);
        // Remembers which agents were alive at the close. Reopening starts these again and brings
        // the others back as exited.
        if (!sessions.exitedAgentSessions.contains(id)) {
            record.runningAgentSessionIds.insert(id);
        }
    }
    for (const QUuid &id : part.browserSessionIds()) {
        const auto it = sessions.browserSessions.constFind(id);
        if (it != sessions.browserSessions.cend()) {
            record.browserSessions.append(*it);
        }
    }
    return record;
}

// No panel means the whole view is closing. The wording follows what closePanelOrLayout will do
// for the same target, so the two have to change together.
ConfirmationRequest AppState::closeConfirmation(const Layout &layout,
                                                const std::optional<LayoutNode::PanelNode> &panel) const
{
    // Read from the current key bindings, so the text shows the shortcut as the user has it set
    // now.
    const QString shortcut = settings().keyBindings.binding(ShortcutAction::reopenClosedPane).displayString();
    ConfirmationRequest request;
    if (!panel) {
        request.title = QStringLiteral("Close the view “") + layout.name + QStringLiteral("”?");
        request.message = QStringLiteral("Its agents and browser tabs stop, and its services keep running. ") +
            shortcut + QStringLiteral(" reopens the view, and its agents continue the same conversations.");
    } else if (panel->content.asAgent() != nullptr) {
        request.title = QStringLiteral("Close this agent?");
        request.message = QStringLiteral("The agent stops. ") + shortcut +
            QStringLiteral(" reopens it, and it continues the same conversation.");
    } else if (panel->content.asBrowser() != nullptr) {
        request.title = QStringLiteral("Close this browser pane?");
        request.message = shortcut + QStringLiteral(" reopens it with the pages it had open.");
    } else if (panel->content.asDevice() != nullptr) {
        request.title = QStringLiteral("Close this pane?");
        request.message = shortcut + QStringLiteral(" puts it back.");
    } else {
        request.title = QStringLiteral("Close this service pane?");
        request.message =
            QStringLiteral("The service keeps running. ") + shortcut + QStringLiteral(" puts the pane back.");
    }
    request.selectableMessage = false;
    // The box starts ticked; clearing it is what turns the question off in requestClosePane.
    request.askAgain = ConfirmationRequest::AskAgain{QStringLiteral("Ask every time"), true};
    // The order is significant: requestClosePane acts on button index 0, which is Close.
    request.buttons = {ConfirmationButton{QStringLiteral("Close"), ConfirmationButton::Role::normal, {}},
                       ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    return request;
}

// Decides what a close command applies to: the drawer's run terminal if it has the focus, then the
// active drawer, then the selected view. At most one of them is acted on.
void AppState::performCloseCommand(PaneCloseHost *window)
{
    DrawerPort &drawer = *m_neighbours.drawer;
    if (window != nullptr && window->focusIsInDrawerRunTerminal()) {
        switch (drawer.currentBottomTab()) {
        case DrawerPort::BottomTab::none:
            break;
        case DrawerPort::BottomTab::video:
            drawer.stopVideo();
            break;
        case DrawerPort::BottomTab::run:
            drawer.closeRunTab();
            break;
        }
        // Returns for every tab, including none, so a command typed into the drawer's terminal
        // does not go on to close a pane.
        return;
    }
    if (!drawer.isActive()) {
        requestClosePane(window);
        return;
    }
    // An active but hidden drawer takes the command without effect, so nothing out of sight is
    // closed and the panes stay as they are.
    if (drawer.isVisible()) {
        drawer.closeCurrentItem();
    }
}

void AppState::requestClosePane(PaneCloseHost *host)
{
    const std::optional<Layout> layout = selectedLayout();
    if (!layout) {
        return;
    }
    std::optional<LayoutNode::PanelNode> target;
    // With a single pane no target is set, because closing it means closing the view, and the
    // question should say so.
    if (layout->root.panelCount() >= 2) {
        target = panelNamed(layout->root, activePanelId(layout->root));
    }
    const std::optional<QUuid> panelId = target ? std::optional(target->id) : std::nullopt;
    // Without a host there is nowhere to show the question, so the close goes ahead as it does
    // when the setting is off.
    if (host == nullptr || !settings().confirmBeforeClosingPane) {
        closePanelOrLayout(panelId, layout->id);
        return;
    }
    // A repeated command while a sheet is up is dropped, so questions do not pile up.
    if (host->isShowingSheet()) {
        return;
    }
    // The answer may arrive after this state is gone, hence the guarded pointer. The callback
    // keeps ids and not the view itself, so closePanelOrLayout looks at the view as it is when the
    // user answers.
    QPointer<AppState> self(this);
    const QUuid layoutId = layout->id;
    host->showConfirmation(closeConfirmation(*layout, target),
                           [self, panelId, layoutId](std::optional<int> button, bool askAgain) {
                               if (!self) {
                                   return;
                               }
                               if (!askAgain) {
                                   // Unticking the box counts however the sheet ended, Cancel included.
                                   Configuration::Settings settings = self->settings();
                                   settings.confirmBeforeClosingPane = false;
                                   self->setSettings(settings);
                                   self->m_configManager->disableConfirmBeforeClosingPane();
                               }
                               // A sheet dismissed without a button gives an empty optional, which
                               // does not equal 0, so nothing is closed.
                               if (button == 0) {
                                   self->closePanelOrLayout(panelId, layoutId);
                               }
                           });
}

void AppState::closePanelOrLayout(std::optional<QUuid> panelId, const QUuid &layoutId)
{
    // Looked up again by id, since the view may have changed or gone while the question was on
    // screen.
    const std::optional<Layout> layout = layoutWithId(layoutId);
    if (!layout) {
        return;
    }
    const int panels = layout->root.panelCount();
    if (panelId) {
        const std::optional<LayoutNode::PanelNode> panel = layout->root.findPanel(*panelId);
        // A pane that has vanished in the meantime ends the request; the view is not closed in its
        // place.
        if (!panel) {
            return;
        }
        // Closing the last pane closes the view, so no empty tree is left. If a view had two panes
        // when the question appeared and one has gone since, the count is now 1 and this branch is
        // taken.
        if (panels < 2) {
            closeLayout(*layout, true);
        } else {
            closePanel(*panel, *layout);
        }
        return;
    }
    // Without a pane id, a view that holds several panes is left alone.
    if (panels <= 1) {
        closeLayout(*layout, true);
    }
}

void AppState::closePanel(const LayoutNode::PanelNode &panel, const Layout &layout)
{
    // The copy comes first, because the steps below remove the pane and close its sessions.
    ClosedLayout record = snapshotClosedPart(layout, LayoutNode(panel));
    SessionStorePort &sessions = *m_neighbours.sessions;
    removePanel(layout.id, panel.id);
    m_neighbours.telemetry->track(QStringLiteral("panel_removed"));
    if (const auto *agent = panel.content.asAgent()) {
        sessions.closeAgentSession(agent->id);
        m_neighbours.panels->forgetSessionPanelState(agent->id);
    } else if (const auto *tabs = panel.content.asBrowser()) {
        // A browser pane holds several tabs. A tab without a stored session has nothing to close,
        // but its panel state is still dropped.
        for (const QUuid &tab : tabs->tabs) {
            if (sessions.browserSessions.contains(tab)) {
                sessions.closeBrowserSession(tab);
            }
            m_neighbours.panels->forgetSessionPanelState(tab);
        }
    }
    // Read back for the tree as it stands after the removal. If the view itself is gone there is
    // nothing to put the pane back into, so no record is kept.
    const std::optional<Layout> after = layoutWithId(layout.id);
    if (!after) {
        return;
    }
    // Holds the tree before and after the close, which lets reopenClosedLayout tell whether the
    // view was touched since and restore the exact arrangement if not.
    record.kind = ClosedLayout::Pane{panel, layout.root, after->root};
    m_resumeStore->rememberClosedLayout(std::move(record));
}

void AppState::closeLayout(const Layout &layout, bool remember)
{
    if (remember) {
        // The sessions and the place on the Focus list are recorded before deleteLayout, which
        // closes the former and gives up the latter.
        ClosedLayout record = snapshotClosedPart(layout, layout.root);
        record.kind = ClosedLayout::View{settings().focusLayoutIds.contains(layout.id)};
        m_resumeStore->rememberClosedLayout(std::move(record));
    }
    // The selection and the tab order are read before the deletion, which may clear or move the
    // selection and removes the view from the list.
    const bool wasSelected = m_selectionStore->selectedLayoutId() == layout.id;
    QList<Layout> tabs = layoutsForTabBar(isFocusWorkspaceSelected() ? focusWorkspaceId : layout.workspaceId);
    const auto it = std::find_if(tabs.cbegin(), tabs.cend(), [&](const Layout &l) { return l.id == layout.id; });
    // A view not in the shown tab bar has no neighbour there, so it is deleted without choosing a
    // successor.
    if (it == tabs.cend()) {
        deleteLayout(layout);
        return;
    }
    const qsizetype position = it - tabs.cbegin();
    deleteLayout(layout);
    if (!wasSelected) {
        return;
    }
    tabs.removeIf([&](const Layout &l) { return l.id == layout.id; });
    if (tabs.isEmpty()) {
        if (m_selectionStore->selectedLayoutId()) {
            m_selectionStore->setSelectedLayoutId(std::nullopt);
        }
        return;
    }
    // The tab to the left of the closed one, or the new first tab.
    const qsizetype next = std::min<qsizetype>(tabs.size(), std::max<qsizetype>(position, 1)) - 1;
    // With tabs A, B, C: closing C (position 2) gives min(2, 2) - 1 = 1, which is B; closing B
    // gives min(2, 1) - 1 = 0, which is A; closing A (position 0) is raised to 1 and also gives 0,
    // now B.
    selectLayout(tabs.at(next).id, LayoutSwitchSource::shortcut);
}

void AppState::forgetLayoutInMemory(const Layout &layout)
{
    // Closes the view's sessions and takes it out of the list, but does not touch its saved file;
    // discardLayout decides about that. The index is rebuilt before the signal so listeners can
    // look views up by id.
    SessionStorePort &sessions = *m_neighbours.sessions;
    for (const QUuid &id : layout.root.agentSessionIds()) {
        if (sessions.agentSessions.contains(id)) {
            sessions.closeAgentSession(id);
        }
    }
    for (const QUuid &id : layout.root.browserSessionIds()) {
        if (sessions.browserSessions.contains(id)) {
            sessions.closeBrowserSession(id);
        }
    }
    m_layoutStore->editableLayouts().removeIf([&](const Layout &l) { return l.id == layout.id; });
    rebuildLayoutIndex();
    Q_EMIT m_layoutStore->layoutsChanged();
}

void AppState::deleteLayout(const Layout &layout)
{
    // Removes the saved file as well and keeps no record for reopening; closeLayout makes that
    // record beforehand when it is wanted.
    discardLayout(layout, false);
}

void AppState::discardLayout(const Layout &layout, bool keepFile)
{
    // Taken off the Focus list while still shown, so a Focus neighbour can take its place.
    if (settings().focusLayoutIds.contains(layout.id)) {
        m_selectionStore->takeOffFocusList(layout.id);
    }
    forgetLayoutInMemory(layout);
    if (!keepFile) {
        m_configManager->deleteLayout(layout);
    }
    // Cleared only if the selection still points here. Leaving the Focus list may already have
    // moved it to a neighbour, which then stays selected.
    if (m_selectionStore->selectedLayoutId() == layout.id) {
        m_selectionStore->setSelectedLayoutId(std::nullopt);
    }
    m_neighbours.telemetry->track(QStringLiteral("layout_deleted"));
}

void AppState::reopenClosedLayout()
{
    // Each pass takes a record off the history. One that can no longer be restored is used up and
    // the next older one is tried, until one succeeds or none is left.
    while (std::optional<ClosedLayout> newest = m_resumeStore->takeNewestClosedLayout()) {
        const ClosedLayout record = std::move(*newest);
        const QUuid workspaceId = record.layout.workspaceId;
        // The Focus workspace is tested by its id, separately from the stored workspaces, so its
        // views are not rejected for want of a stored entry.
        if (workspaceId != focusWorkspaceId &&
            std::none_of(storedWorkspaces().cbegin(), storedWorkspaces().cend(),
                         [&](const Workspace &w) { return w.id == workspaceId; })) {
            continue;
        }
        const QUuid layoutId = record.layout.id;
        if (const auto *pane = record.pane()) {
            std::optional<Layout> layout = layoutWithId(layoutId);
            // A pane can only return to a view that still exists; otherwise the record is passed
            // over.
            if (!layout) {
                continue;
            }
            restoreClosedLayoutSessions(record);
            // If the tree is just as the close left it, the earlier tree comes back with its exact
            // arrangement. If A and B stood side by side, B was closed and C was added since, the
            // trees differ and B goes to the right of the last pane instead.
            if (layout->root == pane->rootAfter) {
                layout->root = pane->rootBefore;
            } else if (const auto tree =
                           layout->root.insertingPanel(layout->root.lastPanelId(), pane->panel, DropZone::right, 0.5)) {
                layout->root = *tree;
            }
            persistLayout(*layout);
        } else {
            // A view of that id already back (it cannot be there twice) is not added again.
            if (layoutWithId(layoutId)) {
                continue;
            }
            // The sessions go back into the store before the view is listed, so its panes find
            // them under their old ids.
            restoreClosedLayoutSessions(record);
            Layout view = record.layout;
            view.updatedAt = QDateTime::currentDateTimeUtc();
            // The view returns to its place by order within its workspace: with 0, 1 and 3
            // present, one of order 2 goes in front of 3. Without a later one, the search yields
            // the end of the list and the view is appended.
            const auto before = std::find_if(
                m_layoutStore->editableLayouts().begin(), m_layoutStore->editableLayouts().end(),
                [&](const Layout &l) { return l.workspaceId == view.workspaceId && l.order > view.order; });
            m_layoutStore->editableLayouts().insert(before, view);
            rebuildLayoutIndex();
            Q_EMIT m_layoutStore->layoutsChanged();
            m_configManager->addLayout(view);
            // Puts the view back on the Focus list if it was there at the close, as deleting it
            // had taken it off.
            if (std::get<ClosedLayout::View>(record.kind).wasInFocus) {
                addLayoutToFocus(layoutId);
            }
        }
        // When the Focus list is shown and holds this view, it is selected there; switching to its
        // own workspace would leave Focus.
        if (!(isFocusWorkspaceSelected() && settings().focusLayoutIds.contains(layoutId)) &&
            m_selectionStore->selectedWorkspaceId() != workspaceId) {
            // Remembered first, so the switch lands on this view rather than the one shown there last.
            m_configManager->saveLastSelection(workspaceId, layoutId, std::nullopt);
            m_selectionStore->setSelectedWorkspaceId(workspaceId);
        }
        selectLayout(layoutId, LayoutSwitchSource::shortcut);
        return;
    }
}

void AppState::restoreClosedLayoutSessions(const ClosedLayout &record)
{
    SessionStorePort &sessions = *m_neighbours.sessions;
    // Iterates over copies, because wasRunning is set anew while the record stays unchanged.
    for (AgentSession session : record.agentSessions) {
        // A folder the session moved to takes precedence over the one it started in. The tilde is
        // expanded because QFileInfo takes it literally and would report the folder as missing.
        const QString folder = paths::expandTilde(session.movedDirectory.value_or(session.workingDirectory));
        // Two conditions for a restart: the agent was running at the close and its folder still
        // exists. An agent that had already exited is not brought to life by reopening its pane.
        const bool startsNow = record.runningAgentSessionIds.contains(session.id) && QFileInfo::exists(folder);
        session.wasRunning = startsNow;
        // Stored and saved before the start, which is given just the id.
        sessions.insertAgentSession(session);
        m_configManager->saveAgentSession(session);
        if (startsNow) {
            sessions.startAgentSessionTerminal(session.id, AgentStartOrigin::restore);
        } else {
            // The session returns to its pane as an exited one, with its record intact.
            sessions.markAgentExited(session.id);
        }
    }
    for (const BrowserSession &closed : record.browserSessions) {
        // The page opens afresh: only what names it is kept, every run-time field starts over.
        BrowserSession session;
        session.id = closed.id;
        session.projectId = closed.projectId;
        session.url = closed.url;
        session.title = closed.title;
        session.lastPageTitle = closed.lastPageTitle;
        session.linkId = closed.linkId;
        session.createdAt = closed.createdAt;
        session.engine = BrowserSession::Engine::webKit;
        session.sleep = BrowserSession::TabSleep::useDefault;
        sessions.insertBrowserSession(session);
        m_configManager->saveBrowserSession(session);
        sessions.startBrowserSession(session.id, true);
    }
}

void AppState::pruneLayouts(const QSet<QUuid> &removedServiceIds, std::optional<QUuid> workspaceId)
{
    // The services that exist now, used below to spare a removed one that has since come back.
    QSet<QUuid> services;
    for (const Workspace &workspace : storedWorkspaces()) {
        for (const Service &service : workspace.projects) {
            services.insert(service.id);
        }
    }
    const SessionStorePort &sessions = *m_neighbours.sessions;
    const QSet<QUuid> agents(sessions.agentSessions.keyBegin(), sessions.agentSessions.keyEnd());
    const QSet<QUuid> browsers(sessions.browserSessions.keyBegin(), sessions.browserSessions.keyEnd());
    // Held by value: deleteLayout and persistLayout change the store's list while this loop runs.
    const QList<Layout> views = workspaceId ? layoutsInWorkspace(*workspaceId) : m_layoutStore->layouts();
    for (const Layout &view : views) {
        // Every service pane stays except those of the services just removed (still gone).
        QSet<QUuid> kept;
        for (const QUuid &id : view.root.projectIds()) {
            // With S1 and S2 reported as removed and S2 present again, only S1 loses its panes. A
            // service that is missing but was not reported keeps its pane too.
            if (!removedServiceIds.contains(id) || services.contains(id)) {
                kept.insert(id);
            }
        }
        // Each removal gives an empty result when no pane is left, so the next step is tried only
        // on a tree that still exists.
        std::optional<LayoutNode> tree = view.root.removingServicePanelsNotIn(kept);
        if (tree) {
            tree = tree->removingAgentPanelsNotIn(agents);
        }
        if (tree) {
            tree = tree->removingBrowserTabsNotIn(browsers);
        }
        if (!tree) {
            // Nothing is left to show, so the view is deleted for good, without a record to reopen
            // it from.
            deleteLayout(view);
            continue;
        }
        // An unaffected tree is not saved again, so pruning writes only the views it changed.
        if (*tree == view.root) {
            continue;
        }
        Layout changed = view;
        changed.root = *tree;
        persistLayout(changed);
    }
}

} // namespace bramblet
