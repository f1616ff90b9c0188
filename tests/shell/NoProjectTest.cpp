// What a removed folder leaves under "No Project": its links and quick commands move to the
// workspace, show in the sidebar, are edited there (the link form, the quick-command sheet, the
// quick-commands bar of a service of no folder) and survive a reload of the profile. With
// BRAMBLET_SNAPSHOT_DIR set, "No Project" is drawn in both themes.

#include "SidebarWorld.h"

#include "layout/sheets/EditProjectLinksSheet.h"
#include "layout/sheets/EditQuickCommandSheet.h"
#include "layout/sheets/ProjectLinksBar.h"
#include "layout/sheets/QuickCommandsBar.h"
#include "model/Paths.h"
#include "shell/sidebar/ActionSidebarRow.h"
#include "shell/sidebar/SidebarLinksRow.h"
#include "state/WorkspaceStore.h"
#include "support/TestSupport.h"
#include "ui/SettingsTextField.h"
#include "ui/Snapshot.h"
#include "ui/UiTestSupport.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

ProjectLink makeLink(const QString &label, const QString &url)
{
    return ProjectLink{QUuid::createUuid(), label, url};
}

QuickCommand makeCommand(const QString &name, const QString &command, const QString &folder = {})
{
    return QuickCommand{QUuid::createUuid(), name, command, folder, QStringLiteral("terminal")};
}

QStringList labelsOf(const QList<ProjectLink> &links)
{
    QStringList labels;
    for (const ProjectLink &link : links)
        labels.append(link.label);
    return labels;
}

QStringList namesOf(const QList<QuickCommand> &commands)
{
    QStringList names;
    for (const QuickCommand &command : commands)
        names.append(command.name);
    return names;
}

void typeInto(SettingsTextField *field, const QString &text)
{
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
}

// Drops the state and loads the same profile again, as the next launch would.
void reload(SidebarWorld &w)
{
    w.view.reset();
    w.s.state->processManager().stopAll();
    w.s.h.state.reset();
    w.s.state = &w.s.h.make();
    w.s.h.load();
    StateHarness::settle();
}

// A folder "web" of the sidebar's workspace holding these links and commands.
Project addFolder(SidebarWorld &w, QList<ProjectLink> links, QList<QuickCommand> commands)
{
    std::optional<Project> folder = w.s.state->addProject(w.folder(QStringLiteral("web")), w.workspace.id);
    EXPECT_TRUE(folder);
    folder->links = std::move(links);
    folder->quickCommands = std::move(commands);
    w.s.state->updateProject(*folder);
    return *folder;
}

// A service of no folder: adding a service files it under a folder made for it, so that folder goes.
Service addFolderlessService(SidebarWorld &w, const QString &name)
{
    const Service service = makeService(name);
    EXPECT_TRUE(w.s.state->addService(service, w.workspace.id));
    if (const std::optional<Project> folder = w.s.state->projectOfService(*storedServiceIn(*w.s.state, service.id)))
        w.s.state->removeProject(folder->id);
    w.settle();
    return service;
}

struct RemovedFolderCase {
    const char *name;
    QStringList links;
    QStringList commands;
    QStringList rows; // the sidebar after the removal
};

class RemovedFolderKeeps : public ::testing::TestWithParam<RemovedFolderCase> {};

TEST_P(RemovedFolderKeeps, ItsLinksAndCommandsUnderNoProjectThroughAReload)
{
    const RemovedFolderCase &c = GetParam();
    SidebarWorld w;
    // The workspace already keeps one link of an earlier removal.
    const ProjectLink earlier = makeLink(QStringLiteral("Wiki"), QStringLiteral("https://wiki.example"));
    w.s.state->addWorkspaceLink(earlier, w.workspace.id);
    QList<ProjectLink> links;
    for (const QString &label : c.links)
        links.append(makeLink(label, QStringLiteral("http://localhost:3000/") + label));
    // Moving again what the workspace already keeps does not list it twice.
    if (!links.isEmpty())
        links.append(earlier);
    QList<QuickCommand> commands;
    for (const QString &name : c.commands)
        commands.append(makeCommand(name, QStringLiteral("npm test")));
    const Project folder = addFolder(w, links, commands);

    w.s.state->removeProject(folder.id);
    w.settle();
    EXPECT_EQ(describe(w.view->rows()), c.rows);
    QStringList expectedLinks{QStringLiteral("Wiki")};
    expectedLinks += c.links;
    EXPECT_EQ(labelsOf(w.stored().links), expectedLinks);
    EXPECT_EQ(namesOf(w.stored().quickCommands), c.commands);

    const Workspace before = w.stored();
    reload(w);
    const Workspace after = workspaceIn(*w.s.state, w.workspace.id);
    EXPECT_TRUE(after.folders.isEmpty());
    EXPECT_EQ(after.links, before.links);
    EXPECT_EQ(after.quickCommands, before.quickCommands);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RemovedFolderKeeps,
    ::testing::Values(RemovedFolderCase{"LinksAndCommands",
                                        {"Docs", "Local"},
                                        {"Tests"},
                                        {"label No Project", "links Wiki,Docs,Local", "action Tests"}},
                      RemovedFolderCase{"LinksOnly", {"Docs"}, {}, {"label No Project", "links Wiki,Docs"}},
                      RemovedFolderCase{"CommandsOnly",
                                        {},
                                        {"Tests", "Lint"},
                                        {"label No Project", "links Wiki", "action Tests", "action Lint"}}),
    caseName);

TEST(NoProjectLinks, TheSidebarsLinksBarEditsTheWorkspacesLinks)
{
    SidebarWorld w;
    const ProjectLink docs = makeLink(QStringLiteral("Docs"), QStringLiteral("https://docs.example"));
    const ProjectLink local = makeLink(QStringLiteral("Local"), QStringLiteral("localhost:3000"));
    const Project folder = addFolder(w, {docs, local}, {});
    w.s.state->removeProject(folder.id);
    w.settle();

    auto *row = w.row<SidebarLinksRow>(SidebarRow::Kind::links);
    ASSERT_NE(row, nullptr);
    ProjectLinksBar *bar = row->bar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->chips().size(), 2);
    EXPECT_EQ(bar->chips()[0]->link().label, QStringLiteral("Docs"));
    ASSERT_NE(bar->addButton(), nullptr);

    // A plain click opens a built-in pane, a link of no service.
    QTest::mouseClick(bar->chips()[0], Qt::LeftButton);
    const QMap<QUuid, BrowserSession> &tabs = w.s.h.sessions->browserSessions;
    ASSERT_EQ(tabs.size(), 1);
    EXPECT_EQ(tabs.first().url, QStringLiteral("https://docs.example"));
    EXPECT_EQ(tabs.first().linkId, std::optional<QUuid>(docs.id));
    EXPECT_EQ(tabs.first().projectId, std::nullopt) << "a workspace's link belongs to no service";

    // "Edit" opens the form on the link; saving changes the workspace's link in place.
    std::unique_ptr<QMenu> menu(bar->buildMenu(local, nullptr));
    for (QAction *action : menu->actions()) {
        if (action->text() == QLatin1String("Edit"))
            action->trigger();
    }
    auto *form = bar->window()->findChild<EditProjectLinksSheet *>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Edit Link"));
    EXPECT_EQ(form->urlField()->text(), QStringLiteral("localhost:3000"));
    typeInto(form->labelField(), QStringLiteral("Dev server"));
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    w.settle();
    EXPECT_EQ(labelsOf(w.stored().links), (QStringList{"Docs", "Dev server"}));
    EXPECT_EQ(w.stored().links[1].id, local.id);

    // Dropping the second chip on the first reorders the workspace's list; a link of no workspace
    // chip is refused.
    EXPECT_TRUE(row->bar()->moveLink(local.id, docs));
    EXPECT_FALSE(row->bar()->moveLink(QUuid::createUuid(), docs));
    EXPECT_EQ(labelsOf(w.stored().links), (QStringList{"Dev server", "Docs"}));

    // The "+" adds through the form in a popover.
    row->bar()->setAddingLink(true);
    EditProjectLinksSheet *add = row->bar()->addForm();
    ASSERT_NE(add, nullptr);
    typeInto(add->labelField(), QStringLiteral("Status"));
    typeInto(add->urlField(), QStringLiteral("https://status.example"));
    QTest::keyClick(add->urlField()->lineEdit(), Qt::Key_Return);
    w.settle();
    EXPECT_EQ(labelsOf(w.stored().links), (QStringList{"Dev server", "Docs", "Status"}));

    // Delete removes at once; the last one gone takes the row and the group with it.
    for (const ProjectLink &link : w.stored().links)
        w.row<SidebarLinksRow>(SidebarRow::Kind::links)->bar()->remove(link);
    w.settle();
    EXPECT_TRUE(w.stored().links.isEmpty());
    EXPECT_TRUE(describe(w.view->rows()).isEmpty());

    reload(w);
    EXPECT_TRUE(workspaceIn(*w.s.state, w.workspace.id).links.isEmpty());
}

TEST(NoProjectCommands, EditingAWorkspaceCommandSavesToTheWorkspacesList)
{
    SidebarWorld w;
    const QuickCommand tests = makeCommand(QStringLiteral("Tests"), QStringLiteral("npm test"));
    const QuickCommand lint = makeCommand(QStringLiteral("Lint"), QStringLiteral("npm run lint"));
    const Project folder = addFolder(w, {}, {tests, lint});
    // A second folder, whose list must stay untouched.
    std::optional<Project> other = w.s.state->addProject(w.folder(QStringLiteral("api")), w.workspace.id);
    ASSERT_TRUE(other);
    w.s.state->removeProject(folder.id);
    w.settle();

    // The sidebar's "Edit" hands the sheet the workspace as the owner.
    std::optional<std::pair<QuickCommand, QuickCommandOwner>> asked;
    w.view->actions().editQuickCommand = [&](const QuickCommand &command, const QuickCommandOwner &owner) {
        asked.emplace(command, owner);
    };
    auto *row = w.row<ActionSidebarRow>(SidebarRow::Kind::action, QStringLiteral("Tests"));
    ASSERT_NE(row, nullptr);
    QMenu menu;
    row->fillMenu(menu);
    for (QAction *action : menu.actions()) {
        if (action->text() == QLatin1String("Edit"))
            action->trigger();
    }
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->second.isWorkspace(w.workspace.id));

    EditQuickCommandSheet sheet(w.s.state->workspaceStore(), w.theme, asked->second, asked->first, [] {});
    typeInto(sheet.nameField(), QStringLiteral("Unit tests"));
    typeInto(sheet.commandField(), QStringLiteral("npm run test:unit"));
    sheet.save();
    w.settle();
    ASSERT_EQ(w.stored().quickCommands.size(), 2);
    EXPECT_EQ(w.stored().quickCommands[0].id, tests.id);
    EXPECT_EQ(w.stored().quickCommands[0].name, QStringLiteral("Unit tests"));
    EXPECT_EQ(w.stored().quickCommands[0].command, QStringLiteral("npm run test:unit"));
    EXPECT_TRUE(w.stored().projectWithId(other->id)->quickCommands.isEmpty());
    EXPECT_EQ(describe(w.view->rows()),
              (QStringList{"project api", "label No Project", "action Unit tests", "action Lint"}));

    // The bar of a service of no folder offers the same commands and edits the same list.
    const Service loose = addFolderlessService(w, QStringLiteral("loose"));
    QuickCommandsBar bar(*w.s.state, w.theme, w.s.state->viewModel(loose.id));
    ASSERT_EQ(bar.actions().size(), 2);
    EXPECT_TRUE(bar.actions()[1].owner.isWorkspace(w.workspace.id));
    EXPECT_TRUE(bar.handleDrop(lint.id, bar.actions()[0]));
    w.settle();
    EXPECT_EQ(namesOf(w.stored().quickCommands), (QStringList{"Lint", "Unit tests"}));
    bar.editCommand(bar.actions()[0]);
    auto *fromBar = bar.window()->findChild<EditQuickCommandSheet *>();
    ASSERT_NE(fromBar, nullptr);
    typeInto(fromBar->nameField(), QStringLiteral("Lint all"));
    fromBar->save();
    w.settle();
    EXPECT_EQ(namesOf(w.stored().quickCommands), (QStringList{"Lint all", "Unit tests"}));
    bar.deleteCommand(bar.actions()[1]);
    w.settle();
    EXPECT_EQ(namesOf(w.stored().quickCommands), (QStringList{"Lint all"}));

    reload(w);
    EXPECT_EQ(namesOf(workspaceIn(*w.s.state, w.workspace.id).quickCommands), (QStringList{"Lint all"}));
}

TEST(NoProjectAgents, AFolderlessSessionIsListedUnderNoProject)
{
    SidebarWorld w;
    const Service loose = addFolderlessService(w, QStringLiteral("loose"));
    AgentSession agent = w.s.addAgent(QUuid::createUuid(), loose.id);
    agent.name = QStringLiteral("helper");
    w.s.h.sessions->agentSessions.insert(agent.id, agent);
    w.settle();
    EXPECT_EQ(describe(w.view->rows()), (QStringList{"label No Project", "service loose", "agent helper"}));
}

// ---- Snapshots -------------------------------------------------------------------------------

class NoProjectSnapshots : public ThemedTest {};

TEST_P(NoProjectSnapshots, LinksAndCommandsLeftByARemovedFolder)
{
    SidebarWorld w(GetParam().theme);
    const Project folder = addFolder(w,
                                     {makeLink(QStringLiteral("Docs"), QStringLiteral("https://docs.example")),
                                      makeLink(QStringLiteral("Local"), QStringLiteral("localhost:3000"))},
                                     {makeCommand(QStringLiteral("Tests"), QStringLiteral("npm test")),
                                      makeCommand(QStringLiteral("Storybook"), QStringLiteral("npm run storybook"))});
    std::optional<Project> api = w.s.state->addProject(w.folder(QStringLiteral("api")), w.workspace.id);
    ASSERT_TRUE(api);
    addFolderlessService(w, QStringLiteral("scratch"));
    w.s.state->removeProject(folder.id);
    w.view->resize(280, 300);
    w.settle();
    saveSnapshot(w.view.get(), snap(QStringLiteral("Sidebar-no-project")));

    // The chips sit in the row, drawn in the control colour on the sidebar.
    auto *row = w.row<SidebarLinksRow>(SidebarRow::Kind::links);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->bar()->chips().size(), 2);
    const QImage image = render(w.view.get());
    LinkChip *chip = row->bar()->chips()[0];
    const QPoint inside = chip->mapTo(w.view.get(), QPoint(2, chip->height() / 2));
    EXPECT_TRUE(pixelIs(image, inside, theme.control(), 8));
    const QRect chipArea(chip->mapTo(w.view.get(), QPoint(0, 0)), chip->size());
    EXPECT_TRUE(w.view->rect().contains(chipArea));
}

INSTANTIATE_TEST_SUITE_P(Themes, NoProjectSnapshots, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test
