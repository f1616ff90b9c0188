/*
 * Connects browser panes to the application's stores through sets of callbacks, so the view itself
 * needs no knowledge of where an answer comes from. One function fills the callbacks that hold for
 * any pane, a second those of one tab's inspector, and a third gives the browser manager its
 * inspector and tracking hooks. The factory at the end joins the first two with callbacks bound to
 * one layout and panel, builds the view and refreshes it when relevant pane state changes. Most
 * callbacks look their store up when called, so they answer with current state.
 */
#include "browser_panes/BrowserPaneContent.h"

#include "browser/BrowserManager.h"
#include "browser_panes/BrowserPaneView.h"
#include "browser_panes/BrowserSendMenus.h"
#include "layout/PaneContext.h"
#include "layout/PaneOperations.h"
#include "layout/StateBindings.h"
#include "state/BrowserPaneStore.h"
#include "state/LayoutStore.h"
#include "state/LiveSessionStore.h"
#include "state/PanelUIStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceStore.h"

#include <QDesktopServices>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace bramblet {

// Fills the part of the services that does not depend on a layout or panel; the factory adds the
// rest. The callbacks keep plain pointers to the state and the manager, so both must outlive
// whoever holds the result.
BrowserPaneServices browserPaneServices(AppState &state, BrowserManager &manager)
{
    BrowserPaneServices services;
    services.manager = &manager;
    AppState *app = &state;
    // Hands out a copy, so the caller keeps no reference into the session list; an unknown id
    // gives nullopt.
    services.session = [app](const QUuid &id) -> std::optional<BrowserSession> {
        const auto &sessions = neighboursOf(*app).sessions->browserSessions;
        const auto found = sessions.constFind(id);
        return found == sessions.cend() ? std::nullopt : std::optional<BrowserSession>(*found);
    };
    services.isStopped = [app](const QUuid &id) {
        return neighboursOf(*app).sessions->stoppedBrowserSessions.contains(id);
    };
    // A tab tied to no service has nothing to wait for and counts as running. For a tied one only
    // the running state will do: a service in another state, or one that can't be found, gives
    // false.
    services.isServiceRunning = [app](const std::optional<QUuid> &serviceId) {
        if (!serviceId) {
            return true;
        }
        const std::optional<Service> service = workspaceStoreOf(*app).serviceWithId(*serviceId);
        return service && service->state == ProcessState::running;
    };
    // A tab without a project is started by itself. A tab with one depends on its service, so the
    // service is started instead, and nothing happens while the run store has no view model for
    // it.
    services.startStoppedTab = [app](const BrowserSession &session) {
        if (!session.projectId) {
            neighboursOf(*app).sessions->startBrowserSession(session.id, true);
            return;
        }
        if (serviceRunStoreOf(*app).viewModel(*session.projectId) == nullptr) {
            return;
        }
        // The start is asynchronous and its result is dropped here; the run store serves as the
        // context object, which ties the continuation to its lifetime.
        QCoro::connect(serviceRunStoreOf(*app).startService(*session.projectId, {}, ServiceStartOrigin::user),
                       &serviceRunStoreOf(*app), [](bool) {});
    };
    // Searches the service's links on each call, so a renamed link shows its new label. A tab
    // without a project or link, a missing service and a deleted link all give nullopt.
    services.linkLabel = [app](const BrowserSession &session) -> std::optional<QString> {
        if (!session.projectId || !session.linkId) {
            return std::nullopt;
        }
        const std::optional<Service> service = workspaceStoreOf(*app).serviceWithId(*session.projectId);
        if (!service) {
            return std::nullopt;
        }
        for (const ProjectLink &link : service->links) {
            if (link.id == *session.linkId) {
                return link.label;
            }
        }
        return std::nullopt;
    };
    services.openExternally = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    services.serviceName = [app](const BrowserSession &session) -> std::optional<QString> {
        const std::optional<Service> service =
            session.projectId ? workspaceStoreOf(*app).serviceWithId(*session.projectId) : std::nullopt;
        return service ? std::optional<QString>(service->name) : std::nullopt;
    };
    // The receiver is the connection's context object, so Qt drops the connection when the
    // receiver is destroyed.
    services.onFocusAddressRequested = [app](QObject *receiver, std::function<void(const QUuid &)> focus) {
        QObject::connect(&browserPaneStoreOf(*app), &BrowserPaneStore::focusURLBarRequested, receiver, focus);
    };
    services.onChanged = [app](QObject *receiver, std::function<void()> changed) {
        // Services starting and stopping, links renamed.
        QObject::connect(&workspaceStoreOf(*app), &WorkspaceStore::workspacesChanged, receiver, changed);
        // The sessions are held behind an interface, and only the live implementation has a store
        // that signals changes. With another one, the receiver still hears about workspace changes
        // through the connection above.
        auto *live = dynamic_cast<LiveSessionStore *>(neighboursOf(*app).sessions.get());
        if (live == nullptr || live->store() == nullptr) {
            return;
        }
        // The store sends one signal for all its fields; passing on just these two spares the pane
        // needless refreshes.
        QObject::connect(live->store(), &SessionStore::changed, receiver, [changed](SessionStore::Field field) {
            if (field == SessionStore::Field::browserSessions || field == SessionStore::Field::stoppedBrowserSessions) {
                changed();
            }
        });
    };
    // Does nothing when the sessions are not backed by a live store.
    services.setTabSleep = [app](const QUuid &id, BrowserSession::TabSleep sleep) {
        if (auto *live = dynamic_cast<LiveSessionStore *>(neighboursOf(*app).sessions.get()); live && live->store()) {
            live->store()->setBrowserSessionSleep(id, sleep);
        }
    };
    // The label depends on the global unload setting as well as the tab's own choice, so the
    // settings are read on each call.
    services.sleepLabel = [app](BrowserSession::TabSleep sleep) {
        const auto &unload = settingsStoreOf(*app).settings().unusedTabUnload;
        return BrowserSession::label(sleep, unload.enabled, unload.afterMinutes);
    };
    services.zoomLevel = [app](const QUuid &id) { return panelUIStoreOf(*app).zoomLevel(id); };

    return services;
}

// Everything here is bound to the one tab given, so a pane that shows another tab needs a new set.
// The pane state is captured directly and must outlive the callbacks.
BrowserInspectorServices browserInspectorServices(AppState &state, const QUuid &tab)
{
    BrowserInspectorServices services;
    AppState *app = &state;
    PanelUIStore *ui = &panelUIStoreOf(state);
    services.state = [ui, tab] { return ui->browserInspectorState(tab); };
    services.setWidth = [ui, tab](double width) { ui->setBrowserInspectorWidth(tab, width); };
    // Lists the agents that text from the inspector can be sent to. A tab with a project offers
    // the agents of that project, wherever they are shown; a tab without one, or one whose session
    // is gone, offers those that share a layout with it.
    services.agents = [app, tab] {
        QList<std::pair<QUuid, QString>> agents;
        const SessionStorePort &sessions = *neighboursOf(*app).sessions;
        const AgentTerminalPort *terminals = neighboursOf(*app).terminals.get();
        const std::optional<QUuid> project =
            sessions.browserSessions.contains(tab) ? sessions.browserSessions.value(tab).projectId : std::nullopt;
        // Without a project: the agents of the views that show this tab.
        QSet<QUuid> beside;
        if (!project) {
            for (const Layout &layout : layoutStoreOf(*app).layouts()) {
                if (layout.root.browserSessionIds().contains(tab)) {
                    for (const QUuid &id : layout.root.agentSessionIds()) {
                        beside.insert(id);
                    }
                }
            }
        }
        QList<AgentSession> chosen;
        for (const AgentSession &session : sessions.agentSessions) {
            const bool inScope = project ? session.projectId == project : beside.contains(session.id);
            // Sending pastes into the agent's terminal, so an agent without a terminal view is
            // left out.
            if (inScope && terminals != nullptr && terminals->hasTerminalView(session.id)) {
                chosen.append(session);
            }
        }
        // Oldest first; the stable sort keeps agents with equal creation times in their listed
        // order, so the menu does not shuffle between calls.
        std::stable_sort(chosen.begin(), chosen.end(),
                         [](const AgentSession &a, const AgentSession &b) { return a.createdAt < b.createdAt; });
        for (const AgentSession &session : std::as_const(chosen)) {
            agents.append({session.id, screenshotAgentName(session)});
        }
        return agents;
    };
    // Returns false when there is no terminal port or the paste is refused. The use is tracked
    // only after a successful paste.
    services.pasteToAgent = [app](const QUuid &agentId, const QString &text) {
        AgentTerminalPort *terminals = neighboursOf(*app).terminals.get();
        if (terminals == nullptr || !terminals->pasteText(agentId, text)) {
            return false;
        }
        neighboursOf(*app).telemetry->trackFeatureUse(QStringLiteral("inspectorSendToAgent"), QStringLiteral("ui"));
        return true;
    };
    services.address = [app, tab] {
        const auto &sessions = neighboursOf(*app).sessions->browserSessions;
        return sessions.contains(tab) ? sessions.value(tab).url : QString();
    };
    // The inspector's state lives in the pane state, which agents change too.
    services.onChanged = [ui](QObject *receiver, std::function<void()> changed) {
        QObject::connect(ui, &PanelUIStore::changed, receiver, [changed](PanelUIStore::Field field) {
            if (field == PanelUIStore::Field::browserInspectorStates) {
                changed();
            }
        });
    };
    return services;
}

// Sets the inspector, tracking and guide hooks and leaves the other hooks as they are. The state
// is asked for on each call, not captured, because the function may return null; then the
// inspector reads as closed and the other hooks do nothing.
void addInspectorHooks(BrowserManager::Hooks &hooks, std::function<AppState *()> state)
{
    hooks.isInspectorOpen = [state](const QUuid &id) {
        AppState *app = state();
        return app != nullptr && panelUIStoreOf(*app).browserInspectorState(id).isOpen;
    };
    hooks.setInspectorOpen = [state](const QUuid &id, bool open) {
        if (AppState *app = state()) {
            panelUIStoreOf(*app).setBrowserInspectorOpen(open, id);
        }
    };
    hooks.forgetInspector = [state](const QUuid &id) {
        if (AppState *app = state()) {
            panelUIStoreOf(*app).removeBrowserInspectorState(id);
        }
    };
    hooks.track = [state](const QString &event, const QMap<QString, QString> &properties) {
        if (AppState *app = state()) {
            neighboursOf(*app).telemetry->track(event, properties);
        }
    };
    hooks.trackFeatureUse = [state](const QString &feature) {
        if (AppState *app = state()) {
            neighboursOf(*app).telemetry->trackFeatureUse(feature, QStringLiteral("ui"));
        }
    };
    hooks.completeGuideTask = [state](GuideTask task) {
        if (AppState *app = state()) {
            completeGuideTask(*app, task);
        }
    };
}

// Returns a factory that builds browser panes and passes other content on to `next`, so factories
// can be chained. The last two arguments are copied into every pane's services.
PaneContentFactory makeBrowserPaneContentFactory(BrowserManager &manager, PaneContentFactory next,
                                                 std::function<QDateTime()> wakeSuppressedUntil,
                                                 std::function<bool()> reduceMotion)
{
    // The factory may outlive the manager. The guarded pointer turns null when the manager is
    // destroyed, and browser content then goes to `next` as well.
    QPointer<BrowserManager> guarded(&manager);
    return [guarded, next = std::move(next), wakeSuppressedUntil = std::move(wakeSuppressedUntil),
            reduceMotion = std::move(reduceMotion)](const LayoutNode::PanelNode &panel, const QUuid &layoutId,
                                                    PaneContext &context, LayoutEnvironment *environment,
                                                    QWidget *parent) -> QWidget * {
        const BrowserTabsState *tabs = panel.content.asBrowser();
        if (tabs == nullptr || !guarded) {
            return next ? next(panel, layoutId, context, environment, parent) : nullptr;
        }
        // A pane whose active tab has no session gets no widget at all; it is not offered to
        // `next`, since the content is a browser's.
        if (!neighboursOf(context.state).sessions->browserSessions.contains(tabs->activeTabId)) {
            return nullptr;
        }
        BrowserPaneServices services = browserPaneServices(context.state, *guarded);
        services.wakeSuppressedUntil = wakeSuppressedUntil;
        services.reduceMotion = reduceMotion;
        AppState *app = &context.state;
        const QUuid panelId = panel.id;
        // A copy of the list, because `panel` is a reference that need not outlive this call. The
        // view therefore sees the tabs as they were when it was built.
        services.tabs = [tabs = tabs->tabs] { return tabs; };
        services.activateTab = [app, layoutId, panelId](const QUuid &id) {
            browserPaneStoreOf(*app).activateBrowserTab(layoutId, panelId, id);
        };
        services.closeTab = [app, layoutId, panelId](const QUuid &id) {
            browserPaneStoreOf(*app).closeBrowserTab(layoutId, panelId, id);
        };
        services.addTab = [app, layoutId, panelId](const QString &url, std::optional<QUuid> serviceId) {
            browserPaneStoreOf(*app).addBrowserTab(layoutId, panelId, url, serviceId);
        };
        services.reorderTab = [app, layoutId, panelId](const QUuid &id, int index) {
            browserPaneStoreOf(*app).reorderBrowserTab(layoutId, panelId, id, index);
        };
        services.moveTabToSplit = [app, layoutId, panelId](const QUuid &id) {
            browserPaneStoreOf(*app).breakOutBrowserTab(layoutId, panelId, id);
        };
        // The tab active at build time is passed along with the panel, captured by value for the
        // same reason as the tab list.
        services.closePane = [app, layoutId, panelId, shown = tabs->activeTabId] {
            browserPaneStoreOf(*app).closeBrowserPanel(layoutId, panelId, shown);
        };
        // Differs from addTab only in the final flag, which tells the store that the request came
        // from the toolbar.
        services.addTabFromToolbar = [app, layoutId, panelId](const QString &url, std::optional<QUuid> serviceId) {
            browserPaneStoreOf(*app).addBrowserTab(layoutId, panelId, url, serviceId, true);
        };
        PaneOperations *operations = &context.operations;
        PanelUIStore *ui = &context.ui;
        services.isMinimizable = [operations, layoutId, panelId] {
            return operations->isPanelMinimizable(layoutId, panelId);
        };
        // Fixed at build time, like the tabs, whereas the fullscreen state below is read live from
        // the pane state.
        services.isMinimized = [minimized = panel.isMinimized] { return minimized; };
        services.toggleMinimize = [operations, layoutId, panelId] {
            operations->toggleMinimizePanel(layoutId, panelId);
        };
        services.isFullscreen = [ui, panelId] { return ui->fullscreenPanelId() == panelId; };
        services.toggleFullscreen = [ui, panelId] { ui->toggleFullscreenPanel(panelId); };
        services.detach = [app, layoutId, panelId] { viewops::detachPanel(*app, layoutId, panelId); };
        // Kept as a pointer, so the context must live at least as long as the view.
        services.paneContext = &context;
        services.panel = panel;
        services.headerTap = [ui, operations, layoutId, panelId](Qt::KeyboardModifiers modifiers) {
            handlePaneHeaderTap(*ui, *operations, layoutId, panelId, modifiers);
        };
        const QUuid shown = tabs->activeTabId;
        Theme *theme = &context.theme;
        // The menu is opened long after the pane is built, so the manager is checked again;
        // without it no send entries are added.
        services.addSendMenus = [app, guarded, theme, layoutId, panelId](QMenu *menu, const QUuid &tabId,
                                                                         bool canSendToView) {
            if (guarded) {
                addBrowserSendMenus(menu, *app, *guarded, *theme, layoutId, panelId, tabId, canSendToView);
            }
        };
        services.deviceEmulation = [ui, shown] { return ui->browserDeviceEmulation(shown); };
        services.setDeviceEmulation = [ui, guarded, shown](std::optional<BrowserDeviceEmulationState> state) {
            // A rotation keeps the device: only the page's size changes.
            const std::optional<BrowserDeviceEmulationState> before = ui->browserDeviceEmulation(shown);
            const bool sameDevice = before && state && before->presetId == state->presetId;
            // Taken before `state` is moved into the store. A preset of nullopt stands for
            // emulation switched off.
            const std::optional<BrowserDevicePreset> preset =
                state ? BrowserDevicePreset::preset(state->presetId) : std::nullopt;
            ui->setBrowserDeviceEmulation(shown, std::move(state));
            // Turning a device from portrait to landscape keeps its preset id, so only the store
            // changes. Choosing another preset, or switching emulation on or off, also reaches the
            // manager.
            if (guarded && !sameDevice) {
                guarded->setDeviceEmulation(shown, preset);
            }
        };
        services.inspector = browserInspectorServices(*app, shown);
        services.isPaneDragActive = [ui] { return ui->isPanelDragActive(); };
        auto *view = new BrowserPaneView(context.theme, std::move(services), shown, parent);
        view->takeEnvironment(environment);
        // The device lives in the pane state, which agents change too.
        QObject::connect(ui, &PanelUIStore::changed, view, [view](PanelUIStore::Field field) {
            if (field == PanelUIStore::Field::browserDeviceEmulations || field == PanelUIStore::Field::panelDrag) {
                view->refresh();
            }
        });
        return view;
    };
}

} // namespace bramblet
