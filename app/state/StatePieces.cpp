/*
 * Builds the start-up helpers over the application state and passes the state's calls on to them,
 * while the same object hands itself to the guide and to What's New as their view of that state.
 * Control therefore runs both ways: a call such as completeGuideTask goes down to the guide, which
 * can reach settings, drawer and interface flags back through the private overrides. The helpers
 * are made once in the constructor and, apart from the API server, are used without a null test.
 * The agent-tool helper is shared, so that background work can outlast this object.
 */
#include "state/StatePieces.h"

#include "agents/HarnessRegistry.h"
#include "model/Log.h"
#include "state/AppState.h"
#include "state/InterfaceFlagStore.h"
#include "state/PanelUIStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace bramblet {

namespace {

// A detached task keeps what it runs on alive itself: its arguments live in its own frame.
QCoro::Task<> runHeld(std::shared_ptr<AgentToolSetup> setup, QCoro::Task<> (AgentToolSetup::*step)() const)
{
    co_await ((*setup).*step)();
}

std::shared_ptr<AgentToolOperations> realAgentTools()
{
    MCPInstaller::Options options;
    options.home = QDir::homePath();
    const QString bundled = QCoreApplication::applicationDirPath() + QStringLiteral("/bramblet-mcp");
    // A bundled binary is offered only when it exists beside the program and may be executed;
    // otherwise the option keeps its default and the installer is built without one.
    if (QFileInfo(bundled).isExecutable()) {
        options.bundledBinary = bundled;
    }
    // The agent programs to register with: every harness that names its own MCP commands.
    options.harnesses = [] { return HarnessRegistry::shared().sortedDefinitions(); };
    return makeAgentToolOperations(options);
}

} // namespace

StatePieces::StatePieces(AppState &state, Options options)
    : m_state(state)
{
    const QString folder = state.configFolderPath();
    // Must exist before the two connections below, because their slots use m_groups without a
    // test.
    m_groups = std::make_unique<OrphanedProcessGroups>(folder + QStringLiteral("/process-groups.json"),
                                                       options.processGroups ? options.processGroups
                                                                             : ProcessGroups::machine());
    // Every group this run starts is written down with what proves it ours at the next launch.
    connect(&state.processManager(), &ProcessManager::pidStarted, this,
            [this](QUuid serviceId, qint32 pid) { m_groups->record(serviceId, pid); });
    connect(&state.processManager(), &ProcessManager::pidForgotten, this,
            [this](QUuid serviceId) { m_groups->forget(serviceId); });

    // Without a factory m_api stays null, so apiServer() returns null and both start and stop have
    // to test for it.
    if (options.makeApiServer) {
        // A missing loader is replaced by one that returns an empty string, so the environment is
        // given a function it can call either way.
        auto loadToken = options.loadApiToken ? options.loadApiToken : [](const QString &) { return QString(); };
        m_api = std::make_unique<ApiServerControl>(
            state.apiTokenPath(), ApiServerEnvironment::withSystemPorts(options.makeApiServer, loadToken));
        connect(m_api.get(), &ApiServerControl::errorChanged, this,
                [this] { m_state.interfaceFlagStore().setApiServerError(m_api->error()); });
    }
    // Shared ownership is needed because runHeld takes its own reference, which keeps the set-up
    // alive until the running step ends.
    m_tools = std::make_shared<AgentToolSetup>(options.agentTools ? options.agentTools : realAgentTools());
    // GuideHost is a private base, so the conversion has to be made here, inside the class;
    // make_unique could not do it from its own code. The same holds for WhatsNewDrawer below.
    m_guide = std::make_unique<GuideProgress>(static_cast<GuideHost &>(*this));
    m_whatsNew = options.whatsNewNotes.isEmpty()
        ? std::make_unique<WhatsNew>(static_cast<WhatsNewDrawer &>(*this), state.userDefaults())
        : std::make_unique<WhatsNew>(static_cast<WhatsNewDrawer &>(*this), state.userDefaults(), options.whatsNewNotes);
}

StatePieces::~StatePieces() = default;

void StatePieces::reapOrphanedProcessGroups(AppState &state)
{
    // The pids of the last run have to be read before they are cleared below. With two pids
    // stored, both are handed to reap, then the list is emptied and a save is scheduled; a second
    // call finds an empty list and schedules nothing.
    m_groups->reap(state.configManager().transientState().lastKnownPids);
    TransientState transient = state.configManager().transientState();
    if (!transient.lastKnownPids.isEmpty()) {
        transient.lastKnownPids.clear();
        state.configManager().setTransientState(transient);
        state.configManager().scheduleTransientSave();
    }
}

QCoro::Task<> StatePieces::startAPIServer(AppState &state)
{
    if (!m_api) {
        // The flag limits the message to one per object: three start calls without a server give
        // one log line.
        if (!m_apiMissingSaid) {
            m_apiMissingSaid = true;
            log(u"APIServer", QStringLiteral("The HTTP API server is not available; not started"));
        }
        co_return;
    }
    // This object may be destroyed while the start is awaited, so its members are touched
    // afterwards only if the pointer still holds. The error is copied once more at the end, so the
    // flag store matches the outcome of this start.
    QPointer<StatePieces> self(this);
    co_await m_api->start(state.settings().mcp.port);
    if (self) {
        m_state.interfaceFlagStore().setApiServerError(m_api->error());
    }
}

void StatePieces::stopAPIServer(AppState &)
{
    if (m_api) {
        m_api->stop();
    }
}

QCoro::Task<> StatePieces::awaitMCPBinaryInstall(AppState &)
{
    // Awaited, unlike the three calls that follow, so the caller resumes only when the install
    // step has ended.
    co_await runHeld(m_tools, &AgentToolSetup::installBinary);
}

void StatePieces::startBackgroundBinaryCopy(AppState &)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle. The call returns at the step's first suspension, and its end is not
    // reported here.
    runHeld(m_tools, &AgentToolSetup::copyBinaryIfMissing);
}

void StatePieces::installRunTool(AppState &)
{
    runHeld(m_tools, &AgentToolSetup::installRunTool);
}

void StatePieces::runBackgroundMCPSetup(AppState &)
{
    runHeld(m_tools, &AgentToolSetup::runBackgroundSetup);
}

void StatePieces::applyFirstLaunchStage(AppState &)
{
    m_guide->applyFirstLaunchStage();
}

void StatePieces::refreshGuideProgress(AppState &)
{
    m_guide->refreshGuideProgress();
}

void StatePieces::handleGuideClosed(AppState &)
{
    m_guide->handleGuideClosed();
}

void StatePieces::checkSessionRestoreGuideTask(AppState &)
{
    m_guide->checkSessionRestoreGuideTask();
}

void StatePieces::markWhatsNewSeen(AppState &)
{
    m_whatsNew->markSeen();
}

void StatePieces::showWhatsNewIfNewRelease(AppState &)
{
    m_whatsNew->showIfNewRelease();
}

bool StatePieces::completeGuideTask(AppState &, GuideTask task)
{
    m_guide->completeGuideTask(task);
    // The result is true for every task, so a caller cannot learn from it whether the guide
    // changed anything.
    return true;
}

// GuideHost: the guide's settings live in the published settings and are stored by the
// configuration manager's own savers.

GuideSettings StatePieces::guide() const
{
    return m_state.settings().guide;
}

void StatePieces::setGuide(const GuideSettings &guide)
{
    // setSettings takes a complete value, so the current settings are copied and only the guide
    // part is replaced; the rest goes back as it was.
    Configuration::Settings settings = m_state.settings();
    settings.guide = guide;
    m_state.setSettings(settings);
}

bool StatePieces::mcpEnabled() const
{
    return m_state.settings().mcp.enabled;
}

bool StatePieces::anyWorkspaceHasService() const
{
    // A service counts whether or not it is running.
    return !m_state.allServices().isEmpty();
}

void StatePieces::saveGuideTaskCompleted(GuideTask task)
{
    m_state.configManager().saveGuideTaskCompleted(task);
}

void StatePieces::saveGuideTasksCompleted(const QSet<GuideTask> &tasks)
{
    m_state.configManager().saveGuideTasksCompleted(tasks);
}

void StatePieces::saveGuideTaskSkipped(GuideTask task)
{
    m_state.configManager().saveGuideTaskSkipped(task);
}

void StatePieces::saveGuideClosed()
{
    m_state.configManager().saveGuideClosed();
}

void StatePieces::saveTourSkipped()
{
    m_state.configManager().saveTourSkipped();
}

void StatePieces::saveFirstLaunchStage(std::optional<GuideSettings::FirstLaunchStage> stage)
{
    m_state.configManager().saveFirstLaunchStage(stage);
}

bool StatePieces::drawerVisible() const
{
    // The drawer pointer is used untested throughout, so it must never be null; a missing drawer
    // is expressed by isAvailable() returning false.
    return m_state.neighbours().drawer->isVisible();
}

bool StatePieces::isGuideOpen() const
{
    // Without a drawer the guide's open state is kept here.
    const DrawerPort &drawer = *m_state.neighbours().drawer;
    return drawer.isAvailable() ? drawer.isGuideOpen() : m_guideOpen;
}

bool StatePieces::isShowingGuide() const
{
    const DrawerPort &drawer = *m_state.neighbours().drawer;
    // The && binds tighter than the conditional, so visibility is tested here only for the
    // fallback. With no drawer available, m_guideOpen true and drawerVisible() false, the guide is
    // open but not showing.
    return drawer.isAvailable() ? drawer.isShowingGuide() : m_guideOpen && drawerVisible();
}

void StatePieces::setGuideOpen(bool open)
{
    // Stored even when a drawer is available, so the fallback has a current value. Only opening
    // reaches the drawer; closing just changes the flag.
    m_guideOpen = open;
    if (open)
        m_state.neighbours().drawer->openGuide();
}

void StatePieces::setGuideSelected(bool selected)
{
    // Selecting uses the same drawer call as opening but leaves m_guideOpen alone; deselecting
    // does nothing.
    if (selected)
        m_state.neighbours().drawer->openGuide();
}

void StatePieces::setGuideWantsAttention(bool wants)
{
    m_state.neighbours().drawer->setGuideWantsAttention(wants);
}

void StatePieces::changeDrawerVisibility(bool visible)
{
    m_state.neighbours().drawer->setVisible(visible);
}

void StatePieces::persistDrawer()
{
    m_state.neighbours().drawer->persist();
}

bool StatePieces::sidebarVisible() const
{
    return m_state.interfaceFlagStore().sidebarVisible();
}

// The animation argument is ignored, as the flag store only takes the visibility.
void StatePieces::setSidebarVisible(bool visible, bool)
{
    m_state.interfaceFlagStore().setSidebarVisible(visible);
}

// The first run hides and shows the three tab rows one by one; the others keep what they show.
void StatePieces::setWorkspaceHeaderVisible(bool visible)
{
    PanelUIStore &ui = m_state.panelUIStore();
    // The arguments are layout tab bar, workspace header, status bar. All three are bools, so a
    // swapped pair would still compile. From true, true, true, hiding the header passes true,
    // false, true.
    ui.setTabRowsVisible(ui.isLayoutTabBarVisible(), visible, ui.isStatusBarVisible());
}

void StatePieces::setLayoutTabBarVisible(bool visible)
{
    PanelUIStore &ui = m_state.panelUIStore();
    ui.setTabRowsVisible(visible, ui.isWorkspaceHeaderVisible(), ui.isStatusBarVisible());
}

void StatePieces::setStatusBarVisible(bool visible)
{
    PanelUIStore &ui = m_state.panelUIStore();
    ui.setTabRowsVisible(ui.isLayoutTabBarVisible(), ui.isWorkspaceHeaderVisible(), visible);
}

std::optional<GuideTask> StatePieces::guideTarget() const
{
    return m_state.interfaceFlagStore().guideTarget();
}

void StatePieces::setGuideTarget(std::optional<GuideTask> task)
{
    m_state.interfaceFlagStore().setGuideTarget(task);
}

void StatePieces::track(const QString &event, const QVariantMap &properties)
{
    m_state.track(event, properties);
}

bool StatePieces::hasLaunchedBefore() const
{
    return m_state.configManager().transientState().hasLaunchedBefore;
}

void StatePieces::markLaunchedBefore()
{
    // Goes one way: nothing in this class sets the flag back to false.
    m_state.modifyTransientState([](TransientState &state) { state.hasLaunchedBefore = true; });
}

// WhatsNewDrawer.

QList<WhatsNewDrawer::OpenFile> StatePieces::openFiles() const
{
    QList<OpenFile> files;
    for (const auto &[id, path] : m_state.neighbours().drawer->openFiles()) {
        files.append(OpenFile{id, path});
    }
    return files;
}

void StatePieces::closeTab(const QUuid &id)
{
    m_state.neighbours().drawer->closeTab(id);
}

void StatePieces::openFile(const QString &path)
{
    m_state.neighbours().drawer->openFile(path);
}

} // namespace bramblet
