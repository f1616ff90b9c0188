// The sidebar's rows as tables: workspaces in, the flat list of rows out, with their groups,
// labels, marks and order, and the identities the list keeps row views by.

#include "shell/sidebar/SidebarRowModel.h"
#include "model/Json.h"

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Every call draws a fresh id, so two folders with equal names still count as two, though their
// root paths are then equal.
Project folder(const QString &name)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.rootPath = QStringLiteral("/work/") + name;
    return p;
}

// With a folder given, the service takes that folder's root path and id; without one, projectId
// stays empty and the path lies outside /work, which makes it a service of the workspace itself.
Service service(const QString &name, const std::optional<Project> &in = std::nullopt)
{
    Service s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.command = QStringLiteral("sleep 30");
    s.workingDirectory = in ? in->rootPath : QStringLiteral("/elsewhere/") + name;
    s.projectId = in ? std::optional<QUuid>(in->id) : std::nullopt;
    return s;
}

// The minute sets the creation time within one fixed hour in UTC, so the sessions of a case have a
// known age order on any machine. It has to stay within 0 to 59, or QTime is invalid.
AgentSession agent(const QString &name, int minute)
{
    AgentSession a;
    a.id = QUuid::createUuid();
    a.agentType = AgentType::claude();
    a.name = name;
    a.createdAt = QDateTime(QDate(2026, 1, 1), QTime(10, minute), Qt::UTC);
    return a;
}

// Differs from an agent session only in its type, so the rows still read "agent ..." and the type
// shows only in the label of the group.
AgentSession terminal(const QString &name, int minute)
{
    AgentSession t = agent(name, minute);
    t.agentType = AgentType(QStringLiteral("shell"));
    return t;
}

// The values are matched to the members of QuickCommand by position, so a change in the order of
// those members must be followed here.
QuickCommand command(const QString &name)
{
    return QuickCommand{QUuid::createUuid(), name, QStringLiteral("make ") + name, QString(),
                        QStringLiteral("terminal")};
}

// The path ends in the branch name, which keeps the paths of two worktrees apart; row ids are
// built from that path.
GitWorktree worktree(const QString &branch)
{
    GitWorktree w;
    w.path = QStringLiteral("/work/trees/") + branch;
    w.head = QStringLiteral("0123456789abcdef");
    w.branch = branch;
    return w;
}

// One table case: a world made by `make`, and the rows it gives.
struct World {
    QList<Workspace> workspaces;
    QHash<QUuid, QList<AgentSession>> agents;     // by folder
    QHash<QUuid, QList<AgentSession>> folderless; // by workspace
    QHash<QUuid, QList<GitWorktree>> worktrees;   // by folder
    // Services listed here stay in their workspace, but liveService answers nothing for them.
    QSet<QUuid> withoutViewModel;
    // Cases set the plain switches and id sets here; finish() adds the workspaces and the lookup
    // functions to a copy.
    SidebarRowModel::Inputs inputs;

    // Returns a reference into the list, which a later add() may move, so a case has to be done
    // with the reference before it adds another workspace.
    Workspace &add(const QString &name)
    {
        Workspace w;
        w.id = QUuid::createUuid();
        w.name = name;
        w.color = QStringLiteral("34D399");
        workspaces.append(w);
        // Only the first workspace added becomes the selected one. A case that wants another
        // selection, or one that matches nothing, sets it after adding.
        if (!inputs.selectedWorkspaceId) {
            inputs.selectedWorkspaceId = w.id;
        }
        return workspaces.last();
    }
    // The workspaces are copied as they are now, while the lookups capture this World and read it
    // when called. The World must therefore outlive the returned inputs and whatever calls them.
    SidebarRowModel::Inputs finish()
    {
        SidebarRowModel::Inputs in = inputs;
        in.workspaces = workspaces;
        // The whole map is handed out whichever workspace is asked for; its keys are folder ids,
        // so the sessions of different folders stay apart.
        in.agentSessionsByProject = [this](const Workspace &) { return agents; };
        in.folderlessAgentSessions = [this](const Workspace &w) { return folderless.value(w.id); };
        in.worktreesOf = [this](const Project &p) { return worktrees.value(p.id); };
        in.liveService = [this](const QUuid &id) -> std::optional<Service> {
            // Tested before the search, because a hidden service is still stored in its workspace
            // and the loop below would find it.
            if (withoutViewModel.contains(id)) {
                return std::nullopt;
            }
            for (const Workspace &w : std::as_const(workspaces)) {
                // A workspace keeps its services in projects and its folders in folders, here and
                // in all the cases below.
                for (const Service &s : w.projects) {
                    if (s.id == id) {
                        return s;
                    }
                }
            }
            return std::nullopt;
        };
        return in;
    }
};

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores. The expected lines are in the form debugText() gives.
struct RowCase {
    const char *name;
    std::function<void(World &)> make;
    QStringList expected;
};

// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const RowCase &c, std::ostream *os)
{
    *os << c.name;
}

// Comparing lines of text lets a failed test show which rows differ and at what place.
QStringList describe(const QList<SidebarRow> &rows)
{
    QStringList lines;
    for (const SidebarRow &row : rows) {
        lines.append(row.debugText());
    }
    return lines;
}

// An expanded folder "web" in the only workspace.
Project &openFolder(World &w, const QString &name = QStringLiteral("web"))
{
    // Creates the workspace only when there is none, so a case may call this first or after its
    // own add(). The returned reference points into the folder list and may dangle once another
    // folder is appended.
    Workspace &ws = w.workspaces.isEmpty() ? w.add(QStringLiteral("Main")) : w.workspaces.first();
    ws.folders.append(folder(name));
    w.inputs.expandedProjectIds.insert(ws.folders.last().id);
    return ws.folders.last();
}

// Each case fills a World of its own, so nothing carries over from one to the next.
const RowCase rowCases[] = {
    {"OneWorkspaceStartsWithItsFirstFolder",
     [](World &w) {
         Workspace &ws = w.add(QStringLiteral("Main"));
         ws.folders = {folder(QStringLiteral("api"))};
         // The second workspace is neither selected nor shown by the switch, so its folder must
         // not appear, and the one workspace that is listed gets no header row.
         w.add(QStringLiteral("Other")).folders = {folder(QStringLiteral("hidden"))};
     },
     {QStringLiteral("project api")}},
    {"TwoWorkspacesEachAfterItsHeader",
     [](World &w) {
         w.add(QStringLiteral("Main")).folders = {folder(QStringLiteral("api"))};
         w.add(QStringLiteral("Other")).folders = {folder(QStringLiteral("site"))};
         w.inputs.showsAllWorkspaces = true;
     },
     {QStringLiteral("workspace Main"), QStringLiteral("project api"), QStringLiteral("workspace Other"),
      QStringLiteral("project site")}},
    {"FocusListsEveryWorkspaceWhateverTheSwitch",
     [](World &w) {
         w.add(QStringLiteral("Main"));
         w.add(QStringLiteral("Other"));
         w.inputs.focusSelected = true;
         // The selected id matches no workspace and showsAllWorkspaces is left alone, so
         // focusSelected by itself has to bring out both headers. The next case has the same kind
         // of id without focus and lists nothing.
         w.inputs.selectedWorkspaceId = QUuid::createUuid();
     },
     {QStringLiteral("workspace Main"), QStringLiteral("workspace Other")}},
    {"NoSelectionListsNothing",
     [](World &w) {
         w.add(QStringLiteral("Main")).folders = {folder(QStringLiteral("api"))};
         w.inputs.selectedWorkspaceId = QUuid::createUuid();
     },
     {}},
    {"TwoItemsHaveNoLabels",
     [](World &w) {
         Project &p = openFolder(w);
         w.workspaces[0].projects = {service(QStringLiteral("dev"), p)};
         // One service and one agent make two items, one short of the three at which labels
         // appear.
         w.agents[p.id] = {agent(QStringLiteral("claude"), 1)};
     },
     {QStringLiteral("project web open"), QStringLiteral("service dev"), QStringLiteral("agent claude")}},
    {"ThreeItemsLabelEveryGroup",
     [](World &w) {
         Project &p = openFolder(w);
         w.workspaces[0].projects = {service(QStringLiteral("dev"), p)};
         w.agents[p.id] = {agent(QStringLiteral("claude"), 1)};
         // The worktree is the third item: 1 service + 1 agent + 1 worktree = 3, and now each
         // group has its label, even with a single row in it.
         w.worktrees[p.id] = {worktree(QStringLiteral("feature-x"))};
     },
     {QStringLiteral("project web open"), QStringLiteral("label Services"), QStringLiteral("service dev"),
      QStringLiteral("label Agents"), QStringLiteral("agent claude"), QStringLiteral("label Worktrees"),
      QStringLiteral("worktree feature-x")}},
    {"NoServicesShowsTheAddRowWithoutALabel",
     [](World &w) {
         Project &p = openFolder(w);
         // The "add service" row stands in for the missing services and does not count as an item:
         // with it the two agents would make three, and labels would show.
         w.agents[p.id] = {agent(QStringLiteral("one"), 1), agent(QStringLiteral("two"), 2)};
     },
     {QStringLiteral("project web open"), QStringLiteral("add service"), QStringLiteral("agent one"),
      QStringLiteral("agent two")}},
    {"ThreeSessionsLabelOnlyTheAgents",
     [](World &w) {
         Project &p = openFolder(w);
         // Three sessions reach the limit by themselves, yet the add row still gets no "Services"
         // label above it.
         w.agents[p.id] = {agent(QStringLiteral("one"), 1), agent(QStringLiteral("two"), 2),
                           agent(QStringLiteral("three"), 3)};
     },
     {QStringLiteral("project web open"), QStringLiteral("add service"), QStringLiteral("label Agents"),
      QStringLiteral("agent one"), QStringLiteral("agent two"), QStringLiteral("agent three")}},
    {"PlainTerminalsAloneAreLabelledTerminals",
     [](World &w) {
         Project &p = openFolder(w);
         // The label reads "Terminals" only because all three sessions are of the shell type; the
         // next case shows that one agent among them turns it back to "Agents".
         w.agents[p.id] = {terminal(QStringLiteral("one"), 1), terminal(QStringLiteral("two"), 2),
                           terminal(QStringLiteral("three"), 3)};
     },
     {QStringLiteral("project web open"), QStringLiteral("add service"), QStringLiteral("label Terminals"),
      QStringLiteral("agent one"), QStringLiteral("agent two"), QStringLiteral("agent three")}},
    {"AnAgentAmongTerminalsKeepsTheAgentsLabel",
     [](World &w) {
         Project &p = openFolder(w);
         w.agents[p.id] = {terminal(QStringLiteral("one"), 1), agent(QStringLiteral("claude"), 2),
                           terminal(QStringLiteral("three"), 3)};
     },
     {QStringLiteral("project web open"), QStringLiteral("add service"), QStringLiteral("label Agents"),
      QStringLiteral("agent one"), QStringLiteral("agent claude"), QStringLiteral("agent three")}},
    {"FoldersByNameIgnoringCaseAndKeepingStoredOrder",
     [](World &w) {
         Workspace &ws = w.add(QStringLiteral("Main"));
         // "Alpha" and "alpha" are equal when case is ignored, so they must keep their stored
         // order, while "zeta", stored first, moves to the end.
         ws.folders = {folder(QStringLiteral("zeta")), folder(QStringLiteral("Alpha")),
                       folder(QStringLiteral("alpha"))};
     },
     {QStringLiteral("project Alpha"), QStringLiteral("project alpha"), QStringLiteral("project zeta")}},
    {"AGapFollowsOnlyAnOpenFolder",
     [](World &w) {
         Workspace &ws = w.add(QStringLiteral("Main"));
         ws.folders = {folder(QStringLiteral("a")), folder(QStringLiteral("b")), folder(QStringLiteral("c"))};
         // Only "a" is open, so "b" right after it has the gap; "c" follows the closed "b" and has
         // none.
         w.inputs.expandedProjectIds = {ws.folders[0].id};
     },
     {QStringLiteral("project a open"), QStringLiteral("add service"), QStringLiteral("project b gap"),
      QStringLiteral("project c")}},
    {"FolderlessServicesLastByName",
     [](World &w) {
         Workspace &ws = w.add(QStringLiteral("Main"));
         ws.folders = {folder(QStringLiteral("web"))};
         // A comparison that minds case would put "Bravo" before "alpha"; the expected order
         // alpha, Bravo, zulu rules that out.
         ws.projects = {service(QStringLiteral("zulu")), service(QStringLiteral("Bravo")),
                        service(QStringLiteral("alpha"))};
     },
     {QStringLiteral("project web"), QStringLiteral("label No Project"), QStringLiteral("service alpha"),
      QStringLiteral("service Bravo"), QStringLiteral("service zulu")}},
    {"AServiceWithoutViewModelHasNoRowButCounts",
     [](World &w) {
         Project &p = openFolder(w);
         Service hidden = service(QStringLiteral("hidden"), p);
         w.withoutViewModel.insert(hidden.id);
         // Three items are stored, dev, hidden and claude, so the labels appear although only two
         // of them have rows.
         w.workspaces[0].projects = {service(QStringLiteral("dev"), p), hidden};
         w.agents[p.id] = {agent(QStringLiteral("claude"), 1)};
     },
     {QStringLiteral("project web open"), QStringLiteral("label Services"), QStringLiteral("service dev"),
      QStringLiteral("label Agents"), QStringLiteral("agent claude")}},
    {"MarksReachACollapsedFolder",
     [](World &w) {
         Workspace &ws = w.add(QStringLiteral("Main"));
         ws.folders = {folder(QStringLiteral("web")), folder(QStringLiteral("api"))};
         Service shown = service(QStringLiteral("dev"), ws.folders[0]);
         ws.projects = {shown, service(QStringLiteral("loose"))};
         // The folder "web" is closed, so the mark of its service moves up to the folder row. The
         // loose service has a row of its own and carries its mark there.
         w.inputs.markedIds = {shown.id, ws.projects[1].id};
     },
     {QStringLiteral("project api"), QStringLiteral("project web marked"), QStringLiteral("label No Project"),
      QStringLiteral("service loose marked")}},
    {"OneOwnerHidesOwnerNames",
     [](World &w) {
         Project &p = openFolder(w);
         // Both actions belong to the folder, so naming the owner would tell nothing; two items
         // also stay below the limit for labels.
         p.quickCommands = {command(QStringLiteral("build")), command(QStringLiteral("test"))};
     },
     {QStringLiteral("project web open"), QStringLiteral("add service"), QStringLiteral("action build"),
      QStringLiteral("action test")}},
    {"TwoOwnersShowOwnerNames",
     [](World &w) {
         Project &p = openFolder(w);
         p.quickCommands = {command(QStringLiteral("build"))};
         Service s = service(QStringLiteral("dev"), p);
         // The commands are set before the service is copied into the workspace below; set
         // afterwards they would be missing from the stored copy. The folder and the service each
         // own one action, so both rows name their owner, the folder's first.
         s.quickCommands = {command(QStringLiteral("seed"))};
         w.workspaces[0].projects = {s};
     },
     {QStringLiteral("project web open"), QStringLiteral("label Services"), QStringLiteral("service dev"),
      QStringLiteral("label Actions"), QStringLiteral("action build owner"), QStringLiteral("action seed owner")}},
    {"WhatAFolderLeftIsListedUnderNoProject",
     [](World &w) {
         Workspace &ws = w.add(QStringLiteral("Main"));
         ws.projects = {service(QStringLiteral("dev"))};
         ws.quickCommands = {command(QStringLiteral("build"))};
         // Service, agent and action make three items here too, but outside a folder the "No
         // Project" label is the only one, and the groups follow it without labels of their own.
         w.folderless[ws.id] = {agent(QStringLiteral("claude"), 1)};
     },
     {QStringLiteral("label No Project"), QStringLiteral("service dev"), QStringLiteral("agent claude"),
      QStringLiteral("action build")}},
};

class SidebarRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(SidebarRows, ListsTheRowsInOrder)
{
    World world;
    // The World stays alive on the stack while rows() runs, as the lookups made by finish() need.
    GetParam().make(world);
    EXPECT_EQ(describe(SidebarRowModel::rows(world.finish())), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SidebarRows, ::testing::ValuesIn(rowCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SidebarRowIds, AreBuiltFromUpperCaseIdsAndWorktreePaths)
{
    World world;
    Project &p = openFolder(world);
    const QUuid ws = world.workspaces[0].id;
    Service s = service(QStringLiteral("dev"), p);
    world.workspaces[0].projects = {s};
    world.agents[p.id] = {agent(QStringLiteral("claude"), 1)};
    // Two worktrees in one folder differ in their ids only by path. With the service and the agent
    // they make four items, so the label rows, whose ids are checked as well, are present.
    world.worktrees[p.id] = {worktree(QStringLiteral("a")), worktree(QStringLiteral("b"))};
    const QList<SidebarRow> rows = SidebarRowModel::rows(world.finish());
    QStringList ids;
    for (const SidebarRow &row : rows) {
        ids.append(row.id());
    }
    // Most ids start from the workspace and folder together; the service's id is made of the
    // workspace and the service, without the folder.
    const QString pair = json::uuidText(ws) + u'-' + json::uuidText(p.id);
    EXPECT_EQ(ids,
              (QStringList{QStringLiteral("project-") + pair, QStringLiteral("label-services-") + pair,
                           QStringLiteral("service-") + json::uuidText(ws) + u'-' + json::uuidText(s.id),
                           QStringLiteral("label-agents-") + pair,
                           QStringLiteral("agent-") + pair + u'-' + json::uuidText(world.agents[p.id][0].id),
                           QStringLiteral("label-worktrees-") + pair,
                           QStringLiteral("worktree-") + pair + QStringLiteral("-/work/trees/a"),
                           QStringLiteral("worktree-") + pair + QStringLiteral("-/work/trees/b")}));
    // Equal ids would collapse in the set, so seven distinct ids among the eight rows would fail
    // here.
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
}

TEST(SidebarRowIds, NoProjectLabelHasExtraPadding)
{
    World world;
    world.add(QStringLiteral("Main")).projects = {service(QStringLiteral("dev"))};
    const QList<SidebarRow> rows = SidebarRowModel::rows(world.finish());
    ASSERT_FALSE(rows.isEmpty());
    // The label belongs to no folder, so the workspace id alone completes its id.
    EXPECT_EQ(rows[0].id(), QStringLiteral("label-ungrouped-") + json::uuidText(world.workspaces[0].id));
    EXPECT_EQ(rows[0].extraTopPadding, 6);
}

} // namespace
} // namespace bramblet::test
