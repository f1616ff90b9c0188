// The catalogue over hand-made model snapshots: quick commands with their view tags and folder
// prefixes, the selected view's actions, agent targets, links, places to go, worktree entries and
// job entries, with the identifiers and texts a user sees.

#include "palette/CommandPaletteCatalogue.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

using namespace bramblet::palette;
using Kind = CommandPaletteItem::Kind;

// Each call makes a fresh id. The tests build the expected "command:" identifiers from it, so two
// commands with equal texts would still be told apart.
QuickCommand catalogueCommand(const QString &name, const QString &command)
{
    QuickCommand q{};
    q.id = QUuid::createUuid();
    q.name = name;
    q.command = command;
    return q;
}

// The root path decides which folder encloses which: "/srv/web/api" lies inside "/srv/web",
// whatever the two are named.
Project catalogueFolder(const QString &name, const QString &root)
{
    Project p{};
    p.id = QUuid::createUuid();
    p.name = name;
    p.rootPath = root;
    return p;
}

// The working directory is derived from the name alone, so "server" gets "/srv/server" even when
// the fixture puts it in folder api. The folder link and the process state are left for the caller
// to set.
Service catalogueService(const QString &name, const QString &command = QStringLiteral("npm start"))
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.command = command;
    s.workingDirectory = QStringLiteral("/srv/") + name;
    return s;
}

// Every call gives the pane a new id, so the same content passed twice makes two separate panes.
LayoutNode paneOf(PanelContent content)
{
    return LayoutNode::panel(QUuid::createUuid(), std::move(content));
}

// Panes side by side, in the order given.
Layout catalogueView(const QString &name, const QUuid &workspaceId, const QList<PanelContent> &panes)
{
    Layout layout = Layout::makeNew(workspaceId);
    layout.name = name;
    // An empty list leaves the layout as makeNew made it, which the view without panes in the
    // places test relies on.
    if (!panes.isEmpty()) {
        // The tree is built from the right. For A, B, C the root starts as C, becomes split(B, C)
        // and then split(A, split(B, C)), so reading it left to right gives the order passed in.
        // With one pane the loop starts at -1 and does not run.
        LayoutNode root = paneOf(panes.last());
        for (qsizetype i = panes.size() - 2; i >= 0; --i) {
            root = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, paneOf(panes[i]), root);
        }
        layout.root = root;
    }
    return layout;
}

// Returns the first match, which matters for ids that occur twice, such as the service actions of
// a doubled pane. A missing id records a failure but does not stop the test; the caller goes on
// with a default item.
CommandPaletteItem itemWithId(const QList<CommandPaletteItem> &items, const QString &id)
{
    for (const CommandPaletteItem &item : items) {
        if (item.id == id) {
            return item;
        }
    }
    ADD_FAILURE() << "no item " << id.toStdString();
    return {};
}

// Keeps the catalogue's order and its duplicates, so comparing the result with a list checks both.
// Without a group every item is taken.
QStringList catalogueIds(const QList<CommandPaletteItem> &items,
                         std::optional<CommandPaletteGroup> group = std::nullopt)
{
    QStringList ids;
    for (const CommandPaletteItem &item : items) {
        if (!group || item.group() == *group) {
            ids.append(item.id);
        }
    }
    return ids;
}

// A workspace "Shop" with folders web (holding api) and docs, services web and api, and a
// selected view "Main" showing web twice and one agent.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        web = catalogueFolder(QStringLiteral("web"), QStringLiteral("/srv/web"));
        api = catalogueFolder(QStringLiteral("api"), QStringLiteral("/srv/web/api"));
        docs = catalogueFolder(QStringLiteral("docs"), QStringLiteral("/srv/docs"));
        // The quick commands are set before the folders are copied into the workspace below; set
        // later, they would not reach the catalogue.
        web.quickCommands = {catalogueCommand(QStringLiteral("Lint"), QStringLiteral("npm run lint"))};
        api.quickCommands = {catalogueCommand(QStringLiteral("Migrate"), QStringLiteral("rake db:migrate"))};
        webService = catalogueService(QStringLiteral("web"));
        webService.projectId = web.id;
        // Only this service is running, so it is offered Restart and Stop. The other keeps its
        // initial state, which the catalogue shows as stopped.
        webService.state = ProcessState::running;
        webService.quickCommands = {catalogueCommand(QStringLiteral("Build"), QStringLiteral("npm run build"))};
        // The service is named differently from its folder api, so a test can tell from a subtitle
        // whether the folder prefix is there. For web the two names are the same.
        apiService = catalogueService(QStringLiteral("server"));
        apiService.projectId = api.id;
        apiService.quickCommands = {catalogueCommand(QStringLiteral("Seed"), QStringLiteral("rake db:seed"))};
        shop.id = QUuid::createUuid();
        shop.name = QStringLiteral("Shop");
        // The workspace takes copies. A test that wants to change a folder or service afterwards
        // has to edit context.workspaces; the fixture's own members then serve only for their ids
        // and names.
        shop.folders = {web, api, docs};
        shop.projects = {webService, apiService};
        shop.color = QStringLiteral("FF0000");
        other.id = QUuid::createUuid();
        other.name = QStringLiteral("Blog");

        session.id = QUuid::createUuid();
        // The folder lies under the real home directory of whoever runs the test, so the expected
        // short form "~/notes" holds on every machine.
        session.workingDirectory = QDir::homePath() + QStringLiteral("/notes");
        main = catalogueView(QStringLiteral("Main"), shop.id,
                             {PanelContent::project(webService.id), PanelContent::project(webService.id),
                              PanelContent(PanelContent::Agent{session.id, std::nullopt, AgentType::claude()})});
        // The order values set Main before Side, matching their places in the context.
        main.order = 0;
        side = catalogueView(QStringLiteral("Side"), shop.id, {PanelContent::project(apiService.id)});
        side.order = 1;

        // From here on the context holds its own copies of everything built above.
        context.workspaces = {shop, other};
        context.selectedWorkspaceId = shop.id;
        context.selectedLayout = main;
        context.layouts = {main, side};
        // View colours come from this map, keyed by view id, not from the layouts themselves.
        context.layoutColors = {{main.id, QStringLiteral("00FF00")}, {side.id, QStringLiteral("0000FF")}};
        // Services are held here a second time, apart from the copies in the workspaces. The tests
        // edit whichever copy the behaviour under test reads: this map for view actions and agent
        // targets, the workspace for links.
        context.viewModelServices = {{webService.id, webService}, {apiService.id, apiService}};
        context.agentSessions = {{session.id, session}};
        // Only web counts as a folder of the view. The api folder is left out although it lies
        // inside web, which is what puts its own command outside the view.
        context.viewProjects = {web};
        context.agents = {{AgentType::claude(), QStringLiteral("Claude")},
                          {AgentType(QStringLiteral("shell")), QStringLiteral("Terminal")}};
        context.workingDirectory = [](const Service &s) { return s.workingDirectory; };
        // Lists a folder's own links first, with no service, and then those of its services, each
        // paired with its service. That pairing is how the catalogue can tell which service a link
        // belongs to.
        context.linkItems = [](const Project &project, const Workspace &workspace) {
            QList<ProjectLinkItem> links;
            for (const ProjectLink &link : project.links) {
                links.append({link, std::nullopt});
            }
            for (const Service &service : workspace.servicesInProject(project.id)) {
                for (const ProjectLink &link : service.links) {
                    links.append({link, service});
                }
            }
            return links;
        };
    }

    Project web{}, api{}, docs{};
    Service webService, apiService;
    Workspace shop, other;
    AgentSession session;
    // Both views need some value before SetUp replaces them, and makeNew supplies one; the null
    // workspace id does not reach the context.
    Layout main = Layout::makeNew(QUuid());
    Layout side = Layout::makeNew(QUuid());
    CommandPaletteContext context;
};

TEST_F(CatalogueTest, QuickCommandsKnowTheirViewTagsAndFolders)
{
    // The focus is on api while the view shows web, so being in the view and being in the focused
    // folder can be checked apart.
    context.focusedProjectId = api.id;
    const QList<CommandPaletteItem> items = catalogueItems(context);

    // Folder commands: the view's folder and the folders enclosing it are "in this view".
    const CommandPaletteItem lint = itemWithId(items, QStringLiteral("command:") + uuidText(web.quickCommands[0].id));
    EXPECT_TRUE(lint.isInView);
    EXPECT_EQ(lint.group(), CommandPaletteGroup::viewCommands);
    EXPECT_EQ(lint.subtitle, QStringLiteral("web \u00B7 npm run lint"));
    // The focused folder api lies inside web: both are focused.
    EXPECT_TRUE(lint.isInFocusedProject);
    const CommandPaletteItem migrate =
        itemWithId(items, QStringLiteral("command:") + uuidText(api.quickCommands[0].id));
    // Enclosing works upwards only: a view on web takes in the folders around web, not those
    // inside it.
    EXPECT_FALSE(migrate.isInView);
    EXPECT_TRUE(migrate.isInFocusedProject);

    // A service shown in the view: no tags, no folder prefix.
    const CommandPaletteItem build =
        itemWithId(items, QStringLiteral("command:") + uuidText(webService.quickCommands[0].id));
    EXPECT_TRUE(build.isInView);
    EXPECT_TRUE(build.views.isEmpty());
    EXPECT_EQ(build.subtitle, QStringLiteral("web \u00B7 npm run build"));
    // The service belongs to web and the focus is on api. Unlike the folder command Lint, a
    // service's command does not count as focused because its folder encloses the focused one.
    EXPECT_FALSE(build.isInFocusedProject);

    // A service shown in another view: a tag in that view's colour, searched by its name.
    const CommandPaletteItem seed =
        itemWithId(items, QStringLiteral("command:") + uuidText(apiService.quickCommands[0].id));
    EXPECT_FALSE(seed.isInView);
    ASSERT_EQ(seed.views.size(), 1);
    EXPECT_EQ(seed.views[0].name, QStringLiteral("Side"));
    // The tag's colour is the entry "0000FF" of the view colour map, read as red 0, green 0, blue
    // 255.
    EXPECT_EQ(seed.views[0].color, QColor(0, 0, 255));
    // The folder api is not named here although it differs from the service's name, because the
    // view tag already places the command. The last check shows the prefix once the tag is gone.
    EXPECT_EQ(seed.subtitle, QStringLiteral("server \u00B7 rake db:seed"));
    EXPECT_TRUE(seed.isInFocusedProject);

    // Shown nowhere, in a folder named otherwise: the folder leads the subtitle.
    context.layouts = {main};
    // The catalogue is built anew because the earlier list was made while Side was still among the
    // views.
    const CommandPaletteItem alone =
        itemWithId(catalogueItems(context), QStringLiteral("command:") + uuidText(apiService.quickCommands[0].id));
    EXPECT_TRUE(alone.views.isEmpty());
    EXPECT_EQ(alone.subtitle, QStringLiteral("api \u00B7 server \u00B7 rake db:seed"));
}

TEST_F(CatalogueTest, TheSelectedViewOffersItsActionsAndAgents)
{
    const QList<CommandPaletteItem> items = catalogueItems(context);
    const QString viewId = uuidText(main.id);
    // The comparison is exact, so the order counts: first the actions on the whole view, then the
    // new browser tab, then the services pane by pane.
    EXPECT_EQ(catalogueIds(items, CommandPaletteGroup::layout),
              (QStringList{QStringLiteral("layout:start:") + viewId, QStringLiteral("layout:stop:") + viewId,
                           QStringLiteral("layout:restart:") + viewId, QStringLiteral("browser:new-tab"),
                           // web stands twice in the view: its actions come twice, restart first.
                           QStringLiteral("service:restart:") + uuidText(webService.id),
                           QStringLiteral("service:stop:") + uuidText(webService.id),
                           QStringLiteral("service:restart:") + uuidText(webService.id),
                           QStringLiteral("service:stop:") + uuidText(webService.id)}));
    // All three panes count, the doubled service twice and the agent once.
    EXPECT_EQ(itemWithId(items, QStringLiteral("layout:start:") + viewId).subtitle, QStringLiteral("3 panes in Main"));
    // Main holds no browser pane, so a new tab needs a pane of its own. The view Solo below has
    // one and is named instead.
    EXPECT_EQ(itemWithId(items, QStringLiteral("browser:new-tab")).subtitle, QStringLiteral("in a new pane"));
    EXPECT_EQ(itemWithId(items, QStringLiteral("service:stop:") + uuidText(webService.id)).title,
              QStringLiteral("Stop web"));

    // The agents, "shell" last, target the view's first service.
    const QList<CommandPaletteItem> agents = [&] {
        QList<CommandPaletteItem> found;
        for (const CommandPaletteItem &item : items) {
            if (item.kind == Kind::newAgent) {
                found.append(item);
            }
        }
        return found;
    }();
    ASSERT_EQ(agents.size(), 2);
    EXPECT_EQ(agents[0].id, QStringLiteral("agent:claude"));
    EXPECT_EQ(agents[0].title, QStringLiteral("New Claude"));
    EXPECT_EQ(agents[1].id, QStringLiteral("agent:shell"));
    EXPECT_EQ(agents[0].subtitle, QStringLiteral("in web"));
    EXPECT_EQ(agents[0].target->serviceId, webService.id);

    // One pane and a browser: "1 pane", and the browser item names the view.
    Layout single = catalogueView(
        QStringLiteral("Solo"), shop.id,
        {PanelContent::project(apiService.id), PanelContent(BrowserTabsState{{QUuid::createUuid()}, {}})});
    // Only the selected view is replaced; Solo is not added to context.layouts, and its actions
    // are offered all the same.
    context.selectedLayout = single;
    const QList<CommandPaletteItem> soloItems = catalogueItems(context);
    EXPECT_EQ(itemWithId(soloItems, QStringLiteral("layout:stop:") + uuidText(single.id)).subtitle,
              QStringLiteral("1 pane in Solo"));
    EXPECT_EQ(itemWithId(soloItems, QStringLiteral("browser:new-tab")).subtitle, QStringLiteral("in Solo"));
    // A stopped service offers Start only; a service without a command offers nothing.
    EXPECT_EQ(itemWithId(soloItems, QStringLiteral("service:start:") + uuidText(apiService.id)).subtitle,
              QStringLiteral("Stopped"));
    // The command is cleared in the service map only. The workspace's copy still has "npm start",
    // so the Start item can disappear only if the catalogue goes by the map.
    context.viewModelServices[apiService.id].command.clear();
    EXPECT_FALSE(
        catalogueIds(catalogueItems(context)).contains(QStringLiteral("service:start:") + uuidText(apiService.id)));
}

TEST_F(CatalogueTest, AgentTargetsFollowTheFocusedPane)
{
    // A focused service of the view.
    context.activeProjectId = webService.id;
    // The activeProjectId field holds a service's id here, unlike focusedProjectId, which the
    // other tests set to a folder's id.
    auto target = agentTargetForView(context, main);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name, QStringLiteral("web"));

    // A focused service of another view is ignored; the focused agent session decides, named by
    // its folder with the home folder shortened, running in its moved folder.
    context.activeProjectId = apiService.id;
    context.activeAgentSessionId = session.id;
    context.agentSessions[session.id].movedDirectory = QStringLiteral("/tmp/moved");
    target = agentTargetForView(context, main);
    ASSERT_TRUE(target);
    EXPECT_FALSE(target->serviceId.has_value());
    // The name and the directory come from different fields: the name from the session's original
    // folder, the directory from the one it moved to.
    EXPECT_EQ(target->name, QStringLiteral("~/notes"));
    EXPECT_EQ(target->directory, QStringLiteral("/tmp/moved"));

    // A session the store no longer holds: the first service.
    context.agentSessions.clear();
    // Both focus ids are still set, but one names a service outside this view and the other a
    // session that is gone, so neither decides.
    EXPECT_EQ(agentTargetForView(context, main)->serviceId, webService.id);

    // Only stale panes: the workspace's first folder; without folders, no target.
    context.viewModelServices.clear();
    // The panes still carry their service ids, but the ids no longer lead to anything in the map.
    // The folder is taken from the workspace, where web comes first of three.
    target = agentTargetForView(context, main);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->directory, QStringLiteral("/srv/web"));
    EXPECT_FALSE(target->serviceId.has_value());
    context.workspaces[0].folders.clear();
    EXPECT_FALSE(agentTargetForView(context, main).has_value());
}

TEST_F(CatalogueTest, LinksCarryTheServiceTheyOpenBeside)
{
    ProjectLink own{};
    own.id = QUuid::createUuid();
    own.label = QStringLiteral("Docs");
    // The address has a port, a path and a query, so the subtitle check shows that only host and
    // port are kept.
    own.url = QStringLiteral("https://example.test:8443/guide?x=1");
    ProjectLink local{};
    local.id = QUuid::createUuid();
    local.label = QStringLiteral("App");
    local.url = QStringLiteral("http://localhost:3000/app");
    // The links go into the context's copies, since linkItems reads the folder and workspace it is
    // handed. Index 0 is the folder web, and index 1 among the services is "server".
    context.workspaces[0].folders[0].links = {own};
    context.workspaces[0].projects[1].links = {local};
    context.focusedProjectId = web.id;
    const QList<CommandPaletteItem> items = catalogueItems(context);
    const CommandPaletteItem docsLink = itemWithId(items, QStringLiteral("link:") + uuidText(own.id));
    EXPECT_EQ(docsLink.subtitle, QStringLiteral("example.test:8443 \u00B7 web"));
    EXPECT_EQ(docsLink.linkServiceId, webService.id); // the folder's first service in the view
    EXPECT_TRUE(docsLink.isInFocusedProject);
    const CommandPaletteItem appLink = itemWithId(items, QStringLiteral("link:") + uuidText(local.id));
    // A link of a service keeps that service even though the selected view does not show it. Only
    // a folder's link has to look for one in the view.
    EXPECT_EQ(appLink.linkServiceId, apiService.id);
    // A service's link is labelled with the service's name, where the folder's link above carries
    // the folder's name.
    EXPECT_EQ(appLink.subtitle, QStringLiteral("localhost:3000 \u00B7 server"));
    EXPECT_FALSE(appLink.isInFocusedProject); // the ancestry is not consulted for links
}

TEST(PaletteCatalogue, CompactAddresses)
{
    // The port is kept only when the address names one, as the next line shows by leaving it out.
    // A text without a host comes back whole, path included.
    EXPECT_EQ(compactAddress(QStringLiteral("http://localhost:3000/path")), QStringLiteral("localhost:3000"));
    EXPECT_EQ(compactAddress(QStringLiteral("https://localhost/path")), QStringLiteral("localhost"));
    EXPECT_EQ(compactAddress(QStringLiteral("docs/index.html")), QStringLiteral("docs/index.html"));
    EXPECT_EQ(compactAddress(QStringLiteral("not a url at all")), QStringLiteral("not a url at all"));
}

TEST_F(CatalogueTest, PlacesToGoLeaveOutWhereTheUserIs)
{
    // This view belongs to the focus workspace, which is not among context.workspaces and gets an
    // entry of its own.
    Layout focusOnly = catalogueView(QStringLiteral("Pinned"), focusWorkspaceId(), {});
    // The view stands in both lists, as a focus view and among all views, yet only one entry for
    // going to it is expected.
    context.focusLayouts = {focusOnly};
    context.layouts = {main, side, focusOnly};
    const QList<CommandPaletteItem> items = catalogueItems(context);
    // Shop and Main are missing because they are selected. The rest comes as the focus workspace,
    // the other workspaces, then the views.
    EXPECT_EQ(catalogueIds(items, CommandPaletteGroup::goTo),
              (QStringList{QStringLiteral("workspace:focus"), QStringLiteral("workspace:") + uuidText(other.id),
                           QStringLiteral("goto-layout:") + uuidText(side.id),
                           QStringLiteral("goto-layout:") + uuidText(focusOnly.id)}));
    // The word stays plural for one view, unlike the pane count of a view, which reads "1 pane".
    EXPECT_EQ(itemWithId(items, QStringLiteral("workspace:focus")).subtitle, QStringLiteral("1 views"));
    EXPECT_EQ(itemWithId(items, QStringLiteral("workspace:") + uuidText(other.id)).subtitle, QStringLiteral("0 views"));
    // The workspace's name leads the title, so views with the same name in different workspaces
    // can be told apart; a focus view gets "Focus" in its place.
    EXPECT_EQ(itemWithId(items, QStringLiteral("goto-layout:") + uuidText(side.id)).title,
              QStringLiteral("Shop \u00B7 Side"));
    EXPECT_EQ(itemWithId(items, QStringLiteral("goto-layout:") + uuidText(focusOnly.id)).title,
              QStringLiteral("Focus \u00B7 Pinned"));

    // Nothing selected: no commands, links or worktrees; every workspace and view to go to.
    context.selectedWorkspaceId.reset();
    context.selectedLayout.reset();
    const QList<CommandPaletteItem> none = catalogueItems(context);
    EXPECT_TRUE(catalogueIds(none, CommandPaletteGroup::quickCommands).isEmpty());
    EXPECT_TRUE(catalogueIds(none, CommandPaletteGroup::layout).isEmpty());
    // One entry for the focus workspace, two for Shop and Blog, and three for the views Main, Side
    // and Pinned.
    EXPECT_EQ(catalogueIds(none, CommandPaletteGroup::goTo).size(), 1 + 2 + 3);
}

// Answers come from plain fields, so a test can change them between two calls and see the entries
// follow.
struct FakePaletteWorktrees : PaletteWorktrees {
    bool enabled = true;
    QSet<QString> checkouts;
    QList<GitWorktree> others;
    QSet<QString> removing;
    QSet<QString> existingSubfolders;
    bool isEnabled() const override { return enabled; }
    bool isKnownCheckout(const QString &folder) const override { return checkouts.contains(folder); }
    // The project is ignored: every folder is given the same worktrees, which makes web and api
    // look like parts of one repository.
    QList<GitWorktree> worktreesOfProject(const Project &) const override { return others; }
    bool isBeingRemoved(const QString &path) const override { return removing.contains(path); }
    // Carries a folder over into a worktree by appending what follows "/srv/web" in its path. For
    // api and "/wt/feature" that is "/wt/feature/api"; for web nothing follows, so the worktree
    // itself results. A subfolder the test has not listed as existing falls back to the worktree's
    // root. This works only for folders at or below "/srv/web".
    QString folderInWorktree(const GitWorktree &worktree, const Project &project) const override
    {
        const QString carried = worktree.path + project.rootPath.mid(QStringLiteral("/srv/web").size());
        return existingSubfolders.contains(carried) ? carried : worktree.path;
    }
    // Only web has services to run, which is why api gets no run entries.
    bool hasServicesForWorktree(const GitWorktree &, const Project &project) const override
    {
        return project.name == u"web";
    }
};

TEST_F(CatalogueTest, WorktreeEntriesComeOncePerWorktreeAndPerFolder)
{
    FakePaletteWorktrees git;
    // The folder docs is left out, so it is no checkout and yields no entry at all, not even a
    // review.
    git.checkouts = {QStringLiteral("/srv/web"), QStringLiteral("/srv/web/api")};
    GitWorktree feature{};
    feature.path = QStringLiteral("/wt/feature");
    feature.head = QStringLiteral("0123456789abcdef");
    feature.branch = QStringLiteral("feature");
    // No branch is set, so the titles have to use the first seven characters of the head,
    // "abcdef0".
    GitWorktree detached{};
    detached.path = QStringLiteral("/wt/detached");
    detached.head = QStringLiteral("abcdef0123456789");
    git.others = {feature, detached};
    // A worktree already being removed is not offered for removal again, but its other entries
    // stay.
    git.removing = {detached.path};
    git.existingSubfolders = {QStringLiteral("/wt/feature/api")};
    // The context keeps a pointer to the local fake, so the change to it further down takes effect
    // at the next call. The fake has to live as long as the context is used.
    context.worktrees = &git;
    context.focusedProjectId = web.id;
    const QList<CommandPaletteItem> items = worktreeItems(context, {context.workspaces[0]});
    const QString webId = uuidText(web.id);
    const QString apiId = uuidText(api.id);
    EXPECT_EQ(catalogueIds(items),
              (QStringList{QStringLiteral("review:") + webId, QStringLiteral("new-worktree:") + webId,
                           QStringLiteral("review:/wt/feature"), QStringLiteral("remove-worktree:/wt/feature"),
                           QStringLiteral("run-from:") + webId + QStringLiteral(":/wt/feature"),
                           QStringLiteral("agent:claude:") + webId + QStringLiteral(":/wt/feature"),
                           QStringLiteral("agent:shell:") + webId + QStringLiteral(":/wt/feature"),
                           QStringLiteral("review:/wt/detached"),
                           QStringLiteral("run-from:") + webId + QStringLiteral(":/wt/detached"),
                           QStringLiteral("agent:claude:") + webId + QStringLiteral(":/wt/detached"),
                           QStringLiteral("agent:shell:") + webId + QStringLiteral(":/wt/detached"),
                           // api shares the repository: its own review and new worktree, no second
                           // review or removal, no run (none of its services), its own agents.
                           QStringLiteral("review:") + apiId, QStringLiteral("new-worktree:") + apiId,
                           QStringLiteral("agent:claude:") + apiId + QStringLiteral(":/wt/feature"),
                           QStringLiteral("agent:shell:") + apiId + QStringLiteral(":/wt/feature"),
                           QStringLiteral("agent:claude:") + apiId + QStringLiteral(":/wt/detached"),
                           QStringLiteral("agent:shell:") + apiId + QStringLiteral(":/wt/detached")}));
    // The positions checked from here on follow the list above: 0 to 10 belong to web and 11 to 16
    // to api, so a new entry near the top shifts them all.
    EXPECT_EQ(items[2].title, QStringLiteral("Review Changes in feature"));
    EXPECT_EQ(items[3].title, QStringLiteral("Remove Worktree feature\u2026"));
    EXPECT_EQ(items[7].title, QStringLiteral("Review Changes in abcdef0"));
    EXPECT_TRUE(items[0].isInFocusedProject);
    EXPECT_FALSE(items[5].isInFocusedProject); // worktree agents never are
    EXPECT_EQ(items[5].subtitle, QStringLiteral("in feature, worktree of web"));
    EXPECT_EQ(items[5].group(), CommandPaletteGroup::agents);
    // Only the feature worktree has the api subfolder, so its agent starts there. In the detached
    // one the agent starts at the worktree's root.
    EXPECT_EQ(items[13].target->directory, QStringLiteral("/wt/feature/api"));
    EXPECT_EQ(items[15].target->directory, QStringLiteral("/wt/detached"));

    // Features off: only the folder reviews; outside a checkout: nothing.
    git.enabled = false;
    EXPECT_EQ(catalogueIds(worktreeItems(context, {context.workspaces[0]})),
              (QStringList{QStringLiteral("review:") + webId, QStringLiteral("review:") + apiId}));
    // Entries come only from the workspaces passed in, not from those in the context.
    EXPECT_TRUE(worktreeItems(context, {}).isEmpty());
}

// A job without an entry in runs gets an empty list. The answer about conversations is the same
// for every run, so a test switches them all at once.
struct FakePaletteJobs : PaletteJobs {
    bool paused = false;
    QHash<QUuid, QList<JobRun>> runs;
    bool conversationsOpen = true;
    bool isPaused() const override { return paused; }
    QList<JobRun> runsForJob(const QUuid &jobId) const override { return runs.value(jobId); }
    bool canOpenRunConversation(const JobRun &) const override { return conversationsOpen; }
};

Job catalogueJob(const QString &name)
{
    Job job{};
    job.id = QUuid::createUuid();
    job.name = name;
    return job;
}

TEST_F(CatalogueTest, JobEntriesPutTheSelectedWorkspaceFirstAndSortNamesByNumber)
{
    FakePaletteJobs jobs;
    // Compared character by character, "Nightly 10" would come first, both for its capital and
    // because 1 sorts before 2. The expected order ignores case and takes the digits as numbers, 2
    // before 10.
    const Job nightly10 = catalogueJob(QStringLiteral("Nightly 10"));
    const Job nightly2 = catalogueJob(QStringLiteral("nightly 2"));
    // The empty name checks that an unnamed job still gets its entries; its title ends right after
    // the colon and the space.
    const Job blogJob = catalogueJob(QString());
    context.workspaces[1].jobs = {blogJob};
    context.workspaces[0].jobs = {nightly10, nightly2};
    // The swap comes after the jobs are assigned, because those lines reach the workspaces by
    // index. Swapped earlier, Shop's jobs would land in Blog.
    context.workspaces.swapItemsAt(0, 1); // the selected workspace is second in the list
    JobRun running{};
    running.state = JobRunState::running;
    running.sessionId = QStringLiteral("s2");
    JobRun finished{};
    finished.state = JobRunState::finished;
    finished.sessionId = QStringLiteral("s1");
    // Only this job has runs, so only it can offer its last conversation. Nightly 10 and the
    // unnamed job have none and lack that entry.
    jobs.runs[nightly2.id] = {running, finished};
    context.jobs = &jobs;

    QList<CommandPaletteItem> items = jobItems(context);
    // Shop's jobs come before Blog's although Blog now leads the list, because Shop is the
    // selected workspace.
    EXPECT_EQ(
        catalogueIds(items),
        (QStringList{
            QStringLiteral("jobs:show"), QStringLiteral("jobs:new"), QStringLiteral("jobs:pause"),
            QStringLiteral("job:run:") + uuidText(nightly2.id), QStringLiteral("job:show:") + uuidText(nightly2.id),
            QStringLiteral("job:openLastConversation:") + uuidText(nightly2.id),
            QStringLiteral("job:run:") + uuidText(nightly10.id), QStringLiteral("job:show:") + uuidText(nightly10.id),
            QStringLiteral("job:run:") + uuidText(blogJob.id), QStringLiteral("job:show:") + uuidText(blogJob.id)}));
    EXPECT_EQ(items[2].title, QStringLiteral("Pause Jobs"));
    EXPECT_EQ(items[3].title, QStringLiteral("Run Job: nightly 2"));
    EXPECT_EQ(items[3].subtitle, QStringLiteral("Shop"));
    EXPECT_EQ(items[8].title, QStringLiteral("Run Job: "));
    EXPECT_EQ(items[1].title, QStringLiteral("New Job\u2026"));

    jobs.paused = true;
    jobs.conversationsOpen = false;
    // The items are built anew, since the earlier list does not follow the fake's fields.
    items = jobItems(context);
    EXPECT_EQ(items[2].title, QStringLiteral("Resume Jobs"));
    // The id stays the same in both states; only the title and the action change. Code that needs
    // to know which of the two it is has to look at jobAction.
    EXPECT_EQ(items[2].id, QStringLiteral("jobs:pause"));
    EXPECT_EQ(items[2].jobAction, JobPaletteAction::resumeJobs);
    EXPECT_FALSE(catalogueIds(items).contains(QStringLiteral("job:openLastConversation:") + uuidText(nightly2.id)));

    // Without a jobs side the group is not offered at all.
    context.jobs = nullptr;
    EXPECT_TRUE(jobItems(context).isEmpty());
}

} // namespace
} // namespace bramblet::test
