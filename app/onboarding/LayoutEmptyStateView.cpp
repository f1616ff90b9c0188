/*
 * Runs a step-by-step chooser that fills an empty pane, or a workspace without a view, with a
 * terminal, an agent, a browser page, a device or a service. The current step decides which rows
 * choices() builds, and each row carries its own action as a closure. relayout() turns those rows
 * into rectangles in m_placed, which painting, hover, clicks and keyboard scrolling all read, so
 * rows and rectangles must be rebuilt together. An action either moves to another step, which
 * clears the highlight and lays out again, or ends in placeContent(), which fills the pane or adds
 * a new view. Store changes and finished installs lead back to relayout() as well.
 */
#include "onboarding/LayoutEmptyStateView.h"

#include "agent_panes/AgentInstallCommand.h"
#include "agents/AgentTypeInfo.h"
#include "agents/HarnessIconStore.h"
#include "agents/HarnessRegistry.h"
#include "devices/AndroidDevices.h"
#include "devices/DeviceChoices.h"
#include "model/AddressText.h"
#include "model/Json.h"
#include "model/Layout.h"
#include "model/Paths.h"
#include "model/Workspace.h"
#include "state/AgentOperations.h"
#include "state/BrowserPaneStore.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/FixedColor.h"
#include "ui/ImageOrSymbol.h"
#include "ui/LayoutEnvironment.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

namespace bramblet {

namespace {

// The terminal is handled as an agent type with this id. The row builders compare against it to
// keep the shell out of the agent and install rows and to give it the home folder row.
const QString kShell = QStringLiteral("shell");

// These heights are used by relayout() to place things and by the painting code to draw inside
// them, so a change here moves both together.
constexpr double kRowHeight = 30;
constexpr double kHeadingHeight = 28;
constexpr double kDividerHeight = 13;
constexpr double kCardHeader = 32;
constexpr double kCardInset = 4;
constexpr double kAddButtonSide = 24;

// A card's add button: at the header's trailing end, 2 pixels in.
QRectF cardAddRect(const QRectF &card)
{
    // The button is centred in the header's height. For a card at 0,0 that is 240 wide, x is 240 -
    // 4 - 2 - 24 = 210 and y is 4 + (32 - 24) / 2 = 8. Painting, hover and clicks all call this,
    // so they agree on the spot.
    return QRectF(card.right() - kCardInset - 2 - kAddButtonSide,
                  card.top() + kCardInset + (kCardHeader - kAddButtonSide) / 2, kAddButtonSide, kAddButtonSide);
}
constexpr double kBackHeight = 28;
constexpr double kAddressHeight = 32;

// Returns a sorted copy and leaves the workspace's own order alone. Mind the names: a workspace's
// folders are Project values, while its projects list holds Service values.
QList<Project> sortedFolders(const Workspace &workspace)
{
    QList<Project> folders = workspace.folders;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable, so folders whose names compare equal, such as "Web" and "web", keep the
    // workspace's order and do not swap places between two layouts.
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const Project &a, const Project &b) { return collator.compare(a.name, b.name) < 0; });
    return folders;
}

EmptyPanelChoice::Icon symbolIcon(const QString &name)
{
    EmptyPanelChoice::Icon icon;
    icon.kind = EmptyPanelChoice::Icon::Kind::symbol;
    icon.symbol = name;
    return icon;
}

// Stores just the type; the picture itself is looked up in paintChoice() at each paint.
EmptyPanelChoice::Icon agentIcon(const AgentType &type)
{
    EmptyPanelChoice::Icon icon;
    icon.kind = EmptyPanelChoice::Icon::Kind::agent;
    icon.agent = type;
    return icon;
}

// Text form of an id for building row and group ids. The prefix put before it, such as "folder-"
// or "service-", keeps rows of different sorts apart.
QString uuidText(const QUuid &id)
{
    return json::uuidText(id);
}

} // namespace

// A null registry falls back to the shared one; either way a bare pointer is kept, so a registry
// passed in must outlive the chooser. The three optional ids say where the choice goes: a layout
// and panel together mean an existing pane, otherwise a new view is made in the direct workspace
// or in the layout's workspace.
LayoutEmptyStateView::LayoutEmptyStateView(AppState &state, Theme &theme, std::optional<QUuid> panelId,
                                           std::optional<QUuid> layoutId, std::optional<QUuid> directWorkspaceId,
                                           LayoutEnvironment *environment, QWidget *parent,
                                           const HarnessRegistry *registry)
    : QWidget(parent)
    , m_registry(registry ? registry : &HarnessRegistry::shared())
    , m_state(state)
    , m_theme(theme)
    , m_panelId(panelId)
    , m_layoutId(layoutId)
    , m_directWorkspaceId(directWorkspaceId)
    , m_environment(environment)
{
    setObjectName(QStringLiteral("newPaneChooser"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and row highlights, the
    // card's add button and tooltips all depend on mouseMoveEvent().
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    theme.repaintOnChange(this);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("newPaneChooser.address"));
    m_address->setPlaceholderText(QStringLiteral("Address or search"));
    m_address->setFont(systemFont(13));
    m_address->setFrame(false);
    m_address->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The chooser paints the field's box; the frameless field on a transparent base only holds the text.
    theme.follow(m_address, [this] {
        // Starts from the theme's palette at each theme change and then overrides three roles, so
        // no colour of an earlier theme is left behind.
        QPalette palette = m_theme.palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, m_theme.textStrong());
        palette.setColor(QPalette::PlaceholderText, m_theme.textMuted());
        m_address->setPalette(palette);
    });
    connect(m_address, &QLineEdit::textEdited, this, [this] {
        // Typing drops the keyboard highlight, so Return then opens the typed text and not a link
        // picked earlier with the arrows. The signal reports user edits, so the clear() in
        // clearStepState() does not come through here.
        m_usingKeys = false;
        update();
    });
    m_address->hide();
    connect(m_address, &QLineEdit::returnPressed, this, [this] { openAddress(m_address->text()); });
    // The filter sees Escape, Up, Down and Return before the field handles them; see
    // eventFilter().
    m_address->installEventFilter(this);
    // A full relayout and not just a repaint, because the row actions hold copies of services and
    // folders that go stale when a store changes.
    auto refresh = [this] { relayout(); };
    connect(&workspaceStoreOf(m_state), &WorkspaceStore::workspacesChanged, this, refresh);
    connect(&layoutStoreOf(m_state), &LayoutStore::layoutsChanged, this, refresh);
    connect(&AgentInstallCommand::shared(), &AgentInstallCommand::finished, this,
            [this](const AgentType &type, const AgentInstallCommand::Result &result) {
                // The installer is shared, so this also hears of installs this chooser is not
                // waiting for. remove() returns false for those and they are ignored.
                if (!m_installing.remove(type.id()))
                    return;
                // A success clears the old failure text, a failure replaces it. The relayout below
                // then asks again whether the program can be found, which can turn an install row
                // into an ordinary agent row.
                m_installResults.insert(type.id(), result.ok);
                if (result.ok)
                    m_installFailures.remove(type.id());
                else
                    m_installFailures.insert(type.id(), result.message);
                relayout();
            });
    // Gives the chooser its rows and height before the first show, so the size hints are already
    // meaningful to the surrounding layout.
    relayout();
}

LayoutEmptyStateView::~LayoutEmptyStateView() = default;

// ---- Resolution -------------------------------------------------------------------------------------

std::optional<QUuid> LayoutEmptyStateView::workspaceId() const
{
    // An explicit workspace wins over the one the layout belongs to. If the layout no longer
    // exists there is no workspace at all, and the callers then drop the rows that need one.
    if (m_directWorkspaceId)
        return m_directWorkspaceId;
    if (m_layoutId) {
        if (const std::optional<Layout> layout = layoutStoreOf(m_state).layoutWithId(*m_layoutId))
            return layout->workspaceId;
    }
    return std::nullopt;
}

// Looked up by id on each call and returned as a copy, so the answer follows the store. An id that
// matches no workspace gives none, just like having no id.
std::optional<Workspace> LayoutEmptyStateView::workspace() const
{
    const std::optional<QUuid> id = workspaceId();
    if (!id)
        return std::nullopt;
    for (const Workspace &w : workspaceStoreOf(m_state).workspaces()) {
        if (w.id == *id)
            return w;
    }
    return std::nullopt;
}

// The chooser's own workspace comes first and the others follow in store order. Without an own
// workspace this is simply the store's list. openAddress() relies on this order to prefer a match
// close to home.
QList<Workspace> LayoutEmptyStateView::orderedWorkspaces() const
{
    QList<Workspace> ordered;
    const std::optional<Workspace> own = workspace();
    if (own)
        ordered.append(*own);
    for (const Workspace &w : workspaceStoreOf(m_state).workspaces()) {
        if (!own || w.id != own->id)
            ordered.append(w);
    }
    return ordered;
}

// The own workspace gets no heading, since its rows stand first and need no explanation; rows from
// elsewhere carry their workspace's name.
std::optional<QString> LayoutEmptyStateView::workspaceSectionTitle(const Workspace &w) const
{
    const std::optional<Workspace> own = workspace();
    if (own && own->id == w.id)
        return std::nullopt;
    return w.name;
}

// The ids held by project panes anywhere in this layout. An empty pane's placeholder id can be
// among them, which does no harm because it matches no service.
QSet<QUuid> LayoutEmptyStateView::serviceIdsInView() const
{
    QSet<QUuid> ids;
    if (!m_layoutId)
        return ids;
    if (const std::optional<Layout> layout = layoutStoreOf(m_state).layoutWithId(*m_layoutId)) {
        for (const QUuid &id : layout->root.projectIds())
            ids.insert(id);
    }
    return ids;
}

// Asking can change state: a waiting focus request for this panel is used up by the call. Call it
// where the answer is acted on, not as a plain query.
bool LayoutEmptyStateView::shouldTakeFocus() const
{
    if (!m_layoutId)
        return true;
    // The pane a split has just made takes the keys, once.
    LayoutStore &layouts = layoutStoreOf(m_state);
    if (m_panelId && layouts.panelAwaitingFocus() == m_panelId) {
        // Cleared before returning, so a chooser built later for the same panel does not take the
        // keys again.
        layouts.setPanelAwaitingFocus(std::nullopt);
        return true;
    }
    // With no request waiting, a pane takes the keys only when it is alone in its layout; among
    // several panes that would pull the focus from the one in use.
    const std::optional<Layout> layout = layoutStoreOf(m_state).layoutWithId(*m_layoutId);
    return layout && layout->root.panelCount() == 1;
}

// The subtitle belongs to the first step of a pane that has neighbours. contentTop() and
// paintHeader() both ask here, which keeps the rows from sliding under the text.
bool LayoutEmptyStateView::showsPaneSubtitle() const
{
    if (m_step.kind != Step::Kind::kind || !m_panelId || !m_layoutId)
        return false;
    const std::optional<Layout> layout = layoutStoreOf(m_state).layoutWithId(*m_layoutId);
    return layout && layout->root.panelCount() > 1;
}

// ---- Rows ---------------------------------------------------------------------------------------------

QString LayoutEmptyStateView::harnessName(const AgentType &type) const
{
    // A type the registry does not know is shown by its id, so the result is a usable label in
    // either case.
    const std::optional<HarnessDefinition> definition = m_registry->definition(type.id());
    return definition ? definition->name : type.id();
}

// A definition with an empty binary needs no program and counts as usable. A type without a
// definition is looked for under its own id.
bool LayoutEmptyStateView::isUsable(const AgentType &type) const
{
    const std::optional<HarnessDefinition> definition = m_registry->definition(type.id());
    const QString binary = definition ? definition->binary : type.id();
    // Asked anew each time: a program removed since an install here is not offered (it would only
    // fail to start).
    return binary.isEmpty() || AgentTypeInfo::executablePath(type, *m_registry).has_value();
}

// Needs a named binary, a non-blank install command and a program that is not found. Since
// isUsable() wants an empty binary or a found program, no type can be both, so an agent is never
// listed twice in kindChoices(). One that lacks both program and command is in neither list.
bool LayoutEmptyStateView::isInstallable(const AgentType &type) const
{
    const std::optional<HarnessDefinition> definition = m_registry->definition(type.id());
    if (!definition || definition->binary.isEmpty())
        return false;
    if (!definition->install || definition->install->trimmed().isEmpty())
        return false;
    return !AgentTypeInfo::executablePath(type, *m_registry).has_value();
}

// Builds the first step in a fixed order: terminal, usable agents, browser, device, service, add a
// project, and last the installs. The installs must stay at the end, because relayout() draws its
// divider where ordinary rows turn into secondary ones.
QList<EmptyPanelChoice> LayoutEmptyStateView::kindChoices()
{
    QList<EmptyPanelChoice> rows;
    const QList<AgentType> registered = AgentTypeInfo::allRegistered(*m_registry);
    {
        // The terminal row is there even if the registry has no definition for the shell; its
        // title then falls back to the id.
        EmptyPanelChoice terminal;
        terminal.id = QStringLiteral("terminal");
        const std::optional<HarnessDefinition> shell = m_registry->definition(kShell);
        terminal.title = shell ? shell->name : kShell;
        terminal.icon = agentIcon(AgentType(kShell));
        terminal.opensStep = true;
        terminal.action = [this] { go(Step{Step::Kind::folder, AgentType(kShell)}); };
        rows.append(terminal);
    }
    for (const AgentType &type : registered) {
        // The shell already has its row above, so it is skipped here and again in the install
        // loop.
        if (type.id() == kShell || !isUsable(type))
            continue;
        EmptyPanelChoice agent;
        agent.id = QStringLiteral("agent-") + type.id();
        agent.title = harnessName(type);
        agent.icon = agentIcon(type);
        agent.opensStep = true;
        agent.action = [this, type] { go(Step{Step::Kind::folder, type}); };
        rows.append(agent);
    }
    EmptyPanelChoice browser;
    browser.id = QStringLiteral("browser");
    browser.title = QStringLiteral("Browser");
    browser.icon = symbolIcon(QStringLiteral("globe"));
    browser.opensStep = true;
    // Browser and device go through openStep() and not go(), because these steps need more than
    // new rows: the address field must take the focus, or the device list must be read.
    browser.action = [this] { openStep(Step{Step::Kind::browser, {}}); };
    rows.append(browser);
    // Android is the one device platform here: the row is there when adb is.
    if (AndroidDevices::adbPath()) {
        EmptyPanelChoice device;
        device.id = QStringLiteral("device");
        device.title = QStringLiteral("Device");
        device.subtitle = QStringLiteral("Android");
        device.icon = symbolIcon(QStringLiteral("iphone"));
        device.opensStep = true;
        device.action = [this] { openStep(Step{Step::Kind::device, {}}); };
        rows.append(device);
    }

    const QList<Workspace> all = workspaceStoreOf(m_state).workspaces();
    if (!all.isEmpty()) {
        const std::optional<Workspace> own = workspace();
        // Here projects are services. The count decides the subtitle: 3 of its own gives "3 in
        // this workspace"; none of its own but 5 elsewhere gives "5 in other workspaces", or "5 in
        // your workspaces" when the chooser has no workspace; none anywhere gives "None yet".
        const qsizetype ownCount = own ? own->projects.size() : 0;
        qsizetype allCount = 0;
        for (const Workspace &w : all)
            allCount += w.projects.size();
        EmptyPanelChoice service;
        service.id = QStringLiteral("service");
        service.title = QStringLiteral("Service");
        if (ownCount > 0)
            service.subtitle = QString::number(ownCount) + QStringLiteral(" in this workspace");
        else if (allCount < 1)
            service.subtitle = QStringLiteral("None yet");
        else
            service.subtitle = QString::number(allCount) +
                (own ? QStringLiteral(" in other workspaces") : QStringLiteral(" in your workspaces"));
        service.icon = symbolIcon(QStringLiteral("play.rectangle"));
        service.opensStep = true;
        service.action = [this] { go(Step{Step::Kind::service, {}}); };
        rows.append(service);
    }
    if (const std::optional<QUuid> id = workspaceId()) {
        EmptyPanelChoice add;
        add.id = QStringLiteral("add-project");
        add.title = QStringLiteral("Add a project");
        add.icon = symbolIcon(QStringLiteral("folder.badge.plus"));
        // Captures the id itself and not the optional, which is gone by the time the row is
        // clicked.
        add.action = [this, id = *id] { addProject(id); };
        rows.append(add);
    }
    // A second pass over the same types, so that all install rows stand together below the rows
    // that open something.
    for (const AgentType &type : registered) {
        if (type.id() == kShell || !isInstallable(type))
            continue;
        const QString name = harnessName(type);
        EmptyPanelChoice install;
        install.id = QStringLiteral("install-") + type.id();
        // A running install outranks an earlier result, both for the title and for the subtitle
        // below. That matters on a retry, because installAgent() leaves the old failure text in
        // place.
        const bool running = m_installing.contains(type.id());
        if (running)
            install.title = QStringLiteral("Installing ") + name + QStringLiteral("…");
        else if (m_installResults.contains(type.id()) && !m_installResults.value(type.id()))
            install.title = name + QStringLiteral(" install failed");
        else
            install.title = QStringLiteral("Install ") + name;
        const std::optional<HarnessDefinition> definition = m_registry->definition(type.id());
        install.subtitle = definition && definition->install ? *definition->install : QString();
        // A failed install says why in place of its command: exit 0 without the program found,
        // a prompt that got no answer, or the time-out.
        if (const QString failure = m_installFailures.value(type.id()); !running && !failure.isEmpty()) {
            // The last non-empty line serves as the summary: "Resolving\nNo network\n" shows "No
            // network", and the tooltip holds the whole text. A message of nothing but line breaks
            // is shown as it is.
            const QStringList lines = failure.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            install.subtitle = lines.isEmpty() ? failure : lines.last();
            install.toolTip = failure;
        }
        install.icon = agentIcon(type);
        install.isSecondary = true;
        // The row is disabled while its install runs, so neither a click nor Return can ask for it
        // a second time.
        install.isEnabled = !running;
        install.action = [this, type] { confirmInstall(type); };
        rows.append(install);
    }
    return rows;
}

// One row for each project of a workspace. The action keeps a copy of the project, so it does not
// depend on the workspace value passed in here.
QList<EmptyPanelChoice> LayoutEmptyStateView::projectFolderChoices(const Workspace &w, const AgentType &type)
{
    QList<EmptyPanelChoice> rows;
    const std::optional<QString> section = workspaceSectionTitle(w);
    for (const Project &project : sortedFolders(w)) {
        EmptyPanelChoice row;
        row.id = QStringLiteral("folder-") + uuidText(project.id);
        row.title = project.name;
        row.subtitle = paths::abbreviateTilde(project.rootPath);
        row.icon = symbolIcon(QStringLiteral("folder"));
        row.section = section;
        row.action = [this, type, project] { startAgentInProject(type, project); };
        rows.append(row);
    }
    return rows;
}

// Puts the likeliest folders first: the view's own working directory, the home folder for a
// terminal, the own workspace's projects, the folder dialog, and then the projects of other
// workspaces.
QList<EmptyPanelChoice> LayoutEmptyStateView::folderChoices(const AgentType &type)
{
    QList<EmptyPanelChoice> rows;
    if (m_layoutId) {
        const std::optional<Layout> layout = layoutStoreOf(m_state).layoutWithId(*m_layoutId);
        if (layout && layout->workingDirectory) {
            // The stored directory is offered only if it still exists as a directory; otherwise
            // the row is left out and the rest of the list stands.
            const QString folder = paths::normalize(*layout->workingDirectory);
            if (QFileInfo(folder).isDir()) {
                EmptyPanelChoice row;
                row.id = QStringLiteral("view-folder");
                const std::optional<GitWorktree> worktree = workspaceops::worktreeContainingPath(m_state, folder);
                // In a git worktree the row is named after its branch. Without a branch the first
                // seven characters of the head stand in, so "a1b2c3d4e5f6" shows as "a1b2c3d".
                // Outside a worktree the folder's name is used.
                if (worktree && worktree->branch)
                    row.title = *worktree->branch;
                else if (worktree && !worktree->head.isEmpty())
                    row.title = worktree->head.left(7);
                else
                    row.title = QFileInfo(folder).fileName();
                row.subtitle = paths::abbreviateTilde(folder);
                row.icon = symbolIcon(worktree ? QStringLiteral("arrow.triangle.branch") : QStringLiteral("folder"));
                row.action = [this, type, folder] { startAgent(type, folder); };
                rows.append(row);
            }
        }
    }
    if (type.id() == kShell) {
        EmptyPanelChoice home;
        home.id = QStringLiteral("home-folder");
        home.title = QStringLiteral("Home folder");
        home.subtitle = QStringLiteral("~");
        home.icon = symbolIcon(QStringLiteral("house"));
        home.action = [this] { openShellInHome(); };
        rows.append(home);
    }
    const std::optional<Workspace> own = workspace();
    if (own)
        rows += projectFolderChoices(*own, type);
    EmptyPanelChoice other;
    other.id = QStringLiteral("other-folder");
    other.title = QStringLiteral("Other folder…");
    other.icon = symbolIcon(QStringLiteral("folder.badge.plus"));
    // Matches what chooseFolder() does: for an agent the picked folder is also added to the own
    // workspace, for a terminal it is not. Keep the two conditions in step.
    if (type.id() != kShell && own)
        other.subtitle = QStringLiteral("Adds it as a project");
    other.action = [this, type] { chooseFolder(type); };
    rows.append(other);
    // The own workspace's projects were added above the dialog row, so it is skipped here to avoid
    // listing them twice.
    for (const Workspace &w : orderedWorkspaces()) {
        if (!own || w.id != own->id)
            rows += projectFolderChoices(w, type);
    }
    return rows;
}

// Each state has a darker shade for light themes and a brighter one for dark themes. States not
// named in the switch fall through to red.
QColor LayoutEmptyStateView::stateColor(ProcessState state) const
{
    const bool light = m_theme.isLight();
    switch (state) {
    case ProcessState::stopped:
        return QColor(light ? 0x545A66 : 0x6B7280);
    case ProcessState::starting:
        return QColor(light ? 0x7F5205 : 0xFBBF24);
    case ProcessState::running:
        return QColor(light ? 0x02684A : 0x10B981);
    case ProcessState::stopping:
        return QColor(light ? 0x8F4A0A : 0xF59E0B);
    default:
        return QColor(light ? 0xB91C1C : 0xEF4444);
    }
}

// One row per link and not per service, so a service without links gives no rows at all.
QList<EmptyPanelChoice> LayoutEmptyStateView::linkChoices(const QList<Service> &services,
                                                          const std::optional<QString> &section)
{
    QList<EmptyPanelChoice> rows;
    for (const Service &service : services) {
        for (const ProjectLink &link : service.links) {
            EmptyPanelChoice row;
            row.id = QStringLiteral("link-") + uuidText(link.id);
            // The link's label is added only when it tells links apart: a service "web" with the
            // links "site" and "admin" gives "web · site" and "web · admin", while a single link
            // shows just "web".
            row.title = service.links.size() > 1 && !link.label.isEmpty()
                ? service.name + QStringLiteral(" · ") + link.label
                : service.name;
            row.subtitle = link.url;
            row.icon.kind = EmptyPanelChoice::Icon::Kind::dot;
            row.icon.color = stateColor(service.state);
            row.section = section;
            row.action = [this, link, service] { openLink(link, service); };
            rows.append(row);
        }
    }
    return rows;
}

// Lists links of services shown in this view first, in the layout's order, then each workspace's
// remaining links. Services in view are skipped in the second part, so a link is not offered
// twice.
QList<EmptyPanelChoice> LayoutEmptyStateView::browserChoices()
{
    QList<EmptyPanelChoice> rows;
    const QList<Workspace> ordered = orderedWorkspaces();
    QList<QUuid> inViewIds;
    if (m_layoutId) {
        if (const std::optional<Layout> layout = layoutStoreOf(m_state).layoutWithId(*m_layoutId))
            inViewIds = layout->root.projectIds();
    }
    QList<Service> inView;
    for (const QUuid &id : inViewIds) {
        for (const Workspace &w : workspaceStoreOf(m_state).workspaces()) {
            for (const Service &s : w.projects) {
                // A service can be named by more than one pane of the layout, so it is added only
                // once; those without links would give no row and are passed over.
                if (s.id == id && !s.links.isEmpty() && !inView.contains(s))
                    inView.append(s);
            }
        }
    }
    rows += linkChoices(inView, QStringLiteral("In this view"));
    for (const Workspace &w : ordered) {
        // Running services come before the others, whose pages may not answer, and within both
        // lists the workspace's order is kept.
        QList<Service> running, rest;
        for (const Service &s : w.projects) {
            if (s.links.isEmpty() || inViewIds.contains(s.id))
                continue;
            (s.state == ProcessState::running ? running : rest).append(s);
        }
        // If the "In this view" rows stand above, the own workspace needs its name as a heading
        // too; without one its rows would read as part of that first section.
        const std::optional<QString> section = inView.isEmpty() ? workspaceSectionTitle(w) : std::optional(w.name);
        rows += linkChoices(running + rest, section);
    }
    return rows;
}

// Builds the rows of one workspace's cards. relayout() forms a card from neighbouring rows with
// the same group id, so the rows of one folder must be added one after another.
QList<EmptyPanelChoice> LayoutEmptyStateView::workspaceServiceChoices(const Workspace &w, const QSet<QUuid> &inView)
{
    QList<EmptyPanelChoice> rows;
    const std::optional<QString> section = workspaceSectionTitle(w);
    // A service that this view already shows stays in the list, marked and disabled, so it is seen
    // to exist but cannot be placed a second time in the same view.
    auto serviceRow = [&](const Service &service, const EmptyPanelChoice::Group &group) {
        EmptyPanelChoice row;
        row.id = QStringLiteral("service-") + uuidText(service.id);
        row.title = service.name;
        const bool shown = inView.contains(service.id);
        row.subtitle = shown ? QStringLiteral("In this view") : QString();
        row.isEnabled = !shown;
        row.icon.kind = EmptyPanelChoice::Icon::Kind::dot;
        row.icon.color = stateColor(service.state);
        row.section = section;
        row.group = group;
        row.action = [this, id = service.id, name = service.name] { placeContent(PanelContent::project(id), name); };
        return row;
    };
    QSet<QUuid> placed;
    // Notes each service placed under a folder, so that the "No project" pass below can pick up
    // exactly those left over.
    for (const Project &folder : sortedFolders(w)) {
        EmptyPanelChoice::Group group;
        group.id = QStringLiteral("project-") + uuidText(folder.id);
        group.title = folder.name;
        group.detail = paths::abbreviateTilde(folder.rootPath);
        group.onAdd = [this, wid = w.id, folder] { openAddService(wid, folder); };
        const QList<Service> services = w.servicesInProject(folder.id);
        for (const Service &service : services) {
            rows.append(serviceRow(service, group));
            placed.insert(service.id);
        }
        // A card exists only through its rows, so a folder without services would vanish. This row
        // keeps the card and offers the same action as its add button.
        if (services.isEmpty()) {
            EmptyPanelChoice add;
            add.id = QStringLiteral("add-service-") + uuidText(folder.id);
            add.title = QStringLiteral("Add service…");
            add.icon = symbolIcon(QStringLiteral("plus"));
            add.isSecondary = true;
            add.section = section;
            add.group = group;
            add.action = group.onAdd;
            rows.append(add);
        }
    }
    EmptyPanelChoice::Group loose;
    loose.id = QStringLiteral("no-project-") + uuidText(w.id);
    loose.title = QStringLiteral("No project");
    // Services that no folder claimed. This group has no onAdd, so its card shows no add button,
    // and if nothing is left over the card does not appear.
    for (const Service &service : w.projects) {
        if (!placed.contains(service.id))
            rows.append(serviceRow(service, loose));
    }
    return rows;
}

// The "New service…" row has no group, so relayout() puts it above the cards. Which services are
// in view is worked out once here and shared by all workspaces.
QList<EmptyPanelChoice> LayoutEmptyStateView::serviceChoices()
{
    QList<EmptyPanelChoice> rows;
    EmptyPanelChoice add;
    add.id = QStringLiteral("new-service");
    add.title = QStringLiteral("New service…");
    add.icon = symbolIcon(QStringLiteral("plus"));
    add.opensStep = true;
    add.action = [this] { go(Step{Step::Kind::newService, {}}); };
    rows.append(add);
    const QSet<QUuid> inView = serviceIdsInView();
    for (const Workspace &w : orderedWorkspaces())
        rows += workspaceServiceChoices(w, inView);
    return rows;
}

// These rows look like those of projectFolderChoices(), but picking one opens the form for a new
// service in that folder and starts nothing.
QList<EmptyPanelChoice> LayoutEmptyStateView::newServiceFolderChoices(const Workspace &w)
{
    QList<EmptyPanelChoice> rows;
    const std::optional<QString> section = workspaceSectionTitle(w);
    for (const Project &folder : sortedFolders(w)) {
        EmptyPanelChoice row;
        row.id = QStringLiteral("folder-") + uuidText(folder.id);
        row.title = folder.name;
        row.subtitle = paths::abbreviateTilde(folder.rootPath);
        row.icon = symbolIcon(QStringLiteral("folder"));
        row.section = section;
        row.action = [this, wid = w.id, folder] { openAddService(wid, folder); };
        rows.append(row);
    }
    return rows;
}

// Own folders come first, then "New project…", then other workspaces' folders. The new project row
// needs a workspace to add to, so it is missing when there is none.
QList<EmptyPanelChoice> LayoutEmptyStateView::newServiceChoices()
{
    QList<EmptyPanelChoice> rows;
    const std::optional<Workspace> own = workspace();
    if (own) {
        rows += newServiceFolderChoices(*own);
        EmptyPanelChoice project;
        project.id = QStringLiteral("new-project");
        project.title = QStringLiteral("New project…");
        project.subtitle = QStringLiteral("Choose its folder");
        project.icon = symbolIcon(QStringLiteral("folder.badge.plus"));
        project.action = [this, id = own->id] { addProjectForNewService(id); };
        rows.append(project);
    }
    for (const Workspace &w : orderedWorkspaces()) {
        if (!own || w.id != own->id)
            rows += newServiceFolderChoices(w);
    }
    return rows;
}

// Recent devices come first and are listed again under the full Android list; the id prefixes
// "recent-" and "android-" keep the two rows distinct.
QList<EmptyPanelChoice> LayoutEmptyStateView::deviceChoices()
{
    QList<EmptyPanelChoice> rows;
    // A remembered key gives a row only if the device is in the list just read, so while the list
    // is still loading there are no recent rows.
    for (const QString &key : DeviceChoices::shared().recentIds()) {
        if (std::optional<EmptyPanelChoice> recent = recentDeviceChoice(key)) {
            rows.append(*recent);
        }
    }
    if (!AndroidDevices::adbPath()) {
        return rows;
    }
    // With only one platform the rows carry no section, unless recent rows stand above them.
    const std::optional<QString> section =
        rows.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("Android"));
    rows.append(androidChoices(section));
    return rows;
}

// An unset list and an empty one mean different things: unset is a read still running, empty is a
// read that found nothing. Both give one disabled row, so the step is not blank.
QList<EmptyPanelChoice> LayoutEmptyStateView::androidChoices(const std::optional<QString> &section)
{
    if (!m_androidDevices || m_androidDevices->isEmpty()) {
        EmptyPanelChoice row;
        const bool loading = !m_androidDevices;
        row.id = loading ? QStringLiteral("android-loading") : QStringLiteral("android-none");
        row.title =
            loading ? QStringLiteral("Loading Android devices") + QChar(0x2026) : QStringLiteral("No Android devices");
        if (!loading) {
            row.subtitle = QStringLiteral(
                "Add an emulator in Android Studio's Device Manager, or connect a phone with USB debugging on");
        }
        row.icon = symbolIcon(QStringLiteral("candybarphone"));
        row.isEnabled = false;
        row.section = section;
        row.action = [] {};
        return {row};
    }
    QList<EmptyPanelChoice> rows;
    for (const AndroidDevice &device : *m_androidDevices) {
        rows.append(androidChoice(device, QStringLiteral("android-") + device.id, section));
    }
    return rows;
}

// Compares full keys, platform included, and not bare device ids, because that is the form the
// remembered list holds. A device that is gone gives none.
std::optional<EmptyPanelChoice> LayoutEmptyStateView::recentDeviceChoice(const QString &key)
{
    if (!m_androidDevices) {
        return std::nullopt;
    }
    for (const AndroidDevice &device : *m_androidDevices) {
        if (DeviceChoice::key(DevicePlatform::android, device.id) == key) {
            return androidChoice(device, QStringLiteral("recent-") + key, QStringLiteral("Recent"));
        }
    }
    return std::nullopt;
}

// Makes the same row for both lists, with id and section chosen by the caller. The subtitle joins
// sort, version if known and state, for instance "Emulator · 14 · Running".
EmptyPanelChoice LayoutEmptyStateView::androidChoice(const AndroidDevice &device, const QString &id,
                                                     const std::optional<QString> &section)
{
    static const QHash<AndroidDevice::State, QString> labels{
        {AndroidDevice::State::stopped, QStringLiteral("Shut down")},
        {AndroidDevice::State::booting, QStringLiteral("Booting")},
        {AndroidDevice::State::running, QStringLiteral("Running")},
        {AndroidDevice::State::unauthorized, QStringLiteral("Not authorized")},
        {AndroidDevice::State::offline, QStringLiteral("Offline")}};
    EmptyPanelChoice row;
    row.id = id;
    row.title = device.name;
    QStringList parts{device.isEmulator ? QStringLiteral("Emulator") : QStringLiteral("Device")};
    if (device.version) {
        parts << *device.version;
    }
    parts << labels.value(device.state);
    row.subtitle = parts.join(QStringLiteral(" · "));
    // A running device gets the green dot, as a running service gets a coloured one; in the other
    // states the row keeps the phone symbol.
    if (device.state == AndroidDevice::State::running) {
        row.icon.kind = EmptyPanelChoice::Icon::Kind::dot;
        row.icon.color = m_theme.fixed(FixedColor::successGreen);
    } else {
        row.icon = symbolIcon(QStringLiteral("candybarphone"));
    }
    row.section = section;
    // Captures a copy of the device, since the list it came from is replaced at each new read.
    row.action = [this, device] { openAndroidDevice(device); };
    return row;
}

// Remembers the device and reports the use before placing it, as placeContent() may put something
// else where this chooser stands. The pane gets a fresh id each time, so opening one device twice
// makes two separate panes.
void LayoutEmptyStateView::openAndroidDevice(const AndroidDevice &device)
{
    DeviceChoices::shared().rememberRecent(DevicePlatform::android, device.id);
    TelemetryPort &telemetry = *neighboursOf(m_state).telemetry;
    telemetry.breadcrumb(CrashBreadcrumbCategory::device, QStringLiteral("info"), QStringLiteral("Opened device pane"),
                         {{QStringLiteral("platform"), QStringLiteral("android")}});
    telemetry.trackFeatureUse(QStringLiteral("devicePane"), QStringLiteral("ui"));
    // Showing the device, booting it if it is shut down, is the pane's work.
    const DevicePane pane{QUuid::createUuid(), DevicePlatform::android, device.id, std::nullopt,
                          SimulatorOrientation::portrait};
    placeContent(PanelContent(pane), device.name);
}

QList<EmptyPanelChoice> LayoutEmptyStateView::choices()
{
    switch (m_step.kind) {
    case Step::Kind::kind:
        return kindChoices();
    case Step::Kind::folder:
        return folderChoices(m_step.agent);
    case Step::Kind::browser:
        return browserChoices();
    case Step::Kind::device:
        return deviceChoices();
    case Step::Kind::service:
        return serviceChoices();
    case Step::Kind::newService:
        return newServiceChoices();
    }
    return {};
}

// The folder step's question names what will run there, so it depends on the agent kept in the
// step as well as on the step's kind.
QString LayoutEmptyStateView::prompt() const
{
    switch (m_step.kind) {
    case Step::Kind::folder:
        return m_step.agent.id() == kShell
            ? QStringLiteral("Which folder should the terminal open in?")
            : QStringLiteral("Which folder should ") + harnessName(m_step.agent) + QStringLiteral(" run in?");
    case Step::Kind::kind:
        return QStringLiteral("What do you want to open?");
    case Step::Kind::browser:
        return QStringLiteral("What should the browser open?");
    case Step::Kind::device:
        return QStringLiteral("Which device?");
    case Step::Kind::service:
        return QStringLiteral("Which service?");
    case Step::Kind::newService:
        return QStringLiteral("Which project is the new service in?");
    }
    return {};
}

// The service step is wide because its cards stand side by side: at 1040 pixels relayout() fits
// four columns. The other steps are a single list and stay at 440.
int LayoutEmptyStateView::columnMaxWidth() const
{
    return m_step.kind == Step::Kind::service ? 1040 : 440;
}

// ---- Navigation --------------------------------------------------------------------------------------

std::optional<int> LayoutEmptyStateView::highlightedIndex() const
{
    // Keys and pointer each have their own index, and m_usingKeys says which one counts. Drawing
    // and activation both ask here, so Return acts on the row that is shown lit.
    return m_usingKeys ? m_selectedIndex : m_hoveredIndex;
}

// The indices point into the old step's rows and would light an unrelated row in the new one, so
// callers run this between changing the step and laying out.
void LayoutEmptyStateView::clearStepState()
{
    m_selectedIndex.reset();
    m_hoveredIndex.reset();
    m_usingKeys = false;
    m_address->clear();
}

// For steps that need nothing but their rows. It does not read devices or focus the address field;
// a step that needs either must be entered with openStep().
void LayoutEmptyStateView::go(const Step &step)
{
    m_step = step;
    clearStepState();
    relayout();
    setFocus(Qt::OtherFocusReason);
}

// Enters a step along with what it needs: the device step starts a read of the device list, the
// browser step puts the cursor in the address field. goBack() uses it too, and a default Step
// leads to the first step.
void LayoutEmptyStateView::openStep(const Step &step)
{
    m_step = step;
    clearStepState();
    if (step.kind == Step::Kind::device) {
        // Read afresh on every entry; a later read wins over one still running.
        m_androidDevices.reset();
        if (AndroidDevices::adbPath()) {
            // The read finishes later, perhaps after this chooser has gone, so the callback checks
            // a guarded pointer before touching any member.
            QPointer<LayoutEmptyStateView> self(this);
            QCoro::connect(AndroidDevices::devices(), this, [self](const QList<AndroidDevice> &devices) {
                if (self) {
                    // The user may have left the device step by now. relayout() builds whichever
                    // step is current, and the list is simply kept until the next entry resets it.
                    self->m_androidDevices = devices;
                    self->relayout();
                }
            });
        }
    }
    // Must come before the focus call: relayout() is what shows the address field, and a hidden
    // widget does not accept the focus until it is shown.
    relayout();
    if (step.kind == Step::Kind::browser)
        m_address->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// Tells the layout store that this pane is the one in use. It is called when the pointer enters,
// when the chooser takes the focus and when the address field does, and it does nothing if the
// chooser has no pane of its own.
void LayoutEmptyStateView::activatePane()
{
    if (!m_panelId || !m_layoutId)
        return;
    const std::optional<Layout> layout = layoutStoreOf(m_state).layoutWithId(*m_layoutId);
    if (!layout)
        return;
    const std::optional<LayoutNode::PanelNode> panel = layout->root.findPanel(*m_panelId);
    if (!panel)
        return;
    // An empty pane is a project pane whose id names no service: it becomes the active one too.
    if (const PanelContent::Project *project = panel->content.asProject()) {
        layoutStoreOf(m_state).setActiveProjectId(project->id);
        // The browser and agent ids are cleared together with setting the project id, so that they
        // do not go on naming another pane as active.
        layoutStoreOf(m_state).setActiveBrowserSessionId(std::nullopt);
        layoutStoreOf(m_state).setActiveAgentSessionId(std::nullopt);
    }
}

// The new service step was reached through the service step and returns there; the other steps
// hang directly off the first one. On the first step there is nowhere to go, and the call does
// nothing.
void LayoutEmptyStateView::goBack()
{
    switch (m_step.kind) {
    case Step::Kind::kind:
        return;
    case Step::Kind::newService:
        openStep(Step{Step::Kind::service, {}});
        return;
    default:
        openStep(Step{});
        return;
    }
}

// Moves through m_choices in order, wrapping at both ends. In the service step that means card
// after card, not across the grid. Disabled rows are not skipped; activateSelection() refuses
// them.
void LayoutEmptyStateView::moveSelection(int delta)
{
    const int count = int(m_choices.size());
    if (count == 0)
        return;
    // Starts from whichever row is lit, so the arrows carry on from the row under the pointer.
    const int current = highlightedIndex().value_or(-1);
    int next = 0;
    // With nothing lit, Up starts at the last row and Down at the first. Otherwise the index
    // wraps: with 5 rows, down from 4 gives 5 % 5 = 0, and up from 0 gives (-1 + 5) % 5 = 4. The
    // added count is needed because % keeps the sign in C++.
    if (current < 0)
        next = delta < 1 ? count - 1 : 0;
    else
        next = ((current + delta) % count + count) % count;
    m_selectedIndex = next;
    m_usingKeys = true;
    // In a pane too short for the list, the scroll area around the chooser follows the selection.
    if (auto *area = qobject_cast<QScrollArea *>(parentWidget() ? parentWidget()->parentWidget() : nullptr)) {
        for (const Placed &placed : std::as_const(m_placed)) {
            if (placed.index == next && !placed.divider && placed.heading.isEmpty() && !placed.card) {
                const QRect r = placed.rect.toAlignedRect();
                // The margin is counted from the row's centre: a 30-pixel row gives 15 + 8 = 23,
                // which keeps the whole row in view with 8 pixels to spare above and below.
                area->ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2 + 8);
                break;
            }
        }
    }
    update();
}

// The index is checked against the present rows, because a store change can shorten the list while
// a highlight from the longer one is still set.
void LayoutEmptyStateView::activateSelection()
{
    const std::optional<int> index = highlightedIndex();
    if (!index || *index < 0 || *index >= m_choices.size())
        return;
    // A copy on purpose: the action may change the step, and relayout() then replaces m_choices,
    // which would destroy the closure while it is still running.
    const EmptyPanelChoice choice = m_choices.at(*index);
    if (choice.isEnabled && choice.action)
        choice.action();
}

// Any hover change hands the highlight back to the pointer.
void LayoutEmptyStateView::hoverRow(int index, bool entered)
{
    m_usingKeys = false;
    if (entered) {
        m_hoveredIndex = index;
        m_selectedIndex = index;
    } else if (m_hoveredIndex == index) {
        // Clears the highlight only if it is still on the row being left, so a late leave cannot
        // wipe out a row entered in the meantime.
        m_hoveredIndex.reset();
    }
    update();
}

// ---- Actions -----------------------------------------------------------------------------------------

void LayoutEmptyStateView::startAgent(const AgentType &type, const QString &folder)
{
    // Checks for a place to show the session before starting it. Otherwise a removed layout would
    // leave a session running with no pane.
    if (!m_directWorkspaceId && !(m_layoutId && layoutStoreOf(m_state).layoutWithId(*m_layoutId)))
        return;
    const std::optional<AgentSession> session = agentops::startAgentSession(m_state, std::nullopt, type, folder);
    if (!session)
        return;
    // The name from this chooser's registry is preferred when it has a definition, so the view is
    // called what the row was called.
    QString title = AgentTypeInfo::displayName(session->agentType, *m_registry);
    if (m_registry->definition(session->agentType.id()))
        title = harnessName(session->agentType);
    // The folder's name is added unless it is the home folder: an agent in /work/web gets a title
    // ending in " · web". Both paths are normalised first, so a different spelling of the home
    // folder is still recognised.
    if (paths::normalize(folder) != paths::normalize(paths::homeFolder()))
        title += QStringLiteral(" · ") + QFileInfo(paths::normalize(folder)).fileName();
    placeContent(PanelContent::Agent{session->id, std::nullopt, session->agentType}, title);
}

void LayoutEmptyStateView::openShellInHome()
{
    startAgent(AgentType(kShell), paths::homeFolder());
}

void LayoutEmptyStateView::startAgentInProject(const AgentType &type, const Project &project)
{
    startAgent(type, paths::normalize(project.rootPath));
}

// An empty result from the dialog ends the action with nothing added or started. Without the port
// the row does nothing.
void LayoutEmptyStateView::chooseFolder(const AgentType &type)
{
    if (!m_ports.chooseFolder)
        return;
    const QString folder =
        m_ports.chooseFolder(QStringLiteral("Choose a folder for ") + harnessName(type), QStringLiteral("Open"));
    if (folder.isEmpty())
        return;
    // An agent's folder becomes a project of the own workspace before the start; a terminal's does
    // not. The result of adding is not looked at, so the agent starts in the folder either way.
    if (type.id() != kShell) {
        if (const std::optional<QUuid> id = workspace() ? std::optional(workspace()->id) : std::nullopt)
            workspaceStoreOf(m_state).addProject(folder, *id);
    }
    startAgent(type, folder);
}

// Shows the sidebar before asking for the folder, so it is already there when the new project
// appears in it. This action fills no pane, and the chooser stays on its step.
void LayoutEmptyStateView::addProject(const QUuid &workspaceId)
{
    if (m_ports.showSidebar)
        m_ports.showSidebar();
    if (!m_ports.addProjectFolder)
        return;
    const std::optional<Project> project = m_ports.addProjectFolder(workspaceId);
    if (!project)
        return;
    // The sidebar shows the new folder open.
    InterfaceState interface = panelUIStoreOf(m_state).interface();
    if (!interface.expandedProjectIds.contains(project->id)) {
        // The interface state is read as a value, changed and written back whole, and only if the
        // project is not already marked as expanded, which spares a needless write.
        interface.expandedProjectIds.insert(project->id);
        panelUIStoreOf(m_state).setInterface(interface);
    }
}

// Chains two steps: the chosen folder becomes a project, and the form for a new service opens for
// that project. If either the dialog or the adding gives nothing, the form does not open.
void LayoutEmptyStateView::addProjectForNewService(const QUuid &workspaceId)
{
    if (!m_ports.chooseFolder)
        return;
    const QString folder =
        m_ports.chooseFolder(QStringLiteral("Choose the new project's folder"), QStringLiteral("Add"));
    if (folder.isEmpty())
        return;
    if (const std::optional<Project> project = workspaceStoreOf(m_state).addProject(folder, workspaceId))
        openAddService(workspaceId, *project);
}

void LayoutEmptyStateView::openAddService(const QUuid &workspaceId, const Project &folder)
{
    if (!m_ports.addService)
        return;
    // The answer may come after the chooser has been replaced, so the callback holds a guarded
    // pointer and drops the result if the chooser is gone.
    QPointer<LayoutEmptyStateView> self(this);
    m_ports.addService(workspaceId, folder, [self](const QUuid &serviceId) {
        if (!self)
            return;
        // The callback brings only an id. The service is looked up for its name, which may become
        // the view's name; if it is not found, nothing is placed.
        for (const Workspace &w : workspaceStoreOf(self->m_state).workspaces()) {
            for (const Service &s : w.projects) {
                if (s.id == serviceId) {
                    self->placeContent(PanelContent::project(serviceId), s.name);
                    return;
                }
            }
        }
    });
}

// Gives none when there is no command to run, so the question cannot appear without one. The full
// command is part of the message, so the user sees what will run before agreeing.
std::optional<ConfirmationRequest> LayoutEmptyStateView::installConfirmation(const AgentType &type)
{
    const std::optional<HarnessDefinition> definition = m_registry->definition(type.id());
    if (!definition || !definition->install || definition->install->trimmed().isEmpty())
        return std::nullopt;
    const QString name = harnessName(type);
    ConfirmationRequest request;
    request.title = QStringLiteral("Install ") + name + QStringLiteral("?");
    request.message = QStringLiteral("This runs the command below in your login shell. It installs ") + name +
        QStringLiteral(" for all your projects, not only this one:\n\n") + definition->install->trimmed();
    request.selectableMessage = true;
    QPointer<LayoutEmptyStateView> self(this);
    // The question can outlive the chooser, hence the guarded pointer. Only the Install button
    // carries an action; Cancel has an empty one.
    request.buttons = {{QStringLiteral("Install"), ConfirmationButton::Role::normal,
                        [self, type] {
                            if (self)
                                self->installAgent(type);
                        }},
                       {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    return request;
}

void LayoutEmptyStateView::confirmInstall(const AgentType &type)
{
    const std::optional<ConfirmationRequest> request = installConfirmation(type);
    if (!request || m_installing.contains(type.id()))
        return;
    // The presenter is made at the first question and then reused, so later questions from this
    // chooser go through the same one.
    if (!m_installQuestion)
        m_installQuestion = new ConfirmationSheetPresenter(this, m_theme);
    m_installQuestion->present(*request);
}

// Checks for a running install again, although confirmInstall() did, because one may have begun
// between the question and the answer.
void LayoutEmptyStateView::installAgent(const AgentType &type)
{
    const std::optional<HarnessDefinition> definition = m_registry->definition(type.id());
    if (!definition || !definition->install || m_installing.contains(type.id()))
        return;
    // With no binary named there is nothing to look for afterwards, so no program is passed to the
    // installer.
    const std::optional<QString> program =
        definition->binary.isEmpty() ? std::nullopt : std::optional<QString>(definition->binary);
    // Must be recorded before start(): the handler for finished installs drops any type that is
    // not in this set, so an install ending at once would otherwise be missed.
    m_installing.insert(type.id());
    m_installResults.remove(type.id());
    // When one runs already for this kind (started elsewhere), its end reaches us all the same.
    AgentInstallCommand::shared().start(type, *definition->install, program);
    relayout();
}

// Opens a service's link as a browser session tied to that service and link, with the service's
// name as the title.
void LayoutEmptyStateView::openLink(const ProjectLink &link, const Service &service)
{
    // Begins with the chooser's workspace, which the workspace that holds the service then
    // replaces. A link picked from another workspace's section therefore makes its session there.
    // If neither is known, nothing opens.
    std::optional<QUuid> wid = workspaceId();
    for (const Workspace &w : workspaceStoreOf(m_state).workspaces()) {
        for (const Service &s : w.projects) {
            if (s.id == service.id)
                wid = w.id;
        }
    }
    if (!wid)
        return;
    const BrowserSession session = browserPaneStoreOf(m_state).createBrowserSession(
        link.url, service.name, std::make_pair(service.id, std::optional<QUuid>(link.id)), *wid);
    placeContent(BrowserTabsState{{session.id}, session.id}, service.name);
}

// Text that gives no URL leaves the chooser as it is, with the text still in the field for
// correction.
void LayoutEmptyStateView::openAddress(const QString &address)
{
    if (!workspaceId())
        return;
    const std::optional<QUrl> url = urlFromAddressText(address);
    if (!url)
        return;
    // An address that belongs to a known service link is tied to that service, just as if its row
    // had been clicked. The search stops at the first match, and the own workspace is asked first.
    std::optional<std::pair<Service, ProjectLink>> match;
    for (const Workspace &w : orderedWorkspaces()) {
        if ((match = browserPaneStoreOf(m_state).projectLinkForURL(*url, w.id)))
            break;
    }
    QString name = QStringLiteral("Browser · ");
    std::optional<std::pair<QUuid, std::optional<QUuid>>> link;
    if (match) {
        name += match->first.name;
        link = std::make_pair(match->first.id, std::optional<QUuid>(match->second.id));
    } else {
        name += url->host().isEmpty() ? url->toString() : url->host();
    }
    const std::optional<QUuid> wid = workspaceId();
    if (!wid)
        return;
    // Unlike openLink(), the session is made in the chooser's own workspace, even when the
    // matching service lives in another one.
    const BrowserSession session =
        browserPaneStoreOf(m_state).createBrowserSession(url->toString(), QString(), link, *wid);
    placeContent(BrowserTabsState{{session.id}, session.id}, name);
}

// The common end of the actions that open something. With a layout and a panel it fills that pane;
// otherwise it adds a one-pane view to the workspace and selects it. The placed signal is sent
// once the content has a home, and not when a step on the way failed.
void LayoutEmptyStateView::placeContent(const PanelContent &content, const QString &name)
{
    if (m_layoutId && m_panelId) {
        const QUuid layoutId = *m_layoutId;
        // Inside a view the change goes through the view's own pane actions; without that
        // environment it is made directly on the state.
        if (m_environment)
            m_environment->paneActions().updatePanelContent(layoutId, *m_panelId, content);
        else
            viewops::setPanelContent(m_state, layoutId, *m_panelId, content);
        // The layout is read again after the content was set, because persisting a copy taken
        // earlier would write the old pane content back.
        if (std::optional<Layout> layout = layoutStoreOf(m_state).layoutWithId(layoutId)) {
            // Renames only a view that still has its default name and a single pane, so a name the
            // user chose, or a view with several panes, is left alone.
            if (layout->name == QStringLiteral("New View") && layout->root.panelCount() == 1) {
                layout->name = name;
                layoutStoreOf(m_state).persistLayout(*layout);
            }
        }
        emit placed();
        return;
    }
    // No pane to fill. If the chooser came with a layout but no panel, that layout supplies just
    // the workspace, and a layout that has gone means nothing is placed.
    std::optional<QUuid> wid = m_directWorkspaceId;
    if (!wid && m_layoutId) {
        const std::optional<Layout> layout = layoutStoreOf(m_state).layoutWithId(*m_layoutId);
        if (!layout)
            return;
        wid = layout->workspaceId;
    }
    if (!wid)
        return;
    // A new view starts with a single browser tab, the active one, whatever other tabs the content
    // lists.
    PanelContent placedContent = content;
    if (const BrowserTabsState *browser = content.asBrowser())
        placedContent = BrowserTabsState{{browser->activeTabId}, browser->activeTabId};
    Layout layout = Layout::makeNew(*wid);
    layout.name = name;
    layout.root = LayoutNode::panel(QUuid::createUuid(), placedContent);
    layout.order = 0;
    // If the layout is refused, the selection stays where it was and no signal is sent, so the
    // chooser remains usable.
    if (!layoutStoreOf(m_state).addLayout(layout))
        return;
    selectionStoreOf(m_state).setSelectedLayoutId(layout.id);
    emit placed();
}

// ---- Drawing and input -------------------------------------------------------------------------------

double LayoutEmptyStateView::contentTop() const
{
    // Adds up the header above the rows; paintHeader() walks the same heights, so change both
    // together. First step: 40 + 20 + 14 = 74, or 94 with the subtitle. Later steps add the back
    // button: 40 + 38 + 20 + 14 = 112. The browser step adds its field as well: 112 + 46 = 158.
    double y = 40;
    if (m_step.kind != Step::Kind::kind)
        y += kBackHeight + 10;
    y += 20; // the prompt
    if (showsPaneSubtitle())
        y += 4 + 16;
    y += 14;
    if (m_step.kind == Step::Kind::browser)
        y += kAddressHeight + 14;
    return y;
}

// Rebuilds the rows and all rectangles from the current step, width and stores. Entries in
// m_placed with index -1 are dividers, headings and cards, which hit testing does not take for
// rows; the others point into m_choices.
void LayoutEmptyStateView::relayout()
{
    m_choices = choices();
    const double available = std::max(0, width());
    // The column is centred with at least 24 pixels at each side. A 600-pixel pane gives a
    // 440-wide column at x 80; a 300-pixel pane gives 252 at x 24. The inner limit stops the width
    // from going negative in a very narrow pane.
    m_width = std::min<double>(columnMaxWidth(), std::max(0.0, available - 48));
    m_left = std::max(24.0, (available - m_width) / 2);
    m_placed.clear();
    double y = contentTop();
    // A single row with a group switches the whole step to the card layout, so a list may mix
    // plain and grouped rows. The service step falls back to the plain list when no workspace has
    // a folder or a service.
    const bool grouped =
        std::any_of(m_choices.begin(), m_choices.end(), [](const EmptyPanelChoice &c) { return c.group.has_value(); });
    if (!grouped) {
        for (int i = 0; i < m_choices.size(); ++i) {
            const EmptyPanelChoice &c = m_choices.at(i);
            // Marks the change from ordinary to secondary rows, which separates the installs from
            // the rest. The first row never gets a divider above it.
            if (i > 0 && c.isSecondary && !m_choices.at(i - 1).isSecondary) {
                m_placed.append({QRectF(m_left, y, m_width, kDividerHeight), -1, {}, {}, true});
                y += kDividerHeight;
            }
            // A heading appears where the section differs from the row before, so rows of one
            // section must be neighbours. Rows without a section get none.
            if (c.section && (i == 0 || m_choices.at(i - 1).section != c.section)) {
                m_placed.append({QRectF(m_left, y, m_width, kHeadingHeight), -1, *c.section, {}, false});
                y += kHeadingHeight;
            }
            m_placed.append({QRectF(m_left, y, m_width, kRowHeight), i, {}, {}, false});
            y += kRowHeight;
        }
    } else {
        // Plain rows first, then the cards of each section in a grid of columns at least 240 wide.
        for (int i = 0; i < m_choices.size(); ++i) {
            if (m_choices.at(i).group)
                continue;
            m_placed.append({QRectF(m_left, y, m_width, kRowHeight), i, {}, {}, false});
            y += kRowHeight;
        }
        struct Card {
            EmptyPanelChoice::Group group;
            QList<int> rows;
        };
        struct Section {
            std::optional<QString> title;
            QList<Card> cards;
        };
        QList<Section> sections;
        for (int i = 0; i < m_choices.size(); ++i) {
            const EmptyPanelChoice &c = m_choices.at(i);
            if (!c.group)
                continue;
            // Sections and cards are gathered by comparing with the last one only. If the rows of
            // a section or group were not adjacent, it would appear twice.
            if (sections.isEmpty() || sections.last().title != c.section)
                sections.append({c.section, {}});
            QList<Card> &cards = sections.last().cards;
            if (cards.isEmpty() || cards.last().group.id != c.group->id)
                cards.append({*c.group, {}});
            cards.last().rows.append(i);
        }
        // Each column takes 240 pixels plus a 12-pixel gap, with one gap added back as the last
        // column has none. For 1040 pixels, 1052 / 252 = 4.17 gives 4 columns of (1040 - 36) / 4 =
        // 251 each; 440 pixels give 1. The lower limit of 1 also prevents a division by zero.
        const int columns = std::max(1, int((m_width + 12) / (240 + 12)));
        const double cardWidth = (m_width - 12 * (columns - 1)) / columns;
        for (const Section &section : sections) {
            if (section.title) {
                m_placed.append({QRectF(m_left, y, m_width, kHeadingHeight), -1, *section.title, {}, false});
                y += kHeadingHeight;
            }
            y += 10;
            for (int start = 0; start < section.cards.size(); start += columns) {
                // Cards next to each other can differ in height, so the next line of cards starts
                // below the tallest one and not below the last.
                double rowBottom = y;
                for (int c = 0; c < columns && start + c < section.cards.size(); ++c) {
                    const Card &card = section.cards.at(start + c);
                    const double x = m_left + c * (cardWidth + 12);
                    // For three rows: 2 * 4 + 32 + 3 * 30 = 130. The rows start 36 below the
                    // card's top and end at 126, which leaves the same inset of 4 at the bottom.
                    const double h = 2 * kCardInset + kCardHeader + card.rows.size() * kRowHeight;
                    // The card is added before its rows, so it is painted first and the row
                    // highlights lie over it.
                    m_placed.append({QRectF(x, y, cardWidth, h), -1, {}, card.group, false});
                    double ry = y + kCardInset + kCardHeader;
                    for (int index : card.rows) {
                        m_placed.append(
                            {QRectF(x + kCardInset, ry, cardWidth - 2 * kCardInset, kRowHeight), index, {}, {}, false});
                        ry += kRowHeight;
                    }
                    rowBottom = std::max(rowBottom, y + h);
                }
                y = rowBottom + 12;
            }
        }
    }
    m_height = y + 40;
    if (m_step.kind == Step::Kind::browser) {
        const QRectF row = addressRowRect();
        // The left inset of 36 is the row icon's offset, width and gap, so typed text lines up
        // with the row titles. One pixel above and below leaves the painted border uncovered.
        m_address->setGeometry(row.adjusted(12 + 14 + 10, 1, -12, -1).toRect());
        m_address->show();
    } else {
        m_address->hide();
    }
    // The size hints depend on m_height, so the surrounding scroll area must be told to ask for
    // them again.
    updateGeometry();
    update();
}

// Works back from the top of the rows and so adds up correctly only in the browser step, where
// contentTop() includes the field: 158 - 32 - 14 = 112.
QRectF LayoutEmptyStateView::addressRowRect() const
{
    return QRectF(m_left, contentTop() - kAddressHeight - 14, m_width, kAddressHeight);
}

// Pass an index into the rows, not -1, which would match the first heading, divider or card. An
// index with no row gives an empty rectangle.
QRectF LayoutEmptyStateView::rowRect(int index) const
{
    for (const Placed &p : m_placed) {
        if (p.index == index)
            return p.rect;
    }
    return {};
}

// Gives the button's place whether or not it is showing just now. A group without an add action,
// or one not laid out, gives none.
std::optional<QRectF> LayoutEmptyStateView::addButtonRect(const QString &groupId) const
{
    for (const Placed &p : m_placed)
        if (p.card && p.card->id == groupId && p.card->onAdd)
            return cardAddRect(p.rect);
    return std::nullopt;
}

// On the first step the rectangle is empty and contains no point, so hover and clicks need no
// check of their own. The width is the sum of the parts paintHeader() draws: margin, 11-pixel
// arrow, gap, text and margin.
QRectF LayoutEmptyStateView::backButtonRect() const
{
    if (m_step.kind == Step::Kind::kind)
        return {};
    const double width = 10 + 11 + 6 + QFontMetricsF(systemFont(12)).horizontalAdvance(QStringLiteral("Back")) + 12;
    return QRectF(m_left, 40, width, kBackHeight);
}

QSize LayoutEmptyStateView::sizeHint() const
{
    return QSize(columnMaxWidth() + 48, int(m_height));
}

QSize LayoutEmptyStateView::minimumSizeHint() const
{
    // As tall as its rows: a pane shorter than that scrolls the chooser instead of cutting it.
    return QSize(0, int(m_height));
}

void LayoutEmptyStateView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs at the first show only. A chooser that is hidden and shown again, as when tabs change,
    // keeps its step and does not take the focus anew.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // A pane the program opened for a new browser tab starts on the address entry; the request
    // is used once, so a later chooser in the same pane starts on the kinds.
    BrowserPaneStore &browsers = browserPaneStoreOf(m_state);
    // The request must name this very panel. The step is set by hand and not with openStep(),
    // because whether to take the focus is decided separately below.
    if (m_panelId && browsers.panelOpeningBrowser() == m_panelId) {
        browsers.setPanelOpeningBrowser(std::nullopt);
        m_step = Step{Step::Kind::browser, {}};
        clearStepState();
        relayout();
    }
    // A lone pane, a pane a split has just made, or a workspace without views takes the keys at
    // once; one of several waits for a click.
    if (shouldTakeFocus() && (!m_environment || m_environment->isLayoutActive()))
        focusCurrentStep();
}

// Gives the keys to whichever widget handles them in this step: the address field in the browser
// step, the chooser itself in the others.
void LayoutEmptyStateView::focusCurrentStep()
{
    if (m_step.kind == Step::Kind::browser)
        m_address->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// Moving the pointer into the pane is enough to make it the active one, but not while its layout
// is in the background.
void LayoutEmptyStateView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!m_environment || m_environment->isLayoutActive())
        activatePane();
}

void LayoutEmptyStateView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    activatePane();
}

// The column width and the number of card columns depend on the widget's width, so each resize
// places everything again.
void LayoutEmptyStateView::resizeEvent(QResizeEvent *)
{
    relayout();
}

void LayoutEmptyStateView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), m_theme.pane());
    paintHeader(p);
    if (m_step.kind == Step::Kind::browser) {
        paintAddressField(p);
    }
    const std::optional<int> highlighted = highlightedIndex();
    // Only the exposed part is painted, which keeps scrolling and hover updates cheap in long
    // lists.
    const QRectF exposed = event->rect();
    for (const Placed &placed : m_placed) {
        const QRectF r = placed.rect;
        // Only what the paint asks for: a step can hold hundreds of rows below the fold.
        if (!r.intersects(exposed))
            continue;
        // Centres a one-pixel line in the 13-pixel strip, with 6 above and 6 below.
        if (placed.divider) {
            p.fillRect(QRectF(r.left() + 12, r.top() + 6, r.width() - 24, 1), m_theme.hairline());
        } else if (!placed.heading.isEmpty()) {
            QFont font = systemFont(10, QFont::Normal, true);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.84);
            p.setFont(font);
            p.setPen(m_theme.textMuted());
            p.drawText(r.adjusted(12, 10, -12, -4), Qt::AlignBottom | Qt::AlignLeft, placed.heading.toUpper());
        } else if (placed.card) {
            paintCard(p, r, *placed.card);
        } else if (placed.index >= 0 && placed.index < m_choices.size()) {
            // The highlight is an optional, and an unset one equals no index, so nothing is lit
            // when neither keys nor pointer have picked a row.
            paintChoice(p, r, m_choices.at(placed.index), highlighted == placed.index);
        }
    }
}

// The back control (past the first step), the step's question and the first step's subtitle.
void LayoutEmptyStateView::paintHeader(QPainter &p)
{
    // Walks down the same heights as contentTop(), back button, prompt and subtitle, so the text
    // ends above the first row.
    double y = 40;
    if (m_step.kind != Step::Kind::kind) {
        const QRectF back = backButtonRect();
        QPainterPath path;
        path.addRoundedRect(back, 6, 6);
        p.fillPath(path, m_backHovered ? m_theme.hover() : m_theme.control());
        const QColor ink = m_backHovered ? m_theme.textStrong() : m_theme.textSecondary();
        SymbolIcon::paint(p, QRectF(back.left() + 10, back.center().y() - 5.5, 11, 11), QStringLiteral("chevron.left"),
                          ink);
        p.setPen(ink);
        p.setFont(systemFont(12));
        p.drawText(back.adjusted(10 + 11 + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Back"));
        y += kBackHeight + 10;
    }
    p.setPen(m_theme.textStrong());
    p.setFont(systemFont(15, QFont::DemiBold));
    p.drawText(QRectF(m_left + 12, y, m_width - 12, 20), Qt::AlignVCenter | Qt::AlignLeft, prompt());
    y += 20;
    if (showsPaneSubtitle()) {
        p.setPen(m_theme.textSecondary());
        p.setFont(systemFont(12));
        p.drawText(QRectF(m_left + 12, y + 4, m_width - 12, 16), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Pick what this new pane shows."));
    }
}

// The browser step's address field: its box, a focus border in the accent, the search symbol.
void LayoutEmptyStateView::paintAddressField(QPainter &p)
{
    const QRectF row = addressRowRect();
    QPainterPath path;
    // Moving the outline in by half a pixel puts the one-pixel pen on whole pixels, which keeps
    // the line sharp; cards and the key cap do the same.
    path.addRoundedRect(row.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(path, m_theme.control());
    QColor border = m_theme.popoverBorder();
    // The focus is read at paint time, so the chooser must repaint when the field gains or loses
    // it. eventFilter() sees to that.
    if (m_address->hasFocus()) {
        border = m_theme.accent();
        border.setAlphaF(0.6f * border.alphaF());
    }
    p.setPen(QPen(border, 1));
    p.drawPath(path);
    SymbolIcon::paint(p, QRectF(row.left() + 12, row.center().y() - 6, 12, 12), QStringLiteral("magnifyingglass"),
                      m_theme.textTertiary());
}

// A project's card: its outline, title and folder, and the add button while the pointer is in it.
void LayoutEmptyStateView::paintCard(QPainter &p, const QRectF &r, const EmptyPanelChoice::Group &card)
{
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setPen(QPen(m_theme.hairline(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // Room for the button is kept even while it is hidden, so the title and folder do not shift
    // when the pointer enters the card.
    const double addRoom = card.onAdd ? kAddButtonSide + 4 : 0;
    const QRectF header(r.left() + kCardInset + 12, r.top() + kCardInset, r.width() - 2 * kCardInset - 14 - addRoom,
                        kCardHeader);
    p.setFont(systemFont(12, QFont::DemiBold));
    p.setPen(m_theme.textSecondary());
    const QFontMetricsF titleMetrics(p.font());
    // The title may take at most 60% of the header, so a long name still leaves space for the
    // folder. In a 251-pixel card with a button the header is 251 - 8 - 14 - 28 = 201 wide and the
    // title ends by about 120.
    const QString title = titleMetrics.elidedText(card.title, Qt::ElideRight, header.width() * 0.6);
    p.drawText(header, Qt::AlignVCenter | Qt::AlignLeft, title);
    if (!card.detail.isEmpty()) {
        const double x = titleMetrics.horizontalAdvance(title) + 8;
        p.setFont(systemFont(11, QFont::Normal, true));
        p.setPen(m_theme.textMuted());
        // The folder starts 8 pixels after the title as drawn, shortened or not. It is cut at its
        // left end, because the last part of a path tells folders apart.
        const QRectF detail = header.adjusted(x, 0, 0, 0);
        p.drawText(detail, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(p.font()).elidedText(card.detail, Qt::ElideLeft, detail.width()));
    }
    // The add button keeps its place but shows only while the pointer is in the card.
    if (card.onAdd && m_hoveredCard == card.id) {
        const QRectF add = cardAddRect(r);
        SymbolIcon::paint(p, add.adjusted(6.5, 6.5, -6.5, -6.5), QStringLiteral("plus"), m_theme.textSecondary());
    }
}

// One row: the highlight, its icon, the trailing chevron or Return key cap, title and subtitle.
void LayoutEmptyStateView::paintChoice(QPainter &p, const QRectF &r, const EmptyPanelChoice &choice, bool lit)
{
    // A disabled row gets no highlight even when the keys rest on it.
    if (lit && choice.isEnabled) {
        QPainterPath path;
        path.addRoundedRect(r, 5, 5);
        p.fillPath(path, m_theme.selection());
        // The clip gives the narrow accent strip the rounded corners of the highlight. It is
        // undone at once, since it would cut off the icon and text of nothing else but this row's
        // corners.
        p.save();
        p.setClipPath(path);
        p.fillRect(QRectF(r.left(), r.top(), 2, r.height()), m_theme.accent());
        p.restore();
    }
    const QRectF iconBox(r.left() + 12, r.center().y() - 7, 14, 14);
    // Dims just the icon of a disabled row; the opacity is set back after the switch, and the
    // title shows the disabled state through its colour.
    p.setOpacity(choice.isEnabled ? 1.0 : 0.5);
    switch (choice.icon.kind) {
    case EmptyPanelChoice::Icon::Kind::agent: {
        const AgentTypeInfo::AgentIcon icon =
            AgentTypeInfo::icon(choice.icon.agent, HarnessIconStore::shared(), &SymbolIcon::isKnown, *m_registry);
        // An agent's icon may be an image or a named symbol. If the image is missing or the symbol
        // is not one that can be drawn, the terminal symbol stands in, so the row is not left
        // without an icon.
        const bool known = icon.kind == AgentTypeInfo::AgentIcon::Kind::symbol && SymbolIcon::isKnown(icon.name);
        if (icon.kind == AgentTypeInfo::AgentIcon::Kind::image && !icon.image.isNull())
            paintImageOrSymbol(p, iconBox, icon.image, icon.isTemplate, QString(), m_theme.textSecondary());
        else
            SymbolIcon::paint(p, iconBox, known ? icon.name : QStringLiteral("terminal"), m_theme.textSecondary());
        break;
    }
    case EmptyPanelChoice::Icon::Kind::symbol:
        SymbolIcon::paint(p, iconBox.adjusted(1.5, 1.5, -1.5, -1.5), choice.icon.symbol, m_theme.textTertiary());
        break;
    case EmptyPanelChoice::Icon::Kind::dot:
        p.setPen(Qt::NoPen);
        p.setBrush(choice.icon.color);
        p.drawEllipse(QRectF(iconBox.center().x() - 3.5, iconBox.center().y() - 3.5, 7, 7));
        p.setBrush(Qt::NoBrush);
        break;
    }
    p.setOpacity(1.0);
    double x = iconBox.right() + 10;
    double trailing = r.right() - 12;
    // The trailing mark says what choosing the row does: a chevron leads to a further step, a
    // Return cap on the lit row acts at once. Each one moves the trailing edge left, so the title
    // and subtitle stop short of it.
    if (choice.opensStep) {
        SymbolIcon::paint(p, QRectF(trailing - 10, r.center().y() - 5, 10, 10), QStringLiteral("chevron.right"),
                          m_theme.textMuted());
        trailing -= 10 + 8;
    } else if (lit) {
        QFont key = systemFont(10, QFont::Normal, true);
        p.setFont(key);
        const double w = QFontMetricsF(key).horizontalAdvance(QStringLiteral("↵")) + 10;
        const QRectF cap(trailing - w, r.center().y() - 8, w, 16);
        QPainterPath path;
        path.addRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(QPen(m_theme.popoverBorder(), 1));
        p.drawPath(path);
        p.setPen(m_theme.textSecondary());
        p.drawText(cap, Qt::AlignCenter, QStringLiteral("↵"));
        trailing -= w + 8;
    }
    QColor titleColor = m_theme.text();
    // The order of these tests matters: disabled outranks secondary, and secondary outranks lit,
    // so an install row keeps its quieter colour even when highlighted.
    if (!choice.isEnabled)
        titleColor = m_theme.textMuted();
    else if (choice.isSecondary)
        titleColor = m_theme.textSecondary();
    else if (lit)
        titleColor = m_theme.textStrong();
    const QFont titleFont = systemFont(13);
    p.setFont(titleFont);
    p.setPen(titleColor);
    const QFontMetricsF tm(titleFont);
    // The available width can fall below zero in a very narrow pane, hence the limit. The subtitle
    // then begins after the title as shortened, and is left out if no room remains.
    const QString title = tm.elidedText(choice.title, Qt::ElideRight, std::max(0.0, trailing - x));
    p.drawText(QRectF(x, r.top(), trailing - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    x += tm.horizontalAdvance(title) + 10;
    if (!choice.subtitle.isEmpty() && x < trailing) {
        // Paths and install commands are set in the monospaced face. A path is recognised by its
        // first character, so "~/web" and "/srv/web" match while "3 in this workspace" does not.
        const bool mono = choice.isSecondary || choice.subtitle.startsWith(QLatin1Char('~')) ||
            choice.subtitle.startsWith(QLatin1Char('/'));
        const QFont font = systemFont(12, QFont::Normal, mono);
        p.setFont(font);
        p.setPen(m_theme.textTertiary());
        p.drawText(QRectF(x, r.top(), trailing - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(font).elidedText(choice.subtitle,
                                                  // A message keeps its start; a path its end.
                                                  choice.toolTip.isEmpty() ? Qt::ElideLeft : Qt::ElideRight,
                                                  trailing - x));
    }
}

// Handles the keys while the chooser itself has the focus; in the address field eventFilter() does
// the similar work.
void LayoutEmptyStateView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        moveSelection(-1);
        return;
    case Qt::Key_Down:
        moveSelection(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activateSelection();
        return;
    case Qt::Key_Escape:
        // Nothing to go back to on the first step, so the event is left unaccepted and a parent
        // can use Escape for itself.
        if (m_step.kind == Step::Kind::kind) {
            event->ignore();
            return;
        }
        goBack();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Finds what is under the pointer in one pass over m_placed and repaints only when something
// changed. A row inside a card sets both the row and the card, which is why the add button stays
// visible while the pointer is on the card's rows.
void LayoutEmptyStateView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const bool back = backButtonRect().contains(pos);
    if (back != m_backHovered) {
        m_backHovered = back;
        update();
    }
    std::optional<int> under;
    std::optional<QString> card;
    bool overAdd = false;
    QString addTip;
    for (const Placed &p : m_placed) {
        if (p.index >= 0 && p.rect.contains(pos))
            under = p.index;
        if (p.card && p.rect.contains(pos)) {
            card = p.card->id;
            if (p.card->onAdd && cardAddRect(p.rect).contains(pos)) {
                overAdd = true;
                addTip = QStringLiteral("Add a service to ") + p.card->title;
            }
        }
    }
    if (card != m_hoveredCard) {
        m_hoveredCard = card;
        update();
    }
    // Compares with the last hovered row and not with the lit one. After the arrow keys were used,
    // small movements inside the same row leave the keyboard highlight alone; crossing into
    // another row gives it back to the pointer.
    if (under != m_hoveredIndex) {
        if (m_hoveredIndex)
            hoverRow(*m_hoveredIndex, false);
        if (under)
            hoverRow(*under, true);
    }
    // The hand cursor shows only where a click does something, so disabled rows keep the arrow.
    // The index is checked against the rows before it is used.
    const bool pointing = back || overAdd || (under && *under < m_choices.size() && m_choices.at(*under).isEnabled);
    const QString tip = overAdd              ? addTip
        : under && *under < m_choices.size() ? m_choices.at(*under).toolTip
        : back                               ? QStringLiteral("Back (Esc)")
                                             : QString();
    if (tip != toolTip())
        setToolTip(tip);
    setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Tests the back button first, then the add buttons, then the rows, and returns after the first
// hit, because the action may have replaced the lists being walked.
void LayoutEmptyStateView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF pos = event->position();
    if (backButtonRect().contains(pos)) {
        goBack();
        return;
    }
    for (const Placed &p : m_placed) {
        // The add button takes clicks only while it shows, that is while the pointer is in its card.
        if (p.card && p.card->onAdd && m_hoveredCard == p.card->id && cardAddRect(p.rect).contains(pos)) {
            // Copied for the same reason as a row's action: it lives in m_placed, which a relayout
            // during the call would clear.
            const std::function<void()> add = p.card->onAdd;
            add();
            return;
        }
    }
    for (const Placed &p : m_placed) {
        if (p.index >= 0 && p.rect.contains(pos) && p.index < m_choices.size()) {
            // A click on a disabled row ends here too, without an action and without moving the
            // focus.
            const EmptyPanelChoice choice = m_choices.at(p.index);
            if (choice.isEnabled && choice.action)
                choice.action();
            return;
        }
    }
    // A click on empty space gives this pane the keys, which is how one pane among several is
    // picked for keyboard use.
    focusCurrentStep();
}

// No move event follows once the pointer is outside, so the back button, the card and the row must
// be reset here or they would stay lit.
void LayoutEmptyStateView::leaveEvent(QEvent *)
{
    m_backHovered = false;
    m_hoveredCard.reset();
    if (m_hoveredIndex)
        hoverRow(*m_hoveredIndex, false);
    update();
}

bool LayoutEmptyStateView::eventFilter(QObject *watched, QEvent *event)
{
    // Escape in the address field starts over; Up and Down still move through the links.
    if (watched == m_address && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    // When the field has the focus the chooser's own focusInEvent() does not run, so the pane is
    // made active from here.
    if (watched == m_address && event->type() == QEvent::FocusIn)
        activatePane();
    if (watched == m_address && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Goes straight to the first step and consumes the key, so it does not also reach the
        // chooser or a parent.
        if (key == Qt::Key_Escape) {
            openStep(Step{});
            return true;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            moveSelection(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
        // With an empty field and a row picked by the arrows, Return opens that row, and consuming
        // the key keeps returnPressed from firing. With text in the field the key goes on to it,
        // so the typed address wins even if a row is lit.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_address->text().trimmed().isEmpty() && m_usingKeys) {
            activateSelection();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Tab and Shift+Tab do not carry the focus out of the chooser. This covers the address field as
// well, because a child widget passes the request up to its parent.
bool LayoutEmptyStateView::focusNextPrevChild(bool)
{
    return false;
}

} // namespace bramblet
