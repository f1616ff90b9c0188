/*
 * Answers the agents' browser tools from the running application. A query is passed to the store
 * of the application state that holds the data, and a command to the store or browser manager that
 * carries it out. The state, the manager and the approval gate are held through handles that are
 * tested before use, so a call that comes after one of them is gone gives an empty answer or does
 * nothing. Page wrappers are the exception: they are kept here, one per session, and replaced when
 * the manager has another engine page for that session.
 */
#include "browser_agent/AppBrowserAgentWorld.h"

#include "agents/HarnessRegistry.h"
#include "browser/BrowserAgentApprovals.h"
#include "browser/BrowserManager.h"
#include "browser/BrowserRecorder.h"
#include "browser_agent/WebEngineAgentPage.h"

#include "state/BrowserPaneStore.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateNeighbours.h"
#include "state/WorkspaceStore.h"

#include <QWebEngineView>

namespace bramblet {

AppBrowserAgentWorld::AppBrowserAgentWorld(AppState &state, BrowserManager &browsers, BrowserAgentApprovals &approvals)
    : m_state(&state)
    , m_browsers(&browsers)
    , m_approvals(&approvals)
{}

AppBrowserAgentWorld::~AppBrowserAgentWorld()
{
    // Wrappers that page() has retired were taken out of the map when they were handed to
    // deleteLater, so this deletes just the current ones and none of them twice.
    qDeleteAll(m_pages);
}

BrowserAgentSettings AppBrowserAgentWorld::settings() const
{
    // Without the state the tools have to read as switched off. The flag is set by hand so that
    // the answer does not depend on the default of a fresh BrowserAgentSettings.
    if (!m_state) {
        BrowserAgentSettings off;
        off.enabled = false;
        return off;
    }
    return settingsStoreOf(*m_state).settings().browserAgent;
}

QList<Layout> AppBrowserAgentWorld::layouts() const
{
    return m_state ? layoutStoreOf(*m_state).layouts() : QList<Layout>();
}

QList<Workspace> AppBrowserAgentWorld::workspaces() const
{
    return m_state ? workspaceStoreOf(*m_state).workspaces() : QList<Workspace>();
}

std::optional<QUuid> AppBrowserAgentWorld::selectedLayoutId() const
{
    return m_state ? selectionStoreOf(*m_state).selectedLayoutId() : std::nullopt;
}

std::optional<QUuid> AppBrowserAgentWorld::activeBrowserSessionId() const
{
    return m_state ? layoutStoreOf(*m_state).activeBrowserSessionId() : std::nullopt;
}

QMap<QUuid, BrowserSession> AppBrowserAgentWorld::browserSessions() const
{
    return m_state ? neighboursOf(*m_state).sessions->browserSessions : QMap<QUuid, BrowserSession>();
}

QMap<QUuid, AgentSession> AppBrowserAgentWorld::agentSessions() const
{
    return m_state ? neighboursOf(*m_state).sessions->agentSessions : QMap<QUuid, AgentSession>();
}

QString AppBrowserAgentWorld::agentProgramName(const AgentSession &session) const
{
    // An agent type the registry has no definition for is shown by its raw id, so the caller still
    // gets a name to display.
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(session.agentType.id());
    return definition ? definition->name : session.agentType.id();
}

std::optional<Project> AppBrowserAgentWorld::projectForPath(const QString &path, const Workspace &workspace) const
{
    return m_state ? workspaceStoreOf(*m_state).projectForPath(path, workspace) : std::nullopt;
}

std::optional<QUuid> AppBrowserAgentWorld::serviceWithLinkFor(const QUrl &url, const QUuid &workspaceId) const
{
    if (!m_state) {
        return std::nullopt;
    }
    // The match is a pair; just the id of its first half is passed on.
    const auto found = browserPaneStoreOf(*m_state).projectLinkForURL(url, workspaceId);
    return found ? std::optional<QUuid>(found->first.id) : std::nullopt;
}

// Gives the same wrapper for as long as the manager has the same engine page for the session, a
// new one when that page was replaced, and null when there is none. The wrapper stays owned by
// this object and may be deleted after a later call, so a caller that suspends should hold it in a
// QPointer or ask again.
BrowserAgentPage *AppBrowserAgentWorld::page(const QUuid &sessionId)
{
    QWebEnginePage *live = m_browsers ? m_browsers->page(sessionId) : nullptr;
    WebEngineAgentPage *known = m_pages.value(sessionId);
    // The null test on `live` matters when both sides are null: the comparison alone would then
    // hand out a wrapper that has no page behind it.
    if (known != nullptr && known->webPage() == live && live != nullptr) {
        return known;
    }
    // The tab's page was made anew (or is gone): the old wrapper goes once its calls are over.
    if (known != nullptr) {
        known->deleteLater();
        m_pages.remove(sessionId);
    }
    if (live == nullptr) {
        return nullptr;
    }
    auto *made = new WebEngineAgentPage(*m_browsers, sessionId, live);
    m_pages.insert(sessionId, made);
    return made;
}

void AppBrowserAgentWorld::startBrowserSession(const QUuid &sessionId)
{
    if (m_state) {
        neighboursOf(*m_state).sessions->startBrowserSession(sessionId, true);
    }
}

void AppBrowserAgentWorld::activateBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId)
{
    if (m_state) {
        browserPaneStoreOf(*m_state).activateBrowserTab(layoutId, panelId, sessionId);
    }
}

void AppBrowserAgentWorld::closeBrowserTab(const QUuid &layoutId, const QUuid &panelId, const QUuid &sessionId)
{
    if (m_state) {
        browserPaneStoreOf(*m_state).closeBrowserTab(layoutId, panelId, sessionId);
    }
}

// Opens the address as a new tab of the given panel when that is a browser panel, otherwise as a
// new browser panel of the layout. The answer is the new session's id, or a null id when the state
// is gone.
QUuid AppBrowserAgentWorld::openTab(const QUrl &url, const std::optional<QUuid> &serviceId, const QUuid &layoutId,
                                    const std::optional<QUuid> &panelId)
{
    if (!m_state) {
        return {};
    }
    const std::optional<Layout> layout = layoutStoreOf(*m_state).layoutWithId(layoutId);
    const std::optional<LayoutNode::PanelNode> panel =
        layout && panelId ? layout->root.findPanel(*panelId) : std::nullopt;
    // An unknown layout, a missing panel id, an id not found in the layout and a panel of another
    // kind all end here. Past this point `layout` is known to hold a value, because `panel` can
    // only come from it.
    if (!panel || panel->content.asBrowser() == nullptr) {
        return browserPaneStoreOf(*m_state).openBrowserPanel(url.toString(), serviceId, layoutId).id;
    }
    std::optional<std::pair<QUuid, std::optional<QUuid>>> link;
    if (serviceId) {
        link = std::make_pair(*serviceId, std::optional<QUuid>());
    }
    const BrowserSession session =
        browserPaneStoreOf(*m_state).createBrowserSession(url.toString(), QString(), link, layout->workspaceId);
    // The tab shown until now is parked before the layout names another active tab. A null id
    // means that the panel shows no tab.
    if (m_browsers && !panel->content.asBrowser()->activeTabId.isNull()) {
        m_browsers->parkWebView(panel->content.asBrowser()->activeTabId);
    }
    // The layout is edited as a copy, and nothing changes for the application until persistLayout
    // takes it.
    Layout changed = *layout;
    changed.root = layout->root.updatingBrowserTabs(*panelId, [&session](const BrowserTabsState &tabs) {
        BrowserTabsState next = tabs;
        // The test keeps a session from being listed twice in one panel; the tab becomes the
        // active one either way.
        if (!next.tabs.contains(session.id)) {
            next.tabs.append(session.id);
        }
        next.activeTabId = session.id;
        return next;
    });
    layoutStoreOf(*m_state).persistLayout(changed);
    settingsStoreOf(*m_state).completeGuideTask(GuideTask::openBrowser);
    return session.id;
}

void AppBrowserAgentWorld::setActiveBrowserSessionId(const QUuid &sessionId)
{
    if (m_state) {
        layoutStoreOf(*m_state).setActiveBrowserSessionId(sessionId);
    }
}

void AppBrowserAgentWorld::completeGuideTask(GuideTask::Value task)
{
    if (m_state) {
        settingsStoreOf(*m_state).completeGuideTask(task);
    }
}

BrowserAgentApprovals *AppBrowserAgentWorld::approvals()
{
    return m_approvals.data();
}

std::optional<BrowserDeviceEmulationState> AppBrowserAgentWorld::deviceEmulation(const QUuid &sessionId) const
{
    return m_state ? panelUIStoreOf(*m_state).browserDeviceEmulation(sessionId) : std::nullopt;
}

void AppBrowserAgentWorld::setDeviceEmulation(const QUuid &sessionId,
                                              const std::optional<BrowserDeviceEmulationState> &state)
{
    if (!m_state) {
        return;
    }
    // Read before the store is overwritten, because the comparison below needs the old preset.
    const std::optional<BrowserDeviceEmulationState> before =
        panelUIStoreOf(*m_state).browserDeviceEmulation(sessionId);
    panelUIStoreOf(*m_state).setBrowserDeviceEmulation(sessionId, state);
    // The manager is called unless the old and the new state name the same preset. Turning a
    // device from portrait to landscape therefore changes only the store and the parked view's
    // size.
    if (m_browsers && !(before && state && before->presetId == state->presetId)) {
        m_browsers->setDeviceEmulation(sessionId, state ? BrowserDevicePreset::preset(state->presetId) : std::nullopt);
    }
    // A pane sizes the page it shows by the emulation; a parked page takes the device's size in
    // its own view, so the agent's page has the device's viewport on screen or not.
    if (m_browsers && !m_browsers->isAttached(sessionId)) {
        if (QWebEngineView *parked = m_browsers->parkingView(sessionId)) {
            const std::optional<BrowserDevicePreset> preset =
                state ? BrowserDevicePreset::preset(state->presetId) : std::nullopt;
            // This size stays when emulation is switched off or the preset id is not known.
            QSize size(600, 400);
            if (preset) {
                // A preset of 390 x 844 gives a view of 390 x 844, or 844 x 390 in landscape.
                // Fractions are cut off.
                size = QSize(int(preset->width), int(preset->height));
                if (state->isLandscape) {
                    size.transpose();
                }
            }
            parked->resize(size);
        }
    }
}

void AppBrowserAgentWorld::clearConsole(const QUuid &sessionId)
{
    if (m_browsers) {
        m_browsers->clearConsoleLogs(sessionId);
    }
}

void AppBrowserAgentWorld::screenshotTaken(const QUuid &sessionId)
{
    if (m_browsers) {
        m_browsers->noteScreenshotTaken(sessionId);
    }
}

std::optional<QString> AppBrowserAgentWorld::checkCanRecord(const QUuid &sessionId)
{
    return BrowserRecorder::checkCanCapture(m_browsers ? m_browsers->webViewForSession(sessionId) : nullptr);
}

std::variant<std::shared_ptr<BrowserRecorder>, QString> AppBrowserAgentWorld::startRecording(const QUuid &sessionId)
{
    auto started = BrowserRecorder::start(sessionId, m_browsers ? m_browsers->webViewForSession(sessionId) : nullptr);
    if (auto *failed = std::get_if<QString>(&started)) {
        return *failed;
    }
    // The failure text has been returned above, so the variant holds the recorder here. Ownership
    // moves from the unique to the shared pointer that the interface asks for.
    return std::shared_ptr<BrowserRecorder>(std::move(std::get<std::unique_ptr<BrowserRecorder>>(started)));
}

std::function<void(BrowserAgentSettings)> AppBrowserAgentWorld::settingsWriter(AppState &state)
{
    // The returned function keeps a guard instead of a reference, so it may outlive the state;
    // called after that, it does nothing.
    const StateGuard guarded(&state);
    return [guarded](BrowserAgentSettings settings) {
        if (!guarded) {
            return;
        }
        // All settings are read again at each call and only the browser agent's part is replaced.
        // A copy taken when the writer was made would undo other settings changed since.
        Configuration::Settings all = settingsStoreOf(*guarded).settings();
        all.browserAgent = std::move(settings);
        settingsStoreOf(*guarded).updateSettings(all);
    };
}

} // namespace bramblet
