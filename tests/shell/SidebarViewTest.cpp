// The workspace sidebar on a real application state and real folders: adding a folder through
// the folder picker with its detected run command, the rows and marks that follow, removing a
// folder and finding what it held under "No Project", and the header bar and empty state. With
// BRAMBLET_SNAPSHOT_DIR set the sidebar is drawn in both themes to be looked at.

#include "SidebarWorld.h"

#include "model/Paths.h"
#include "processes/ShellWords.h"
#include "shell/sidebar/ActionSidebarRow.h"
#include "shell/sidebar/AgentSidebarRow.h"
#include "shell/sidebar/ProjectFolderPicker.h"
#include "shell/sidebar/ProjectSidebarHeader.h"
#include "shell/sidebar/ServiceSidebarRow.h"
#include "shell/sidebar/WorkspaceListView.h"
#include "state/QuickCommandRunStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "support/TestSupport.h"
#include "ui/ChromeIconButton.h"
#include "ui/Snapshot.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Drives the sidebar as a user would and compares its rows, header buttons, menus and pictures,
// and the stored workspace, with written-out expectations. Most tests build a SidebarWorld, tell
// it what the folder picker is to answer or change the state directly, and settle before they read
// anything back. Tests that start a service or an action wait for the reported process state
// instead of a fixed time, and end by stopping what they started so that it does not outlive the
// state. The last test works on pixels, because whether a name was shortened shows only in the
// drawing. menuTitles flattens a menu to a list of strings, so that order and grouping are
// compared in one step.
QStringList menuTitles(QMenu &menu)
{
    QStringList titles;
    for (QAction *action : menu.actions()) {
        // A separator becomes a dash, so that the grouping of the entries is compared along with
        // their text and order.
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return titles;
}

TEST(SidebarFolders, AddingAFolderOffersItsDetectedServiceAndOpensIt)
{
    SidebarWorld w;
    const QString web = w.folder(QStringLiteral("web"), R"({"scripts":{"dev":"vite","build":"vite build"}})", true);
    // The picker's answer has to be in place before addProjectFolder asks for it; a world in which
    // it is left unset answers as a cancelled picker does.
    w.pickedFolder = web;
    w.view->addProjectFolder(w.workspace.id);
    w.settle();

    // In a stored workspace `folders` holds the sidebar's projects and `projects` holds its
    // services, so `projects[0].command` is a service's command. The package.json also has a build
    // script, and the single service with `npm run dev` shows that dev is the one taken.
    const Workspace stored = w.stored();
    ASSERT_EQ(stored.folders.size(), 1);
    ASSERT_EQ(stored.projects.size(), 1);
    EXPECT_EQ(stored.projects[0].name, QStringLiteral("web"));
    EXPECT_EQ(stored.projects[0].command, QStringLiteral("npm run dev"));
    // The new service is shown in a pane of the selected view, so it and its folder are marked.
    EXPECT_EQ(describe(w.view->rows()),
              (QStringList{QStringLiteral("project web open marked"), QStringLiteral("service web marked")}));
    EXPECT_EQ(w.view->countLabel()->text(), QStringLiteral("1"));
    auto *service = w.row<ServiceSidebarRow>(SidebarRow::Kind::service);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->name(), QStringLiteral("web"));
    EXPECT_EQ(service->detail(), QStringLiteral("1 view"));
    EXPECT_TRUE(service->isMarked());
}

TEST(SidebarFolders, AddingTheSameFolderAgainAddsNoSecondCopyOfItsService)
{
    SidebarWorld w;
    const QString web = w.folder(QStringLiteral("web"), R"({"scripts":{"dev":"vite"}})");
    w.pickedFolder = web;
    w.view->addProjectFolder(w.workspace.id);
    w.settle();
    w.view->addProjectFolder(w.workspace.id);
    w.settle();
    EXPECT_EQ(w.stored().folders.size(), 1);
    EXPECT_EQ(w.stored().projects.size(), 1);

    // Another command in the same folder is still a new service.
    writeFile(web + QStringLiteral("/package.json"), R"({"scripts":{"start":"node server.js"}})");
    // The rewritten package.json no longer has the dev script, so this time `npm run start` is
    // detected. Two services afterwards mean that the new command was added and that the earlier
    // service stayed, although its script is gone from the file.
    w.view->addProjectFolder(w.workspace.id);
    w.settle();
    EXPECT_EQ(w.stored().projects.size(), 2);
}

TEST(SidebarFolders, AnUntickedBoxOrNoCommandAddsOnlyTheFolder)
{
    SidebarWorld w;
    w.pickedFolder = w.folder(QStringLiteral("web"), R"({"scripts":{"dev":"vite"}})");
    // First case: a command is there to be detected, but the box is off, so the folder is added
    // without a service.
    w.keepDetected = false;
    w.view->addProjectFolder(w.workspace.id);
    w.pickedFolder = w.folder(QStringLiteral("notes"));
    // The box is on again for the second case, which leaves the lack of a command in the folder as
    // the one reason why no service is added.
    w.keepDetected = true;
    w.view->addProjectFolder(w.workspace.id);
    w.settle();
    EXPECT_EQ(w.stored().folders.size(), 2);
    EXPECT_TRUE(w.stored().projects.isEmpty());
    // A folder without services shows an "add service" row in their place, and the gap goes before
    // the second folder, not the first. The folder notes was added last and also comes first in
    // the alphabet, so this order alone does not tell which of the two rules places it on top.
    EXPECT_EQ(describe(w.view->rows()),
              (QStringList{QStringLiteral("project notes open"), QStringLiteral("add service"),
                           QStringLiteral("project web open gap"), QStringLiteral("add service")}));
}

TEST(SidebarFolders, ACancelledPickerAddsNothing)
{
    // pickedFolder is left unset on purpose: that is how the world plays a picker that was closed
    // without a choice.
    SidebarWorld w;
    w.view->addProjectFolder(w.workspace.id);
    w.settle();
    EXPECT_TRUE(w.stored().folders.isEmpty());
    EXPECT_TRUE(w.view->rows().isEmpty());
}

TEST(SidebarFolders, RemovingAFolderKeepsItsServicesAgentsAndActionsUnderNoProject)
{
    SidebarWorld w;
    const QString web = w.folder(QStringLiteral("web"), R"({"scripts":{"dev":"vite"}})");
    w.pickedFolder = web;
    w.view->addProjectFolder(w.workspace.id);
    w.settle();
    Workspace stored = w.stored();
    ASSERT_EQ(stored.folders.size(), 1);
    Project folder = stored.folders[0];
    // The action's working directory is relative to the folder's root, which matters further down:
    // once the folder is removed there is no root left to resolve `packages/ui` against.
    folder.quickCommands = {QuickCommand{QUuid::createUuid(), QStringLiteral("Tests"), QStringLiteral("npm test"),
                                         QStringLiteral("packages/ui"), QStringLiteral("checkmark")}};
    // `folder` is a copy taken from `stored`, itself read earlier, so the new action reaches the
    // sidebar through updateProject and not through the assignment above.
    w.s.state->updateProject(folder);
    AgentSession agent = w.s.addAgent(QUuid::createUuid(), stored.projects[0].id);
    agent.name = QStringLiteral("claude");
    // The changed copy is put back under the same id and so replaces the session that addAgent
    // made, instead of adding a second one.
    w.s.h.sessions->agentSessions.insert(agent.id, agent);
    w.settle();
    // With services, agents and actions together the folder labels its sections; a folder that
    // holds just one service, as in the first test, shows no label. Under No Project the same
    // three rows follow one another without section labels.
    EXPECT_EQ(
        describe(w.view->rows()),
        (QStringList{QStringLiteral("project web open marked"), QStringLiteral("label Services"),
                     QStringLiteral("service web marked"), QStringLiteral("label Agents"),
                     QStringLiteral("agent claude"), QStringLiteral("label Actions"), QStringLiteral("action Tests")}));

    auto *header = w.row<ProjectSidebarHeader>(SidebarRow::Kind::project);
    ASSERT_NE(header, nullptr);
    QMenu menu;
    // Filling a local menu gives the entries without opening a popup, which would wait for input.
    // The actions can be triggered although the menu was never shown.
    header->fillMenu(menu);
    const auto items = menu.actions();
    const auto remove =
        std::find_if(items.cbegin(), items.cend(), [](QAction *a) { return a->text() == QLatin1String("Delete"); });
    ASSERT_NE(remove, items.cend());
    (*remove)->trigger();
    // The entry asks before it removes anything, so the question must have arrived before answer()
    // can reply to it. The size is asserted because the next line reads the first element.
    ASSERT_EQ(w.asked.size(), 1);
    EXPECT_EQ(w.asked[0].message,
              QStringLiteral("Delete the project 'web'? Its services, agents and actions are kept "
                             "and listed under No Project."));
    w.answer(QStringLiteral("Delete"));
    w.settle();

    EXPECT_TRUE(w.stored().folders.isEmpty());
    EXPECT_EQ(describe(w.view->rows()),
              (QStringList{QStringLiteral("label No Project"), QStringLiteral("service web marked"),
                           QStringLiteral("agent claude"), QStringLiteral("action Tests")}));
    // The command still runs in the folder it ran in.
    ASSERT_EQ(w.stored().quickCommands.size(), 1);
    // The stored directory now has to stand on its own: `packages/ui` has become the full path
    // below the former root. Both sides go through normalize, so that two spellings of one path do
    // not count as a difference.
    EXPECT_EQ(paths::normalize(w.stored().quickCommands[0].workingDirectory),
              paths::normalize(web + QStringLiteral("/packages/ui")));
    auto *action = w.row<ActionSidebarRow>(SidebarRow::Kind::action);
    ASSERT_NE(action, nullptr);
    // For an action in a folder the part after the dot is the folder's name, as in "· tools" in
    // the test of the run limit. This action has lost its folder, so the text there changes to
    // "Main".
    EXPECT_EQ(action->toolTip(), QStringLiteral("npm test · Main"));
}

TEST(SidebarAgentRows, APlainTerminalIsNamedAsOneAndAnAgentAfterItsService)
{
    SidebarWorld w;
    const QString tool = w.folder(QStringLiteral("pytool"), R"({"scripts":{"dev":"vite"}})");
    w.pickedFolder = tool;
    w.view->addProjectFolder(w.workspace.id);
    w.settle();
    const Workspace stored = w.stored();
    ASSERT_EQ(stored.projects.size(), 1);
    const QUuid serviceId = stored.projects[0].id;
    AgentSession shell = w.s.addAgent(QUuid::createUuid(), serviceId);
    shell.agentType = AgentType(QStringLiteral("shell"));
    // addAgent has already stored the session with its own type; inserting the changed copy under
    // the same id turns it into a plain terminal. The second agent below keeps the type it was
    // given.
    w.s.h.sessions->agentSessions.insert(shell.id, shell);
    w.s.addAgent(QUuid::createUuid(), serviceId);
    w.settle();
    QStringList names;
    for (const SidebarRow &r : w.view->rows()) {
        if (r.kind == SidebarRow::Kind::agent) {
            auto *row = qobject_cast<AgentSidebarRow *>(w.view->rowView(r.id()));
            ASSERT_NE(row, nullptr);
            names.append(row->displayName());
        }
    }
    // The order of the two rows is not what is tested, so the names are sorted first. The sort
    // goes by character code, which puts the capital T of "Terminal" before the small p of
    // "pytool"; a service name starting with an earlier capital would swap the expected list.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Terminal"), stored.projects[0].name}));
}

TEST(SidebarRowsLive, RunningAndFailedServicesShowTheirColours)
{
    SidebarWorld w;
    const QString api = w.folder(QStringLiteral("api"));
    w.s.state->addProject(api, w.workspace.id);
    // The loop keeps the service running until it is told to stop, and the trap turns the stop
    // signal into exit code 0, so that stopping it does not look like a failure. A shell runs a
    // trap once its current command has ended, so the short sleep keeps the reaction to about a
    // tenth of a second.
    Service up = makeService(QStringLiteral("server"),
                             QStringLiteral("trap 'exit 0' TERM INT HUP; while :; do sleep 0.1; done"));
    up.workingDirectory = api;
    // A non-zero exit code is what makes this service count as failed; the text on stderr just
    // gives it some output.
    Service down = makeService(QStringLiteral("worker"), QStringLiteral("echo boom >&2; exit 3"));
    down.workingDirectory = api;
    ASSERT_TRUE(w.s.state->addService(up, w.workspace.id));
    ASSERT_TRUE(w.s.state->addService(down, w.workspace.id));
    // The folder was put straight into the state, not added through the picker, so the test opens
    // it itself to have the service rows to look at.
    w.view->setProjectsExpanded(true, {w.stored().folders[0].id});
    // Starting is a coroutine. Connecting it with an empty callback lets it run without waiting
    // here, and its result can be ignored because the wait below watches the state that the
    // service reports.
    QCoro::connect(w.s.state->startService(up.id), w.s.state, [](bool) {});
    QCoro::connect(w.s.state->startService(down.id), w.s.state, [](bool) {});
    ASSERT_TRUE(waitUntil([&] {
        return w.s.state->viewModel(up.id)->project().state == ProcessState::running &&
            w.s.state->viewModel(down.id)->project().state.isFailedOrCrashed();
    }));
    w.settle();

    auto *server = w.row<ServiceSidebarRow>(SidebarRow::Kind::service, QStringLiteral("server"));
    auto *worker = w.row<ServiceSidebarRow>(SidebarRow::Kind::service, QStringLiteral("worker"));
    ASSERT_TRUE(server && worker);
    const bool light = w.theme.isLight();
    const QImage serverImage = render(server);
    const QImage workerImage = render(worker);
    // The status dot's place in the row's own coordinates, x 32 to 43 and y 7 to 18, since each
    // row is rendered by itself. One matching pixel inside is enough, so the dot's blended edge
    // does no harm, but a change to the row's indent or height has to be followed here.
    const QRect dot(32, 7, 12, 12);
    EXPECT_TRUE(anyPixelIs(serverImage, dot, ServiceSidebarRow::statusColor(ProcessState::running, light), 30));
    EXPECT_TRUE(anyPixelIs(workerImage, dot, ServiceSidebarRow::statusColor(ProcessState::failed, light), 30));

    // The running one offers Stop and Restart, the failed one Start and Restart.
    QMenu serverMenu;
    server->fillMenu(serverMenu);
    EXPECT_EQ(menuTitles(serverMenu),
              (QStringList{QStringLiteral("Stop"), QStringLiteral("Restart"), QStringLiteral("-"),
                           QStringLiteral("Edit"), QStringLiteral("-"), QStringLiteral("Delete")}));
    QMenu workerMenu;
    worker->fillMenu(workerMenu);
    // Just the first two entries are compared, as they are the ones that depend on the state of
    // the service.
    EXPECT_EQ(menuTitles(workerMenu).mid(0, 2), (QStringList{QStringLiteral("Start"), QStringLiteral("Restart")}));

    // The folder's header counts one of two running, and the bar offers to stop everything.
    auto *header = w.row<ProjectSidebarHeader>(SidebarRow::Kind::project);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->countText(), QStringLiteral("1/2"));
    EXPECT_TRUE(w.view->headerButton(WorkspaceListView::HeaderButton::stopAll)->isVisibleTo(w.view.get()));
    // The bar's button starts the same stop and does not wait for it; the test waits for it whole,
    // so no stop outlives the state.
    QCoro::waitFor(w.s.state->serviceRunStore().stopAllServices());
    ASSERT_EQ(w.s.state->runningServiceCount(), 0);
    w.settle();
    // The button goes by the number of running services: the failed worker is still listed, but
    // with nothing running there is nothing to stop.
    EXPECT_FALSE(w.view->headerButton(WorkspaceListView::HeaderButton::stopAll)->isVisibleTo(w.view.get()));
}

TEST(SidebarHeader, EmptyStatesAndTheBarFollowWhatIsListed)
{
    LoadedState s;
    Theme theme;
    WorkspaceListView view(*s.state, theme);
    view.resize(280, 400);
    // This view is built directly on the state, without a SidebarWorld, and the test calls
    // rebuild() itself after a change before it reads the view.
    view.rebuild();
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.emptyStateMessage(), QStringLiteral("No workspaces yet"));

    const Workspace a = s.addWorkspace(QStringLiteral("A"));
    const Workspace b = s.addWorkspace(QStringLiteral("B"));
    // The selection is cleared explicitly, so that the message below does not depend on whether
    // adding a workspace also selects it.
    s.state->selectionStore().setSelectedWorkspaceId(std::nullopt);
    StateHarness::settle();
    view.rebuild();
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.emptyStateMessage(), QStringLiteral("No workspace selected"));

    // Listing every workspace without a selection: rows, but no plus button.
    view.setShowsAllWorkspaces(true);
    view.rebuild();
    EXPECT_FALSE(view.showsEmptyState());
    // The view is never shown, so isVisible() would be false for any button in it.
    // isVisibleTo(&view) asks instead whether the button would be seen if the view were.
    EXPECT_FALSE(view.headerButton(WorkspaceListView::HeaderButton::addProject)->isVisibleTo(&view));
    EXPECT_EQ(view.headerButton(WorkspaceListView::HeaderButton::showAll)->toolTip(),
              QStringLiteral("Show only the selected workspace"));

    // Folders A1 and B1, with only B1 open: the button collapses both; then it expands both.
    const std::optional<Project> a1 = s.state->addProject(QDir::tempPath() + QStringLiteral("/a1"), a.id);
    const std::optional<Project> b1 = s.state->addProject(QDir::tempPath() + QStringLiteral("/b1"), b.id);
    ASSERT_TRUE(a1 && b1);
    view.setProjectsExpanded(true, {b1->id});
    view.rebuild();
    // The pointer is kept across the rebuilds below, which relies on rebuild() updating the bar's
    // buttons in place and not creating new ones.
    ChromeIconButton *expand = view.headerButton(WorkspaceListView::HeaderButton::expandAll);
    EXPECT_EQ(expand->toolTip(), QStringLiteral("Collapse all projects"));
    view.toggleAllProjects();
    EXPECT_TRUE(s.state->panelUIStore().interface().expandedProjectIds.isEmpty());
    view.rebuild();
    EXPECT_EQ(expand->toolTip(), QStringLiteral("Expand all projects"));
    view.toggleAllProjects();
    // Expanding reaches the folders of both listed workspaces, although neither workspace is
    // selected. The ids are compared as a set, so their order does not matter.
    EXPECT_EQ(s.state->panelUIStore().interface().expandedProjectIds, (QSet<QUuid>{a1->id, b1->id}));

    // Focus lists every workspace and hides the switch and the plus button.
    s.state->selectionStore().setSelectedWorkspaceId(AppState::focusWorkspaceId);
    StateHarness::settle();
    // The switch is turned off first, so that the two workspaces counted below are listed because
    // of the focus selection and not because of the switch.
    view.setShowsAllWorkspaces(false);
    view.rebuild();
    EXPECT_EQ(view.visibleWorkspaces().size(), 2);
    EXPECT_FALSE(view.headerButton(WorkspaceListView::HeaderButton::showAll)->isVisibleTo(&view));
    EXPECT_FALSE(view.headerButton(WorkspaceListView::HeaderButton::addProject)->isVisibleTo(&view));
}

TEST(ProjectFolderPickerAccessory, FollowsTheFolderInViewAndKeepsTheBox)
{
    QTemporaryDir root;
    const QString web = root.filePath(QStringLiteral("web"));
    writeFile(web + QStringLiteral("/package.json"), R"({"scripts":{"dev":"vite"}})");
    const QString empty = root.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    Theme theme;
    ProjectFolderPicker picker(theme);
    picker.setExecutableFolders({});
    picker.prepare(web);
    EXPECT_EQ(picker.accessoryLine(), QStringLiteral("Add a service named web that runs npm run dev"));
    EXPECT_EQ(picker.accessoryCaption(), QStringLiteral("Node.js project"));

    // The box is turned off before a folder without a command is visited and web is opened again,
    // to show that the choice survives a folder for which it has no meaning.
    picker.setAddsService(false);
    picker.detect(empty);
    EXPECT_EQ(picker.accessoryLine(), ProjectFolderPicker::noCommandText());
    EXPECT_FALSE(picker.choiceFor(empty).service.has_value());
    picker.detect(web);
    EXPECT_FALSE(picker.addsService());
    // A command is detected here, but the box is off, so the choice carries no service. In the
    // empty folder above it is missing for the other reason, that nothing was detected.
    EXPECT_FALSE(picker.choiceFor(web).service.has_value());
    picker.setAddsService(true);
    const SidebarActions::FolderChoice choice = picker.choiceFor(web);
    EXPECT_EQ(choice.folder, paths::normalize(web));
    ASSERT_TRUE(choice.service.has_value());
    EXPECT_EQ(choice.service->command, QStringLiteral("npm run dev"));
    EXPECT_EQ(choice.service->description, QStringLiteral("Node.js"));
}

TEST(ProjectFolderPickerAccessory, DescribesTheFolderJustClicked)
{
    QTemporaryDir root;
    const QString shop = root.filePath(QStringLiteral("shop"));
    writeFile(shop + QStringLiteral("/package.json"), R"({"scripts":{"dev":"vite"}})");
    const QString billing = root.filePath(QStringLiteral("billing"));
    writeFile(billing + QStringLiteral("/Makefile"), "all:\n\ttrue\n");
    Theme theme;
    ProjectFolderPicker picker(theme);
    picker.setExecutableFolders({});
    QFileDialog *dialog = picker.prepare(root.path());
    // List mode is set so that the list view, and not the detail tree, is the one on display; the
    // clicks below need items that are laid out.
    dialog->setViewMode(QFileDialog::List);
    dialog->show();
    // "listView" is the object name inside Qt's own file dialog. A native dialog has no such
    // child, so the assertion below stops the test in that case.
    auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // The clicks need index(path), which belongs to the file system model. If the dialog had a
    // proxy model the cast would give null and the test would stop here.
    auto *files = qobject_cast<QFileSystemModel *>(list->model());
    ASSERT_NE(files, nullptr);

    // Clicked one after the other, as the user goes through the folders: each click describes its own.
    const struct {
        QString folder;
        QString line;
    } clicks[] = {
        {shop, QStringLiteral("Add a service named shop that runs npm run dev")},
        {billing, QStringLiteral("Add a service named billing that runs make")},
        {shop, QStringLiteral("Add a service named shop that runs npm run dev")},
    };
    // The folder shop comes twice, the second time after billing, so that going back to a folder
    // already described must change the line again.
    for (const auto &click : clicks) {
        // The model loads and sorts the folder as it goes: the item's place is read when it shows.
        ASSERT_TRUE(waitUntil([&] { return !list->visualRect(files->index(click.folder)).isEmpty(); }));
        // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
        // list around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(files->index(click.folder)).center());
        EXPECT_EQ(picker.accessoryLine(), click.line);
    }
}

TEST(ProjectFolderPickerAccessory, AScriptNameThatIsNotPlainlySafeIsQuoted)
{
    // A folder of a JavaScript workspace whose script is named after it: the name comes from the
    // folder and must stay one word for the shell.
    QTemporaryDir root;
    // Unquoted, the shell would split this name at its spaces, run the part in $( ) and start a
    // second command after the semicolon.
    const QString name = QStringLiteral("web $(touch owned); echo");
    writeFile(root.filePath(QStringLiteral("package.json")),
              QStringLiteral(R"({"scripts":{"%1":"vite"}})").arg(name).toUtf8());
    const QString folder = root.filePath(name);
    QDir().mkpath(folder);
    Theme theme;
    ProjectFolderPicker picker(theme);
    picker.setExecutableFolders({});
    // The folder itself is empty: the script is found in the package.json one level up, under the
    // folder's own name.
    picker.detect(folder);
    ASSERT_TRUE(picker.detected().has_value());
    EXPECT_EQ(picker.detected()->command, QStringLiteral("npm run 'web $(touch owned); echo'"));
    // The line above fixes the exact text; this one ties it to ShellWords::quote, so that the two
    // cannot drift apart.
    EXPECT_EQ(picker.detected()->command, QStringLiteral("npm run ") + ShellWords::quote(name));
}

// ---- Snapshots -------------------------------------------------------------------------------

class SidebarSnapshots : public ::testing::TestWithParam<NamedTheme> {
protected:
    // Appends the theme's name, so that the pictures of one test in different themes do not
    // overwrite each other.
    QString snap(const QString &what) const { return what + u'-' + QLatin1String(GetParam().name); }
};

TEST_P(SidebarSnapshots, EmptyState)
{
    LoadedState s;
    Theme theme(builtInThemeColors(GetParam().theme));
    WorkspaceListView view(*s.state, theme);
    view.resize(280, 360);
    view.rebuild();
    const QImage image = render(&view);
    saveSnapshot(&view, snap(QStringLiteral("Sidebar-empty")));
    // A point near the lower left corner of the 280 by 360 view, expected to be clear of the
    // message and to show the theme's sidebar colour.
    EXPECT_TRUE(pixelIs(image, {20, 300}, theme.sidebar()));
}

TEST_P(SidebarSnapshots, TwoFoldersWithRunningAndFailedServices)
{
    SidebarWorld w(GetParam().theme);
    const QString web = w.folder(QStringLiteral("web"), R"({"scripts":{"dev":"vite"}})");
    const QString api = w.folder(QStringLiteral("api"));
    w.pickedFolder = web;
    w.view->addProjectFolder(w.workspace.id);
    w.s.state->addProject(api, w.workspace.id);
    Service up = makeService(QStringLiteral("server"),
                             QStringLiteral("trap 'exit 0' TERM INT HUP; while :; do sleep 0.1; done"));
    up.workingDirectory = api;
    Service down = makeService(QStringLiteral("worker"), QStringLiteral("exit 3"));
    down.workingDirectory = api + QStringLiteral("/jobs");
    // The directory has to exist before the start, so that the worker fails through its `exit 3`
    // and not because it could not be started there.
    QDir().mkpath(down.workingDirectory);
    ASSERT_TRUE(w.s.state->addService(up, w.workspace.id));
    ASSERT_TRUE(w.s.state->addService(down, w.workspace.id));
    Project apiFolder = *w.s.state->projectForPath(api, w.stored());
    apiFolder.quickCommands = {QuickCommand{QUuid::createUuid(), QStringLiteral("Migrate"),
                                            QStringLiteral("make migrate"), QString(), QStringLiteral("terminal")}};
    w.s.state->updateProject(apiFolder);
    w.view->setProjectsExpanded(true, {apiFolder.id});
    QCoro::connect(w.s.state->startService(up.id), w.s.state, [](bool) {});
    QCoro::connect(w.s.state->startService(down.id), w.s.state, [](bool) {});
    ASSERT_TRUE(waitUntil([&] {
        return w.s.state->viewModel(up.id)->project().state == ProcessState::running &&
            w.s.state->viewModel(down.id)->project().state.isFailedOrCrashed();
    }));
    w.settle();
    saveSnapshot(w.view.get(), snap(QStringLiteral("Sidebar-two-folders")));
    const QImage image = render(w.view.get());
    auto *header = w.row<ProjectSidebarHeader>(SidebarRow::Kind::project, QStringLiteral("api"));
    ASSERT_NE(header, nullptr);
    // The running count is green.
    const QRect counts(header->mapTo(w.view.get(), QPoint(header->width() - 50, 0)), QSize(40, header->height()));
    // The strip starts 50 pixels before the header's right edge and is 40 wide: for a header 280
    // wide that is x 230 to 269. It was mapped to the view because the image is of the whole view
    // and not of the header.
    EXPECT_TRUE(anyPixelIs(image, counts, w.theme.fixed(FixedColor::successGreen), 40));
    w.s.state->processManager().stopAll();
}

// The theme's name becomes part of the test's name, where googletest accepts only letters, digits
// and underscores and wants every name to be different.
INSTANTIATE_TEST_SUITE_P(Themes, SidebarSnapshots, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test

namespace bramblet::test {
namespace {

// One case: `services` is how many services are placed in the missing folder, `ending` is how the
// header's message must then end, and `name` goes into the test's name.
struct MissingFolderCase {
    const char *name;
    int services;
    const char *ending;
};

class MissingFolderMessage : public ::testing::TestWithParam<MissingFolderCase> {};

TEST_P(MissingFolderMessage, NamesHowManyServicesGoWithTheFolder)
{
    SidebarWorld w;
    // The path lies in the world's own temporary root and is not created, so the folder is missing
    // from the start.
    const QString gone = w.root.filePath(QStringLiteral("gone"));
    const std::optional<Project> folder = w.s.state->addProject(gone, w.workspace.id);
    ASSERT_TRUE(folder);
    for (int i = 0; i < GetParam().services; ++i) {
        Service s = makeService(QStringLiteral("s%1").arg(i));
        s.workingDirectory = gone;
        ASSERT_TRUE(w.s.state->addService(s, w.workspace.id));
    }
    w.settle();
    auto *header = w.row<ProjectSidebarHeader>(SidebarRow::Kind::project);
    ASSERT_NE(header, nullptr);
    EXPECT_FALSE(header->folderExists());
    EXPECT_FALSE(header->warningRect().isEmpty());
    EXPECT_TRUE(header->folderMissingMessage().endsWith(QLatin1String(GetParam().ending)))
        << header->folderMissingMessage().toStdString();
    // Three services give "0/3", as none was started. Without services the count is empty, not
    // "0/0".
    EXPECT_EQ(header->countText(), GetParam().services ? QStringLiteral("0/%1").arg(GetParam().services) : QString());
    // The menu offers a new folder and cannot reveal the missing one.
    QMenu menu;
    header->fillMenu(menu);
    const QStringList titles = menuTitles(menu);
    EXPECT_TRUE(titles.contains(QStringLiteral("Choose New Folder…")));
    EXPECT_EQ(titles.contains(QStringLiteral("Start All")), GetParam().services > 0);
    EXPECT_FALSE(titles.contains(QStringLiteral("Stop All")));
}

// The counts cover the three wordings: zero and three are written with the number and the plural,
// while one reads "its service" without a number.
const MissingFolderCase missingFolderCases[] = {
    {"NoServices", 0, "its 0 services."},
    {"OneService", 1, "its service."},
    {"ThreeServices", 3, "its 3 services."},
};

INSTANTIATE_TEST_SUITE_P(Counts, MissingFolderMessage, ::testing::ValuesIn(missingFolderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SidebarMissingFolder, AFolderDeletedWhileItsServiceRunsExplainsItsWarning)
{
    SidebarWorld w;
    const QString api = w.folder(QStringLiteral("api"));
    w.s.state->addProject(api, w.workspace.id);
    Service up = makeService(QStringLiteral("server"),
                             QStringLiteral("trap 'exit 0' TERM INT HUP; while :; do sleep 0.1; done"));
    up.workingDirectory = api;
    ASSERT_TRUE(w.s.state->addService(up, w.workspace.id));
    QCoro::connect(w.s.state->startService(up.id), w.s.state, [](bool) {});
    ASSERT_TRUE(waitUntil([&] { return w.s.state->viewModel(up.id)->project().state == ProcessState::running; }));
    w.settle();
    auto *header = w.row<ProjectSidebarHeader>(SidebarRow::Kind::project);
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(header->warningRect().isEmpty());

    // The folder goes while the service runs; nothing in the program is told.
    ASSERT_TRUE(QDir(api).removeRecursively());
    // Nothing is settled or rebuilt between the removal and this call, so the header has to look
    // at the disk when asked. An answer remembered from the check above would still be an empty
    // rectangle.
    const QRect warning = header->warningRect();
    ASSERT_FALSE(warning.isEmpty());
    // The event is sent by hand in place of hovering and waiting for the tooltip delay. It carries
    // the same point twice, in the header's coordinates and in the screen's.
    QHelpEvent help(QEvent::ToolTip, warning.center(), header->mapToGlobal(warning.center()));
    QApplication::sendEvent(header, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(),
              QStringLiteral("Folder not found: ") + api +
                  QStringLiteral(". Click to choose its new folder or remove it."));
    // Off the warning the header has none.
    EXPECT_TRUE(header->toolTipAt(QPoint(20, warning.center().y())).isEmpty());
    // Qt has one tooltip for the whole application, so it is hidden here and cannot be taken for
    // the result of a later test.
    QToolTip::hideText();
    w.s.state->processManager().stopAll();
}

TEST(SidebarActionRows, AThirdRunOverTheLimitSaysSoInRed)
{
    SidebarWorld w;
    const QString tools = w.folder(QStringLiteral("tools"));
    std::optional<Project> folder = w.s.state->addProject(tools, w.workspace.id);
    ASSERT_TRUE(folder);
    for (const char *name : {"one", "two", "three"}) {
        folder->quickCommands.append(
            QuickCommand{QUuid::createUuid(), QString::fromLatin1(name),
                         QStringLiteral("trap 'exit 0' TERM INT HUP; while :; do sleep 0.1; done"), QString(),
                         QStringLiteral("terminal")});
    }
    w.s.state->updateProject(*folder);
    w.view->setProjectsExpanded(true, {folder->id});
    w.settle();
    for (const char *name : {"one", "two"}) {
        auto *row = w.row<ActionSidebarRow>(SidebarRow::Kind::action, QString::fromLatin1(name));
        ASSERT_NE(row, nullptr);
        QTest::keyClick(row, Qt::Key_Space);
    }
    // The third key press has to wait until both runs are counted; sent earlier, it could still
    // find room below the limit of two.
    ASSERT_TRUE(waitUntil([&] {
        return w.s.state->quickCommandRunStore().runningCount(
                   QuickCommandOwner{*w.s.state->projectWithId(folder->id)}) == 2;
    }));
    auto *third = w.row<ActionSidebarRow>(SidebarRow::Kind::action, QStringLiteral("three"));
    ASSERT_NE(third, nullptr);
    QTest::keyClick(third, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return third->limitMessage().has_value(); }));
    EXPECT_EQ(third->detail(), QStringLiteral("2 of 2 running"));
    EXPECT_EQ(third->detailColor(), w.theme.fixed(FixedColor::dangerRed));
    // The tooltip keeps showing the command and the folder; the refusal is told in the detail
    // text.
    EXPECT_EQ(third->toolTip(), QStringLiteral("trap 'exit 0' TERM INT HUP; while :; do sleep 0.1; done · tools"));
    // A refused run leaves no runner behind for its command.
    EXPECT_EQ(w.s.state->quickCommandRunStore().runner(third->row().action->command.id), nullptr);
    w.s.state->processManager().stopAll();
}

} // namespace
} // namespace bramblet::test

namespace bramblet::test {
namespace {

// The columns of `row` that hold ink (differ from the row's background), grouped into runs that
// are separated by at least `gap` empty columns: the chevron, the name, the path, ...
QList<std::pair<int, int>> inkRuns(const QImage &image, const QRect &row, const QColor &background, int gap = 5)
{
    QList<std::pair<int, int>> runs;
    // First column of the current empty stretch, or -1 while the scan is inside ink.
    int emptySince = -1;
    for (int x = row.left(); x <= row.right(); ++x) {
        bool ink = false;
        // One pixel that differs from the background makes the whole column ink, so the loop stops
        // at the first one.
        for (int y = row.top(); y <= row.bottom() && !ink; ++y)
            ink = !pixelIs(image, {x, y}, background, 24);
        if (!ink) {
            if (emptySince < 0)
                emptySince = x;
            continue;
        }
        // With a gap of 5 and ink ending at x 10, emptySince is 11: ink at 16 starts a new run (16
        // - 11 = 5), while ink at 15 still belongs to the old one. This keeps the narrow spaces
        // between letters from splitting a name.
        if (runs.isEmpty() || (emptySince >= 0 && x - emptySince >= gap))
            runs.append({x, x});
        runs.last().second = x;
        emptySince = -1;
    }
    return runs;
}

// The folder header's name is drawn whole when the row has room for it: drawn as the name, not
// as any shortened form of it ("sh…" for "shop").
TEST(SidebarFolderName, ANameWithRoomIsDrawnWhole)
{
    SidebarWorld w;
    w.view->resize(320, 520);
    const std::optional<Project> folder = w.s.state->addProject(w.folder(QStringLiteral("f")), w.workspace.id);
    ASSERT_TRUE(folder);
    // The name's pixels, with the header's own background around them.
    const auto nameInk = [&](const QString &name) -> QImage {
        // Just the displayed name changes. The root path stays the same, so this lookup finds the
        // folder again whatever it was called in the previous round.
        Project renamed = *w.s.state->projectForPath(folder->rootPath, w.stored());
        renamed.name = name;
        w.s.state->updateProject(renamed);
        w.settle();
        auto *header = w.row<ProjectSidebarHeader>(SidebarRow::Kind::project);
        if (header == nullptr)
            return {};
        const QImage image = render(header);
        // Past the selection mark at the leading edge; the trailing end is the row's own colour.
        const QRect row = image.rect().adjusted(4, 4, 0, -4);
        const QColor background = image.pixelColor(image.width() - 3, image.height() / 2);
        const QList<std::pair<int, int>> runs = inkRuns(image, row, background);
        // The first run is the chevron and the second is the name, so fewer than two means that no
        // name was found; the null image reports that to the caller.
        if (runs.size() < 2)
            return {};
        return image.copy(QRect(QPoint(runs[1].first, row.top()), QPoint(runs[1].second, row.bottom())));
    };
    for (const QString &name : {QStringLiteral("shop"), QStringLiteral("demo"), QStringLiteral("billing"),
                                QStringLiteral("api"), QStringLiteral("web"), QStringLiteral("Mailer"),
                                QStringLiteral("infra"), QStringLiteral("docs"), QStringLiteral("ml")}) {
        SCOPED_TRACE(name.toStdString());
        const QImage whole = nameInk(name);
        ASSERT_FALSE(whole.isNull());
        // For "shop" this draws "s…", "sh…" and "sho…" as names in their own right. Had the header
        // shortened "shop" to "sh…", its picture would equal one of these.
        for (qsizetype kept = 1; kept < name.size(); ++kept) {
            const QImage cut = nameInk(name.left(kept) + QChar(0x2026));
            EXPECT_NE(whole, cut) << "drawn as " << (name.left(kept) + QChar(0x2026)).toStdString();
        }
    }
}

} // namespace
} // namespace bramblet::test
