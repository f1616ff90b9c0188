// The new-pane chooser over a real application state and a fixture harness folder: the rows of
// every step for a profile of two workspaces, the keys and the pointer, going back, placing a
// terminal, a service and a link into the pane or into a new view, installs under a real shell,
// and snapshots in a dark and a light theme.

#include "Snapshot.h"
#include "StateHarness.h"
#include "agent_panes/AgentInstallCommand.h"
#include "agents/AgentTypeInfo.h"
#include "agents/HarnessRegistry.h"
#include "devices/AndroidDevices.h"
#include "model/Layout.h"
#include "model/ThemeDefinition.h"
#include "onboarding/LayoutEmptyStateView.h"
#include "state/AppState.h"
#include "state/SelectionStore.h"
#include "support/TestSupport.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheet.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace bramblet;
using namespace bramblet::test;

namespace {

using Step = LayoutEmptyStateView::Step;

// Keeps the rows' order, so comparing the result with a QStringList checks which rows are offered
// and in what order. Tests that care about one row alone use contains or rowWithId instead.
QStringList ids(const QList<EmptyPanelChoice> &rows)
{
    QStringList out;
    for (const EmptyPanelChoice &row : rows)
        out.append(row.id);
    return out;
}

// A copy: the choices are made anew on every call, so a pointer into them would outlive its list.
std::optional<EmptyPanelChoice> rowWithId(const QList<EmptyPanelChoice> &rows, const QString &id)
{
    // The first row with the id wins, and nullopt stands for a row that is not offered. Tests use
    // that both to require a row and to prove that one is absent.
    for (const EmptyPanelChoice &row : rows) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

// Row ids carry a UUID without braces and in upper case, while QUuid::toString writes lower case.
// QString compares with regard to case, so an id built without toUpper would match no row that has
// a letter in its UUID.
QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Gives every call a new id and stores the path as it stands, without creating the folder. The
// fixture makes the directories itself.
Project makeFolder(const QString &name, const QString &path)
{
    Project p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.rootPath = path;
    return p;
}

// Two workspaces: "Main" with the folders "web" and "Api" (services "frontend" with two links and
// "backend" without) and "Other" with the folder "tools" and the service "docs" with one link; a
// view "New View" in Main with one empty pane; harnesses "shell", "present" (runs sh), "missing"
// (its program nowhere, an install command) and "gone" (no program, no install command).
struct ChooserFixture {
    // Members are destroyed in reverse order, so the registry goes before the folder it was loaded
    // from, and the theme and the state go last. Choosers hold on to the state, the theme and the
    // registry, so a test declares its chooser after the fixture.
    StateHarness harness;
    Theme theme;
    QTemporaryDir harnessDir;
    QTemporaryDir folders;
    std::unique_ptr<HarnessRegistry> registry;
    Workspace main, other;
    Service frontend, backend, docs;
    Project web, api, tools;
    // Only a starting value: a view belongs to a workspace, and main has no id until the
    // constructor body has made it. The constructor then replaces this view with one made for
    // main.id.
    Layout view = Layout::makeNew(QUuid());
    QUuid panelId;

    ChooserFixture()
    {
        // An empty program name marks the harness that becomes the "terminal" row, and nullopt
        // writes no install entry. The four files have to exist before the registry loads below.
        writeHarness(QStringLiteral("shell"), QStringLiteral("Terminal"), QString(), std::nullopt);
        writeHarness(QStringLiteral("present"), QStringLiteral("Present"), QStringLiteral("sh"), std::nullopt);
        writeHarness(QStringLiteral("missing"), QStringLiteral("Missing"),
                     QStringLiteral("bramblet-chooser-never-installed"), QStringLiteral("exit 1"));
        writeHarness(QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("bramblet-chooser-gone"),
                     std::nullopt);
        // No adb, whatever the machine has: the device step has its own tests over a fake one.
        AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{});
        // The first folder is left empty and the second is the temporary one, so the harness files
        // written above are what the registry is given to load.
        registry = std::make_unique<HarnessRegistry>(HarnessRegistry::Folders{QString(), harnessDir.path()});
        registry->load();
        // The cache of found programs is static and outlives a fixture. Clearing it makes the
        // chooser look up "sh" and the invented program names afresh instead of using an answer
        // from an earlier test.
        AgentTypeInfo::clearExecutableCache();

        // The state() accessor dereferences harness.state, so the harness is made and loaded
        // before the first workspace is added.
        harness.make();
        harness.load();
        for (const char *name : {"web", "api", "tools"})
            QDir(folders.path()).mkpath(QString::fromLatin1(name));
        web = makeFolder(QStringLiteral("web"), folders.filePath(QStringLiteral("web")));
        api = makeFolder(QStringLiteral("Api"), folders.filePath(QStringLiteral("api")));
        tools = makeFolder(QStringLiteral("tools"), folders.filePath(QStringLiteral("tools")));
        frontend = makeService(QStringLiteral("frontend"));
        frontend.workingDirectory = web.rootPath;
        frontend.projectId = web.id;
        // The two links cover both title forms: the labelled one is listed as "frontend · App",
        // and the one with an empty label as plain "frontend".
        frontend.links = {
            ProjectLink{QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("http://127.0.0.1:3000")},
            ProjectLink{QUuid::createUuid(), QString(), QStringLiteral("http://127.0.0.1:3000/admin")}};
        // Without links this service counts in "2 in this workspace" and has a row in the service
        // step, yet adds nothing to the browser step.
        backend = makeService(QStringLiteral("backend"));
        backend.workingDirectory = web.rootPath;
        backend.projectId = web.id;
        docs = makeService(QStringLiteral("docs"));
        docs.workingDirectory = tools.rootPath;
        docs.projectId = tools.id;
        docs.links = {
            ProjectLink{QUuid::createUuid(), QStringLiteral("Docs"), QStringLiteral("http://127.0.0.1:4000")}};
        main = makeWorkspace(QStringLiteral("Main"), {frontend, backend});
        // Added as web, then Api, so the expected order Api, web shows that the chooser sorts the
        // folders instead of keeping the order they were added in.
        main.folders = {web, api};
        other = makeWorkspace(QStringLiteral("Other"), {docs});
        other.folders = {tools};
        state().addWorkspace(main);
        state().addWorkspace(other);
        view = Layout::makeNew(main.id);
        // An EXPECT, because a fatal assertion returns from the enclosing function and does not
        // compile inside a constructor. If adding failed, firstPanelId would find no view and
        // leave panelId null.
        EXPECT_TRUE(state().addLayout(view));
        panelId = firstPanelId(view.id);
        StateHarness::settle();
    }

    ~ChooserFixture()
    {
        // Both settings are static, so they would otherwise reach the tests that follow in the
        // same process. Passing nullopt sets no tool paths at all, unlike the constructor's
        // ToolPaths{}, which is a set of paths that are empty.
        AgentTypeInfo::clearExecutableCache();
        AndroidDevices::setToolsForTesting(std::nullopt);
    }

    // Writes one JSON file named after the id. Opening with WriteOnly truncates, so a second call
    // with the same id replaces the harness; the install tests give "missing" another command this
    // way. The registry sees the change only after another load().
    void writeHarness(const QString &id, const QString &name, const QString &binary,
                      const std::optional<QString> &install)
    {
        QJsonObject object{{QStringLiteral("id"), id},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("binary"), binary},
                           {QStringLiteral("symbol"), QStringLiteral("terminal")}};
        // With nullopt the key is left out altogether. That is what separates "gone", which gets
        // no row at all, from "missing", which gets an install row.
        if (install)
            object.insert(QStringLiteral("install"), *install);
        QFile file(harnessDir.filePath(id + QStringLiteral(".json")));
        // A failure here returns from writeHarness alone; the caller carries on with that harness
        // file missing. The file is closed, and so flushed, when the function ends, before the
        // registry reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(object).toJson());
    }

    AppState &state() { return *harness.state; }

    // Gives a null id when the view is unknown or has no panes, so callers get a value that
    // matches no pane instead of a failed dereference.
    QUuid firstPanelId(const QUuid &layoutId)
    {
        const std::optional<Layout> layout = state().layoutWithId(layoutId);
        return layout && !layout->root.allPanels().isEmpty() ? layout->root.allPanels().first().id : QUuid();
    }

    // The chooser as it sits in a pane: it gets the pane and the view but no workspace, which it
    // has to find through the view. The registry is passed as a plain pointer and stays owned by
    // the fixture. The fixed size keeps row positions and snapshots the same from run to run.
    std::unique_ptr<LayoutEmptyStateView> paneChooser()
    {
        auto chooser = std::make_unique<LayoutEmptyStateView>(state(), theme, panelId, view.id, std::nullopt, nullptr,
                                                              nullptr, registry.get());
        chooser->resize(720, 640);
        return chooser;
    }
    // The chooser as it stands for a workspace without a pane: no pane and no view are given, so
    // whatever is chosen opens in a new view of that workspace instead of filling a pane.
    std::unique_ptr<LayoutEmptyStateView> workspaceChooser(const QUuid &workspaceId)
    {
        auto chooser = std::make_unique<LayoutEmptyStateView>(state(), theme, std::nullopt, std::nullopt, workspaceId,
                                                              nullptr, nullptr, registry.get());
        chooser->resize(720, 640);
        return chooser;
    }
    // Reads the state anew on every call, so it shows what a choice has just placed. It is nullopt
    // when the view or the pane is gone; an empty pane still has content, of the project kind with
    // a placeholder id.
    std::optional<PanelContent> paneContent()
    {
        const std::optional<Layout> layout = state().layoutWithId(view.id);
        if (!layout)
            return std::nullopt;
        const std::optional<LayoutNode::PanelNode> panel = layout->root.findPanel(panelId);
        if (!panel)
            return std::nullopt;
        return panel->content;
    }
};

} // namespace

TEST(NewPaneChooserRows, KindStepOffersTerminalUsableAgentsAndInstallsInOrder)
{
    ChooserFixture f;
    auto chooser = f.paneChooser();
    // "shell" comes first as the terminal, and "present" is an agent row because sh is found.
    // "missing" has no program but a command, so it moves to the end as an install row, and "gone"
    // has neither and is left out. The indexes used below rely on this order.
    EXPECT_EQ(ids(chooser->choices()),
              (QStringList{"terminal", "agent-present", "browser", "service", "add-project", "install-missing"}));
    const QList<EmptyPanelChoice> rows = chooser->choices();
    EXPECT_EQ(rows.at(0).title, QStringLiteral("Terminal"));
    EXPECT_TRUE(rows.at(0).opensStep);
    // Counts frontend and backend; docs belongs to the workspace Other and is left out.
    EXPECT_EQ(rows.at(3).subtitle, QStringLiteral("2 in this workspace"));
    EXPECT_FALSE(rows.at(4).opensStep);
    EXPECT_EQ(rows.at(5).title, QStringLiteral("Install Missing"));
    EXPECT_EQ(rows.at(5).subtitle, QStringLiteral("exit 1"));
    EXPECT_TRUE(rows.at(5).isSecondary);
    EXPECT_EQ(chooser->prompt(), QStringLiteral("What do you want to open?"));
    EXPECT_FALSE(chooser->showsPaneSubtitle()) << "a one-pane view has no subtitle";
    EXPECT_TRUE(chooser->shouldTakeFocus());
}

TEST(NewPaneChooserRows, ServiceCountTextFollowsTheWorkspaces)
{
    ChooserFixture f;
    // Other holds one service; a workspace of its own with none.
    Workspace empty = makeWorkspace(QStringLiteral("Empty"));
    f.state().addWorkspace(empty);
    StateHarness::settle();
    struct Case {
        std::optional<QUuid> workspace;
        const char *subtitle;
    };
    // A workspace with services counts its own: 2 for Main, 1 for Other. Empty has none, so it
    // counts the others, 2 + 1 = 3. The last id belongs to no workspace, so there is no "this" or
    // "other" to speak of and the same 3 are called "your workspaces".
    for (const Case &c : {Case{f.main.id, "2 in this workspace"}, Case{f.other.id, "1 in this workspace"},
                          Case{empty.id, "3 in other workspaces"}, Case{QUuid::createUuid(), "3 in your workspaces"}}) {
        auto chooser = f.workspaceChooser(*c.workspace);
        const std::optional<EmptyPanelChoice> service = rowWithId(chooser->choices(), QStringLiteral("service"));
        ASSERT_TRUE(service);
        EXPECT_EQ(service->subtitle, QString::fromLatin1(c.subtitle));
    }
}

TEST(NewPaneChooserRows, FolderStepListsHomeOwnFoldersSortedThenOtherWorkspaces)
{
    ChooserFixture f;
    auto chooser = f.paneChooser();
    // The step's rows can be asked for directly, without going to the step. The list runs from the
    // home folder through Main's folders to the row for another folder, and ends with the folders
    // of the other workspace.
    const QList<EmptyPanelChoice> shell = chooser->folderChoices(AgentType(QStringLiteral("shell")));
    EXPECT_EQ(ids(shell),
              (QStringList{"home-folder", "folder-" + upper(f.api.id), "folder-" + upper(f.web.id), "other-folder",
                           "folder-" + upper(f.tools.id)}));
    EXPECT_EQ(shell.at(1).title, QStringLiteral("Api")) << "sorted without regard to case";
    EXPECT_FALSE(shell.at(1).section.has_value()) << "the chooser's own workspace has no heading";
    EXPECT_EQ(shell.at(4).section, QStringLiteral("Other"));
    EXPECT_TRUE(shell.at(3).subtitle.isEmpty());
    const QList<EmptyPanelChoice> agent = chooser->folderChoices(AgentType(QStringLiteral("present")));
    // The home folder is offered to the terminal but not to an agent, and for an agent the
    // other-folder row says that the folder picked becomes a project.
    EXPECT_FALSE(ids(agent).contains(QStringLiteral("home-folder")));
    EXPECT_EQ(rowWithId(agent, QStringLiteral("other-folder"))->subtitle, QStringLiteral("Adds it as a project"));

    struct Prompt {
        const char *agent;
        const char *text;
    };
    // The prompt has three sources: a wording of its own for the shell, the registered name
    // "Present" for the id "present", and the bare id for an agent that the registry does not
    // know.
    for (const Prompt &p : {Prompt{"shell", "Which folder should the terminal open in?"},
                            Prompt{"present", "Which folder should Present run in?"},
                            Prompt{"unregistered", "Which folder should unregistered run in?"}}) {
        chooser->go(Step{Step::Kind::folder, AgentType(QString::fromLatin1(p.agent))});
        EXPECT_EQ(chooser->prompt(), QString::fromLatin1(p.text));
    }
}

TEST(NewPaneChooserRows, BrowserStepListsLinksOfEveryWorkspaceWithSections)
{
    ChooserFixture f;
    auto chooser = f.paneChooser();
    const QList<EmptyPanelChoice> rows = chooser->browserChoices();
    // Two links of frontend and one of docs make three rows; backend has no link and no row.
    // Main's links come first, without a heading, since the chooser belongs to Main.
    ASSERT_EQ(ids(rows),
              (QStringList{"link-" + upper(f.frontend.links.at(0).id), "link-" + upper(f.frontend.links.at(1).id),
                           "link-" + upper(f.docs.links.at(0).id)}));
    EXPECT_EQ(rows.at(0).title, QStringLiteral("frontend · App"));
    EXPECT_EQ(rows.at(1).title, QStringLiteral("frontend")) << "an empty label adds nothing";
    EXPECT_EQ(rows.at(2).title, QStringLiteral("docs")) << "a service's only link keeps the service's name";
    EXPECT_EQ(rows.at(2).subtitle, QStringLiteral("http://127.0.0.1:4000"));
    EXPECT_FALSE(rows.at(0).section.has_value());
    EXPECT_EQ(rows.at(2).section, QStringLiteral("Other"));

    // With frontend in the view, its links come first under "In this view".
    f.state().setPanelContent(f.view.id, f.panelId, PanelContent::project(f.frontend.id));
    StateHarness::settle();
    // The same chooser is asked again and sees the changed view, because the rows are not kept
    // from the first call. The size stays 3: frontend's links move under the new heading and are
    // not listed a second time below it.
    const QList<EmptyPanelChoice> inView = chooser->browserChoices();
    ASSERT_EQ(inView.size(), 3);
    EXPECT_EQ(inView.at(0).section, QStringLiteral("In this view"));
    EXPECT_EQ(inView.at(2).section, QStringLiteral("Other"));
}

TEST(NewPaneChooserRows, ServiceStepGroupsServicesIntoProjectCards)
{
    ChooserFixture f;
    auto chooser = f.paneChooser();
    const QList<EmptyPanelChoice> rows = chooser->serviceChoices();
    // Api has no services, so its card holds a secondary row for adding one. The web folder
    // already has frontend and backend and gets no such row; both carry its project id and
    // therefore share one group. The docs service follows under its workspace's heading.
    EXPECT_EQ(ids(rows),
              (QStringList{"new-service", "add-service-" + upper(f.api.id), "service-" + upper(f.frontend.id),
                           "service-" + upper(f.backend.id), "service-" + upper(f.docs.id)}));
    EXPECT_FALSE(rows.at(0).group.has_value());
    EXPECT_EQ(rows.at(1).group->id, "project-" + upper(f.api.id));
    EXPECT_TRUE(rows.at(1).isSecondary);
    EXPECT_EQ(rows.at(2).group->id, rows.at(3).group->id);
    EXPECT_EQ(rows.at(4).section, QStringLiteral("Other"));
    chooser->go(Step{Step::Kind::service, {}});
    EXPECT_EQ(chooser->columnMaxWidth(), 1040);
    // Main's folders come first in sorted order, then the row for a new project, then the folders
    // of other workspaces, the same shape as the folder step but without the home folder.
    EXPECT_EQ(ids(chooser->newServiceChoices()),
              (QStringList{"folder-" + upper(f.api.id), "folder-" + upper(f.web.id), "new-project",
                           "folder-" + upper(f.tools.id)}));
}

TEST(NewPaneChooserKeys, ArrowsWrapHoverHandsOverAndEscapeGoesBack)
{
    ChooserFixture f;
    auto chooser = f.paneChooser();
    chooser->show();
    // Counted on the first step, to which every case below returns, so count - 1 stays the index
    // of the last row throughout the loop.
    const int count = int(chooser->choices().size());
    struct Case {
        std::optional<int> start; // a hovered row, or none
        int key;
        int expected;
    };
    // With the fixture's six rows, Down with nothing highlighted gives 0 and Up gives 5. From 5,
    // Down wraps to 0; from 0, Up wraps to 5; from 3, Down simply moves on to 4.
    for (const Case &c : {Case{std::nullopt, Qt::Key_Down, 0}, Case{std::nullopt, Qt::Key_Up, count - 1},
                          Case{count - 1, Qt::Key_Down, 0}, Case{0, Qt::Key_Up, count - 1}, Case{3, Qt::Key_Down, 4}}) {
        // Opening the step again drops the highlight left by the case before, so a case without a
        // start really begins with no row.
        chooser->go(Step{});
        if (c.start)
            chooser->hoverRow(*c.start, true);
        QTest::keyClick(chooser.get(), Qt::Key(c.key));
        EXPECT_EQ(chooser->highlightedIndex(), c.expected) << c.key << " from " << c.start.value_or(-1);
        EXPECT_TRUE(chooser->isUsingKeys());
    }
    // The pointer takes the highlight back.
    chooser->hoverRow(1, true);
    EXPECT_FALSE(chooser->isUsingKeys());
    EXPECT_EQ(chooser->highlightedIndex(), 1);

    // Escape on the first step passes on; later steps go back, the new-service step to services.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    chooser->go(Step{});
    // Sent by hand instead of with keyClick, because the test has to read the event's accepted
    // flag afterwards. An event starts out accepted, so false means that the chooser declined it
    // and left it to whatever is around it.
    QApplication::sendEvent(chooser.get(), &escape);
    EXPECT_FALSE(escape.isAccepted());
    struct Back {
        Step from;
        Step::Kind to;
    };
    for (const Back &b :
         {Back{Step{Step::Kind::folder, AgentType(QStringLiteral("shell"))}, Step::Kind::kind},
          Back{Step{Step::Kind::browser, {}}, Step::Kind::kind}, Back{Step{Step::Kind::service, {}}, Step::Kind::kind},
          Back{Step{Step::Kind::newService, {}}, Step::Kind::service}}) {
        chooser->go(b.from);
        // Highlights a row first, so that the check after Escape shows the highlight being cleared
        // and not merely never having been set.
        chooser->moveSelection(1);
        QTest::keyClick(chooser.get(), Qt::Key_Escape);
        EXPECT_EQ(chooser->step().kind, b.to);
        EXPECT_FALSE(chooser->highlightedIndex().has_value()) << "a step opens with nothing highlighted";
    }
    // Return on a disabled row does nothing: an empty device step has no rows.
    chooser->go(Step{Step::Kind::device, {}});
    // The fixture provides no adb, so the device step lists nothing and Down has no row to move
    // to.
    QTest::keyClick(chooser.get(), Qt::Key_Down);
    EXPECT_FALSE(chooser->isUsingKeys()) << "an empty list changes nothing, not even the key mode";
}

TEST(NewPaneChooserPlacing, TerminalInTheHomeFolderFillsThePaneAndNamesTheView)
{
    ChooserFixture f;
    auto chooser = f.paneChooser();
    chooser->show();
    // Terminal, then its first row (the home folder), by keys alone.
    QTest::keyClick(chooser.get(), Qt::Key_Down);
    // The first Down highlights row 0, the terminal, and Return opens its folder step. That step
    // starts with nothing highlighted, so the next Down lands on row 0 again, now the home folder,
    // and the second Return places the shell there.
    QTest::keyClick(chooser.get(), Qt::Key_Return);
    ASSERT_EQ(chooser->step().kind, Step::Kind::folder);
    QTest::keyClick(chooser.get(), Qt::Key_Down);
    QTest::keyClick(chooser.get(), Qt::Key_Return);
    StateHarness::settle();
    const std::optional<PanelContent> content = f.paneContent();
    ASSERT_TRUE(content.has_value());
    ASSERT_NE(content->asAgent(), nullptr);
    EXPECT_EQ(content->asAgent()->agentType, AgentType(QStringLiteral("shell")));
    // The view still had its default name, so it takes the harness's name. The home folder adds
    // nothing to it, whereas a project folder is appended, as in "Present · web".
    EXPECT_EQ(f.state().layoutWithId(f.view.id)->name, QStringLiteral("Terminal"));
}

TEST(NewPaneChooserPlacing, AgentInAProjectFolderIsNamedAfterTheFolder)
{
    ChooserFixture f;
    auto chooser = f.paneChooser();
    chooser->go(Step{Step::Kind::folder, AgentType(QStringLiteral("present"))});
    const QList<EmptyPanelChoice> rows = chooser->choices();
    const std::optional<EmptyPanelChoice> web = rowWithId(rows, "folder-" + upper(f.web.id));
    ASSERT_TRUE(web);
    // Runs the row's action directly, without the keys or the pointer; the title it gives the view
    // is the harness's name joined to the folder's name.
    web->action();
    StateHarness::settle();
    ASSERT_TRUE(f.paneContent() && f.paneContent()->asAgent());
    EXPECT_EQ(f.state().layoutWithId(f.view.id)->name, QStringLiteral("Present · web"));
}

TEST(NewPaneChooserPlacing, ServiceFillsThePaneAndIsThenShownAsInTheView)
{
    ChooserFixture f;
    auto chooser = f.paneChooser();
    chooser->go(Step{Step::Kind::service, {}});
    const QList<EmptyPanelChoice> rows = chooser->choices();
    // The index counts through the whole list, headings aside: new-service is 0, Api's add row 1,
    // frontend 2 and backend 3. rowRect takes the same index. A missing row gives -1, which the
    // next check stops before it is used.
    const int index = int(ids(rows).indexOf("service-" + upper(f.backend.id)));
    ASSERT_GE(index, 0);
    chooser->show();
    // A click on the drawn row.
    QTest::mouseClick(chooser.get(), Qt::LeftButton, {}, chooser->rowRect(index).center().toPoint());
    StateHarness::settle();
    EXPECT_EQ(f.paneContent(), PanelContent::project(f.backend.id));
    EXPECT_EQ(f.state().layoutWithId(f.view.id)->name, QStringLiteral("backend"));
    // Nothing removes the chooser here once the pane is filled, since no split view holds it.
    // Asked again, it lists the service still, but disabled, because it is now shown in this view.
    const std::optional<EmptyPanelChoice> shown =
        rowWithId(chooser->serviceChoices(), "service-" + upper(f.backend.id));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isEnabled);
}

TEST(NewPaneChooserPlacing, AViewWithAnotherNameOrTwoPanesKeepsItsName)
{
    ChooserFixture f;
    std::optional<Layout> layout = f.state().layoutWithId(f.view.id);
    layout->name = QStringLiteral("Mine");
    // layoutWithId returned a copy, so the new name reaches the state only through this call. It
    // has to be there before placeContent looks at the view's name.
    f.state().persistLayout(*layout);
    StateHarness::settle();
    auto chooser = f.paneChooser();
    // The second argument is the name offered to the view. A view with its default name would
    // become "frontend"; one that the user has named refuses it.
    chooser->placeContent(PanelContent::project(f.frontend.id), QStringLiteral("frontend"));
    StateHarness::settle();
    EXPECT_EQ(f.state().layoutWithId(f.view.id)->name, QStringLiteral("Mine"));
}

TEST(NewPaneChooserPlacing, WorkspaceChooserOpensANewSelectedViewWithTheLinksTab)
{
    ChooserFixture f;
    auto chooser = f.workspaceChooser(f.other.id);
    EXPECT_TRUE(chooser->shouldTakeFocus());
    chooser->openStep(Step{Step::Kind::browser, {}});
    // For this chooser Other is its own workspace, so the docs link leads the list without a
    // heading, whereas the pane chooser in Main lists it last under "Other". The list is kept in a
    // local, so the row's action stays alive while it changes the state.
    const QList<EmptyPanelChoice> rows = chooser->choices();
    ASSERT_EQ(rows.first().id, "link-" + upper(f.docs.links.at(0).id)) << "the chooser's own workspace comes first";
    EXPECT_FALSE(rows.first().section.has_value());
    rows.first().action();
    StateHarness::settle();
    // The new view is found through the selection, which proves two things at once: a view was
    // made and it was selected. The fixture's own view is ruled out by the check below.
    const std::optional<QUuid> selected = f.state().selectionStore().selectedLayoutId();
    ASSERT_TRUE(selected.has_value());
    ASSERT_NE(*selected, f.view.id);
    const std::optional<Layout> made = f.state().layoutWithId(*selected);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->name, QStringLiteral("docs"));
    EXPECT_EQ(made->workspaceId, f.other.id);
    EXPECT_EQ(made->icon, QStringLiteral("square.grid.2x2"));
    EXPECT_EQ(made->root.panelCount(), 1);
}

TEST(NewPaneChooserPlacing, AGoneViewPlacesNothing)
{
    ChooserFixture f;
    // Neither the pane nor the view exists, and no workspace is given either. The chooser
    // therefore has no workspace to find, offers no add-project row, and must not fall back on
    // making a new view.
    auto chooser = std::make_unique<LayoutEmptyStateView>(f.state(), f.theme, QUuid::createUuid(), QUuid::createUuid(),
                                                          std::nullopt, nullptr, nullptr, f.registry.get());
    const int before = int(f.state().layouts().size());
    chooser->openShellInHome();
    StateHarness::settle();
    EXPECT_EQ(int(f.state().layouts().size()), before);
    EXPECT_FALSE(chooser->workspaceId().has_value());
    EXPECT_FALSE(rowWithId(chooser->kindChoices(), QStringLiteral("add-project")));
}

// The name becomes part of the test's name, for which googletest accepts no spaces or punctuation.
struct InstallCase {
    const char *name;
    const char *command;
    bool failsWithOutput; // the failure names what the command printed
};

class NewPaneChooserInstall : public ::testing::TestWithParam<InstallCase> {};

TEST_P(NewPaneChooserInstall, AFailedOrEmptyInstallIsShownAsFailed)
{
    const InstallCase &c = GetParam();
    ChooserFixture f;
    f.writeHarness(QStringLiteral("missing"), QStringLiteral("Missing"),
                   QStringLiteral("bramblet-chooser-never-installed"), QString::fromUtf8(c.command));
    f.registry->load();
    auto chooser = f.paneChooser();
    const AgentType type(QStringLiteral("missing"));
    // Starts the command at once. The question put to the user belongs to the row's action and not
    // to this method, so these tests need no answer.
    chooser->installAgent(type);
    const std::optional<EmptyPanelChoice> running =
        rowWithId(chooser->kindChoices(), QStringLiteral("install-missing"));
    ASSERT_TRUE(running);
    EXPECT_EQ(running->title, QStringLiteral("Installing Missing…"));
    EXPECT_FALSE(running->isEnabled);
    ASSERT_TRUE(waitUntil([&] { return !chooser->installingAgents().contains(type.id()); }, kProgramDeadlineMs));
    // The default of true makes a missing result fail the check: the install must have been
    // recorded as failed, not just have left the running set.
    EXPECT_EQ(chooser->installResults().value(type.id(), true), false);
    const std::optional<EmptyPanelChoice> failed = rowWithId(chooser->kindChoices(), QStringLiteral("install-missing"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->title, QStringLiteral("Missing install failed"));
    EXPECT_TRUE(failed->isEnabled) << "it may be tried again";
    EXPECT_FALSE(ids(chooser->kindChoices()).contains(QStringLiteral("agent-missing")));
    EXPECT_EQ(failed->toolTip, chooser->installFailure(type));
    EXPECT_NE(failed->subtitle, QString::fromUtf8(c.command)) << "the row says why instead of the command";
    // The first case prints to standard error and the second to standard output, so the failure
    // text has to draw on both. A command that prints nothing must still leave some reason to
    // show.
    if (c.failsWithOutput)
        EXPECT_TRUE(chooser->installFailure(type).contains(QStringLiteral("said-this")))
            << chooser->installFailure(type).toStdString();
    else
        EXPECT_FALSE(chooser->installFailure(type).isEmpty());
}

// In the last case read meets the end of its input and returns non-zero, so && skips the echo and
// the command fails without printing. Were the input left open, it would wait until the time-out.
INSTANTIATE_TEST_SUITE_P(Commands, NewPaneChooserInstall,
                         ::testing::Values(InstallCase{"exitOne", "echo said-this >&2; exit 1", true},
                                           // Exit 0 without the program anywhere is no success.
                                           InstallCase{"programStillMissing", "echo said-this", true},
                                           // A command reading its input gets end of file at once instead of waiting.
                                           InstallCase{"readsInput", "read answer && echo \"$answer\"", false}),
                         [](const ::testing::TestParamInfo<InstallCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(NewPaneChooserSnapshots, StepsInADarkAndALightTheme)
{
    ChooserFixture f;
    for (const char *id : {"graphite", "paper"}) {
        for (const ThemeDefinition &definition : ThemeDefinition::builtIns()) {
            if (definition.id == QLatin1String(id))
                f.theme.setColors(definition.makeTheme());
        }
        auto chooser = f.paneChooser();
        chooser->show();
        chooser->hoverRow(1, true);
        saveSnapshot(renderAt(chooser.get(), 2.0), QStringLiteral("Chooser-kind-%1@2x").arg(QLatin1String(id)));
        chooser->installAgent(AgentType(QStringLiteral("missing")));
        ASSERT_TRUE(waitUntil([&] { return chooser->installingAgents().isEmpty(); }, kProgramDeadlineMs));
        // The failed install is the last row of the list; highlighting it puts its failed state
        // into the picture as the user would meet it.
        chooser->hoverRow(int(chooser->choices().size()) - 1, true);
        saveSnapshot(renderAt(chooser.get(), 2.0),
                     QStringLiteral("Chooser-install-failed-%1@2x").arg(QLatin1String(id)));
        chooser->go(Step{Step::Kind::folder, AgentType(QStringLiteral("shell"))});
        // From no highlight, the first move selects row 0, the home folder, and the second selects
        // row 1, the folder Api.
        chooser->moveSelection(1);
        chooser->moveSelection(1);
        saveSnapshot(renderAt(chooser.get(), 2.0), QStringLiteral("Chooser-folder-%1@2x").arg(QLatin1String(id)));
        // The service step's column may grow to 1040, so a width of 1100 leaves room for all of
        // it. The width goes back to 720 for the browser step.
        chooser->resize(1100, 640);
        chooser->go(Step{Step::Kind::service, {}});
        saveSnapshot(renderAt(chooser.get(), 1.0), QStringLiteral("Chooser-service-%1@1x").arg(QLatin1String(id)));
        chooser->resize(720, 640);
        chooser->openStep(Step{Step::Kind::browser, {}});
        saveSnapshot(renderAt(chooser.get(), 2.0), QStringLiteral("Chooser-browser-%1@2x").arg(QLatin1String(id)));
    }
}

TEST(NewPaneChooserPlacing, TypedAddressOpensATabNamedAfterItsServiceOrHost)
{
    struct Case {
        const char *typed;
        const char *name;
    };
    // The first address matches the docs link on port 4000, so the tab is named after that service
    // even though it is in the other workspace. No service has example.org, so the host is used,
    // without its path.
    for (const Case &c : {Case{"127.0.0.1:4000", "Browser · docs"}, Case{"example.org/page", "Browser · example.org"},
                          Case{"", nullptr}}) {
        // Made anew for every case, because opening an address fills the pane and renames the
        // view; the next case needs an empty pane and the default name again.
        ChooserFixture f;
        auto chooser = f.paneChooser();
        chooser->show();
        chooser->openStep(Step{Step::Kind::browser, {}});
        QTest::keyClicks(chooser->addressField(), QString::fromUtf8(c.typed));
        QTest::keyClick(chooser->addressField(), Qt::Key_Return);
        StateHarness::settle();
        if (!c.name) {
            // An empty pane is stored as project content with a placeholder id, so the project
            // kind here means that no browser was put into the pane.
            EXPECT_EQ(f.paneContent()->kind(), PanelContent::Kind::project) << "an empty address opens nothing";
            EXPECT_EQ(chooser->step().kind, Step::Kind::browser);
            continue;
        }
        ASSERT_TRUE(f.paneContent().has_value());
        ASSERT_NE(f.paneContent()->asBrowser(), nullptr) << c.typed;
        EXPECT_EQ(f.state().layoutWithId(f.view.id)->name, QString::fromUtf8(c.name));
    }
    // Escape in the field starts over with the address cleared.
    ChooserFixture f;
    auto chooser = f.paneChooser();
    chooser->show();
    chooser->openStep(Step{Step::Kind::browser, {}});
    QTest::keyClicks(chooser->addressField(), QStringLiteral("abc"));
    QTest::keyClick(chooser->addressField(), Qt::Key_Escape);
    EXPECT_EQ(chooser->step().kind, Step::Kind::kind);
    EXPECT_TRUE(chooser->addressField()->text().isEmpty());
}

TEST(NewPaneChooserFocus, ALonePaneTakesTheKeysOneOfTwoDoesNot)
{
    ChooserFixture f;
    {
        auto chooser = f.paneChooser();
        EXPECT_TRUE(chooser->shouldTakeFocus());
        EXPECT_FALSE(chooser->showsPaneSubtitle());
    }
    // A second pane beside the empty one.
    std::optional<Layout> layout = f.state().layoutWithId(f.view.id);
    ASSERT_TRUE(layout);
    // The old root becomes one half of the split, so the empty pane keeps its id and f.panelId
    // still finds it beside the new service pane.
    layout->root = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, layout->root,
                                     LayoutNode::panel(QUuid::createUuid(), PanelContent::project(f.frontend.id)));
    f.state().persistLayout(*layout);
    StateHarness::settle();
    auto chooser = f.paneChooser();
    EXPECT_FALSE(chooser->shouldTakeFocus());
    EXPECT_TRUE(chooser->showsPaneSubtitle());
    chooser->go(Step{Step::Kind::service, {}});
    EXPECT_FALSE(chooser->showsPaneSubtitle()) << "only the first step says it";
    // A workspace chooser has no pane beside it to compete for the keys, so it takes them even
    // though the view in Main now has two panes.
    EXPECT_TRUE(f.workspaceChooser(f.main.id)->shouldTakeFocus());
}

// Taking the keys or the pointer makes the chooser's pane the active one: its project id (an
// empty pane's own placeholder id) becomes the active one and no agent or tab stays active. A
// pane the view no longer holds changes nothing.
TEST(NewPaneChooserFocus, ActivatingThePaneMakesItTheActiveOne)
{
    ChooserFixture f;
    std::optional<Layout> layout = f.state().layoutWithId(f.view.id);
    ASSERT_TRUE(layout);
    const QUuid servicePane = QUuid::createUuid();
    // Read before the root is replaced. An empty pane holds a project id of its own that belongs
    // to no service, and that id is what activating the pane must make active.
    const QUuid placeholder = layout->root.findPanel(f.panelId)->content.asProject()->id;
    layout->root = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, layout->root,
                                     LayoutNode::panel(servicePane, PanelContent::project(f.frontend.id)));
    f.state().persistLayout(*layout);
    StateHarness::settle();
    // The id names no real session. It only has to be something other than nullopt, so that the
    // test can tell an activation that clears it from one that does nothing.
    const QUuid agent = QUuid::createUuid();
    f.state().setActiveAgentSessionId(agent);

    LayoutEmptyStateView gone(f.state(), f.theme, QUuid::createUuid(), f.view.id, std::nullopt, nullptr, nullptr,
                              f.registry.get());
    gone.activatePane();
    EXPECT_EQ(f.state().activeAgentSessionId(), agent) << "no such pane: nothing changes";

    f.paneChooser()->activatePane();
    EXPECT_EQ(f.state().activeProjectId(), placeholder);
    EXPECT_EQ(f.state().activeAgentSessionId(), std::nullopt);

    // Placed over a pane that holds a service, the chooser activates frontend's id instead of a
    // placeholder, so the id comes from what the pane holds and not from the chooser.
    LayoutEmptyStateView overService(f.state(), f.theme, servicePane, f.view.id, std::nullopt, nullptr, nullptr,
                                     f.registry.get());
    overService.activatePane();
    EXPECT_EQ(f.state().activeProjectId(), f.frontend.id);
    EXPECT_EQ(f.state().activeAgentSessionId(), std::nullopt);
    EXPECT_EQ(f.state().activeBrowserSessionId(), std::nullopt);
}

// A command that puts the program where the lookup finds it: the install row gives way to the
// agent's own row.
TEST(NewPaneChooserInstallDone, ASucceededInstallOffersTheAgent)
{
    ChooserFixture f;
    // A name that is new on every run, so no program left from an earlier run can make the install
    // look successful.
    const QString program = QStringLiteral("bramblet-chooser-installs-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString installed = testHome() + QStringLiteral("/.local/bin/") + program;
    // The guard also runs when an ASSERT leaves the test early. It clears the cache after deleting
    // the file, so later lookups do not keep the path of a program that is gone.
    const auto remove = qScopeGuard([&] {
        QFile::remove(installed);
        AgentTypeInfo::clearExecutableCache();
    });
    // arg replaces every %1 at once, so all places in the command name the same file. The path
    // under $HOME has to agree with the one built from testHome() above, and chmod is needed for
    // the file to count as a program.
    f.writeHarness(QStringLiteral("missing"), QStringLiteral("Missing"), program,
                   QStringLiteral("mkdir -p \"$HOME/.local/bin\" && printf '#!/bin/sh\\n' > \"$HOME/.local/bin/%1\" && "
                                  "chmod +x \"$HOME/.local/bin/%1\"")
                       .arg(program));
    f.registry->load();
    AgentTypeInfo::clearExecutableCache();
    auto chooser = f.paneChooser();
    ASSERT_TRUE(ids(chooser->kindChoices()).contains(QStringLiteral("install-missing")));
    chooser->installAgent(AgentType(QStringLiteral("missing")));
    ASSERT_TRUE(waitUntil([&] { return chooser->installingAgents().isEmpty(); }, kProgramDeadlineMs));
    EXPECT_EQ(chooser->installResults().value(QStringLiteral("missing")), true)
        << chooser->installFailure(AgentType(QStringLiteral("missing"))).toStdString();
    const QStringList rows = ids(chooser->kindChoices());
    EXPECT_TRUE(rows.contains(QStringLiteral("agent-missing")));
    EXPECT_FALSE(rows.contains(QStringLiteral("install-missing")));
    // Removed afterwards: the chooser asks again instead of offering a program that would not start.
    ASSERT_TRUE(QFile::remove(installed));
    // The test does not clear the program cache here on purpose: the chooser itself has to notice
    // that the file is gone.
    const QStringList afterRemoval = ids(chooser->kindChoices());
    EXPECT_FALSE(afterRemoval.contains(QStringLiteral("agent-missing")));
    EXPECT_TRUE(afterRemoval.contains(QStringLiteral("install-missing")));
}

// The install row's command installs for the whole account: choosing the row asks first, and only
// "Install" runs it.
TEST(NewPaneChooserInstallDone, TheInstallRowAsksBeforeRunningItsCommand)
{
    ChooserFixture f;
    // The command does nothing but create this file, so its existence shows whether the command
    // ran. The unique name keeps an earlier run from answering for this one.
    const QString marker = testHome() + QStringLiteral("/install-ran-") + QUuid::createUuid().toString(QUuid::Id128);
    f.writeHarness(QStringLiteral("missing"), QStringLiteral("Missing"), QStringLiteral("bramblet-chooser-asks"),
                   QStringLiteral("touch \"%1\"").arg(marker));
    f.registry->load();
    AgentTypeInfo::clearExecutableCache();
    auto chooser = f.paneChooser();
    chooser->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser.get()));
    const std::optional<EmptyPanelChoice> row = rowWithId(chooser->kindChoices(), QStringLiteral("install-missing"));
    ASSERT_TRUE(row);
    // Finds the button by its text and clicks it. It returns straight after the click, because the
    // answer closes the sheet and the button list should not be walked any further. Reaching the
    // end means that no button had the title.
    const auto answer = [&](const QString &title) {
        ConfirmationSheetPresenter *question = chooser->installQuestion();
        EXPECT_TRUE(question && question->isShown());
        if (!question || !question->panel())
            return;
        for (QAbstractButton *button : question->panel()->sheet()->footerButtons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    };
    // Cancel has to come first: once Install has run, the marker exists and its absence could no
    // longer show that cancelling ran nothing. Using one row for both also shows that a cancelled
    // question can be asked again.
    for (const QString &choice : {QStringLiteral("Cancel"), QStringLiteral("Install")}) {
        SCOPED_TRACE(choice.toStdString());
        row->action();
        EXPECT_TRUE(chooser->installingAgents().isEmpty()) << "nothing runs before the answer";
        ASSERT_TRUE(chooser->installQuestion());
        const ConfirmationPanel *panel = chooser->installQuestion()->panel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->request().title, QStringLiteral("Install Missing?"));
        // The question ends with the command exactly as the harness file gives it, so the user
        // sees what would be run before agreeing to it.
        EXPECT_TRUE(panel->request().message.value_or(QString()).endsWith(QStringLiteral("touch \"%1\"").arg(marker)));
        answer(choice);
        ASSERT_TRUE(waitUntil([&] { return !chooser->installQuestion()->isShown(); }, kProgramDeadlineMs));
        if (choice == QStringLiteral("Cancel")) {
            EXPECT_TRUE(chooser->installingAgents().isEmpty());
            EXPECT_FALSE(QFileInfo::exists(marker));
        }
    }
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }, kProgramDeadlineMs)) << "Install ran it";
    // The marker appears while the install may still be running. Waiting for its end keeps it from
    // going on after the fixture has been destroyed.
    ASSERT_TRUE(waitUntil([&] { return chooser->installingAgents().isEmpty(); }, kProgramDeadlineMs));
    QFile::remove(marker);
}

// A command that never ends is stopped at the time-out and counts as failed.
TEST(NewPaneChooserInstallDone, AnInstallPastItsTimeOutFails)
{
    ChooserFixture f;
    f.writeHarness(QStringLiteral("missing"), QStringLiteral("Missing"),
                   QStringLiteral("bramblet-chooser-never-installed"), QStringLiteral("sleep 60"));
    f.registry->load();
    // One object serves the whole process, so the shortened time-out would apply to later tests as
    // well. The guard puts the old value back even when an ASSERT returns early.
    AgentInstallCommand &install = AgentInstallCommand::shared();
    const int before = install.timeoutMs();
    const auto restore = qScopeGuard([&] { install.setTimeoutMs(before); });
    // 300 ms against a sleep of 60 seconds: the command cannot end by itself first, so the failure
    // has to come from the time-out.
    install.setTimeoutMs(300);
    auto chooser = f.paneChooser();
    chooser->installAgent(AgentType(QStringLiteral("missing")));
    ASSERT_TRUE(waitUntil([&] { return chooser->installingAgents().isEmpty(); }, kProgramDeadlineMs));
    EXPECT_EQ(chooser->installResults().value(QStringLiteral("missing"), true), false);
    EXPECT_TRUE(chooser->installFailure(AgentType(QStringLiteral("missing"))).contains(QStringLiteral("stopped")));
    EXPECT_EQ(rowWithId(chooser->kindChoices(), QStringLiteral("install-missing"))->title,
              QStringLiteral("Missing install failed"));
}

TEST(NewPaneChooserCards, TheAddButtonShowsAndTakesClicksOnlyWhileThePointerIsInItsCard)
{
    ChooserFixture f;
    auto chooser = f.paneChooser();
    QList<QString> asked;
    LayoutEmptyStateView::Ports ports;
    // Stands in for the real way of adding a service and only notes the folder's name. The
    // callback for the new service's id is never called, so nothing is placed in the pane and the
    // chooser stays on this step.
    ports.addService = [&asked](const QUuid &, const Project &folder, std::function<void(const QUuid &)>) {
        asked.append(folder.name);
    };
    chooser->setPorts(ports);
    chooser->show();
    chooser->go(Step{Step::Kind::service, {}});
    runPostedEvents();
    const QString web = "project-" + upper(f.web.id);
    const std::optional<QRectF> add = chooser->addButtonRect(web);
    ASSERT_TRUE(add);
    // A group without an add action (services outside any folder) has no button.
    EXPECT_FALSE(chooser->addButtonRect("no-project-" + upper(f.main.id)));

    // Outside the card the button neither shows nor takes the click.
    const QImage hidden = chooser->grab().toImage();
    // Puts the pointer at a corner outside the cards. mouseClick sends a press and a release but
    // no move, so the chooser still takes the pointer to be here when the click arrives over the
    // hidden button.
    QTest::mouseMove(chooser.get(), QPoint(2, 2));
    QTest::mouseClick(chooser.get(), Qt::LeftButton, {}, add->center().toPoint());
    EXPECT_TRUE(asked.isEmpty());
    QTest::mouseMove(chooser.get(), add->center().toPoint());
    EXPECT_EQ(chooser->hoveredCardId(), web);
    EXPECT_EQ(chooser->toolTip(), QStringLiteral("Add a service to ") + f.web.name);
    const QImage shown = chooser->grab().toImage();
    // The button's rectangle has fractional edges; toAlignedRect gives the smallest whole-number
    // rectangle around it, so the comparison covers the entire button.
    const QRect area = add->toAlignedRect();
    EXPECT_NE(hidden.copy(area), shown.copy(area)) << "the plus is drawn while the pointer is in the card";
    QTest::mouseClick(chooser.get(), Qt::LeftButton, {}, add->center().toPoint());
    EXPECT_EQ(asked, QList<QString>{f.web.name});
    // Leaving the card hides it again.
    QEvent leave(QEvent::Leave);
    // The event is sent directly because the test moves no real pointer out of the window that
    // would cause one.
    QCoreApplication::sendEvent(chooser.get(), &leave);
    EXPECT_FALSE(chooser->hoveredCardId());
}
