// Running each kind of item against recording actions: the use is recorded first under the item's
// key, the palette closes, then the action. Links leaving the application go through the link
// opener; a job changed since its approval goes to review and the confirmation reads it again; a
// refused change review says why.

#include "palette/CommandPaletteExecutor.h"
#include "RecordingPaletteActions.h"
#include "palette/CommandPaletteCatalogue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

using Kind = CommandPaletteItem::Kind;

// Fields a case does not set keep their defaults, and several cases rely on that: a missing
// project, job or service id is exactly the input they test.
CommandPaletteItem runnable(const QString &id, Kind kind)
{
    CommandPaletteItem item;
    item.id = id;
    item.kind = kind;
    return item;
}

// The id is new on each call, so the expected calls can quote the url but not the id.
ProjectLink runnableLink(const QString &url)
{
    ProjectLink link{};
    link.id = QUuid::createUuid();
    link.label = QStringLiteral("Link");
    link.url = url;
    return link;
}

// The item is held as a function so that it is built inside the test body, when the case runs, and
// not while the table itself is being set up.
struct RunCase {
    const char *name;
    std::function<CommandPaletteItem()> item;
    bool commandHeld;
    // Holds the calls after the first two. An empty list means that the item is still recorded and
    // the palette still closed, but nothing else happens.
    QStringList expectedAfterClose;
};

class RunItemTable : public ::testing::TestWithParam<RunCase> {};

// The two leading calls are checked here once for the whole table, so each case lists just what
// its own kind adds. The exact list comparison also fails on a surplus call or a changed order.
TEST_P(RunItemTable, RecordsClosesThenActs)
{
    const RunCase &c = GetParam();
    auto actions = std::make_shared<RecordingPaletteActions>();
    const CommandPaletteItem item = c.item();
    palette::runItem(item, c.commandHeld, actions);
    // An assertion that ends the test, because the next two lines index the list and must not read
    // past its end.
    ASSERT_GE(actions->calls.size(), 2);
    EXPECT_EQ(actions->calls[0], QStringLiteral("recordUse ") + item.recencyKey());
    EXPECT_EQ(actions->calls[1], QStringLiteral("close"));
    // With exactly two recorded calls mid(2) gives an empty list, which is what the cases
    // expecting no action compare against.
    EXPECT_EQ(actions->calls.mid(2), c.expectedAfterClose);
}

// The value is random and appears in no expected call; for the link cases it matters only that an
// id is set.
const QUuid kRunServiceId = QUuid::createUuid();

// The last argument builds each test's name from its case. GoogleTest needs these names to be
// unique and free of blanks and punctuation, so keep the case names in that form.
INSTANTIATE_TEST_SUITE_P(
    Palette, RunItemTable,
    ::testing::Values(
        RunCase{"QuickCommand",
                [] {
                    auto item = runnable(QStringLiteral("command:X"), Kind::command);
                    QuickCommand q{};
                    q.name = QStringLiteral("Lint");
                    // The expected calls name the command but not its owner, so an empty project
                    // is enough. The guide step is recorded before the command here, whereas the
                    // drawer case further down expects it after the file has opened.
                    item.action = ProjectAction{q, QuickCommandOwner{Project{}}};
                    return item;
                },
                false,
                {QStringLiteral("guide %1").arg(int(GuideTask::commandPalette)), QStringLiteral("quickCommand Lint")}},
        RunCase{"RestartView",
                [] {
                    auto item = runnable(QStringLiteral("layout:restart:X"), Kind::layoutAction);
                    // The kind says only that the item acts on a view; runAction picks which
                    // action, here restart, and the view's name shows that the right one was
                    // handed over.
                    item.runAction = LayoutRunAction::restart;
                    Layout view = Layout::makeNew(QUuid::createUuid());
                    view.name = QStringLiteral("Main");
                    item.layoutValue = view;
                    return item;
                },
                false,
                {QStringLiteral("restartAll Main")}},
        RunCase{"StopService",
                [] {
                    auto item = runnable(QStringLiteral("service:stop:X"), Kind::serviceAction);
                    item.runAction = LayoutRunAction::stop;
                    item.service = Service{};
                    return item;
                },
                false,
                {QStringLiteral("stopService")}},
        RunCase{"AgentWithWorktreeButNoProjectIsAPlainSession",
                [] {
                    auto item = runnable(QStringLiteral("agent:claude"), Kind::newAgent);
                    item.agentType = AgentType::claude();
                    CommandPaletteAgentTarget target;
                    target.directory = QStringLiteral("/srv/web");
                    // A worktree alone does not make a worktree agent. Without a project beside it
                    // the run falls back to a plain session in target.directory, hence /srv/web in
                    // the expected call.
                    target.worktree = GitWorktree{};
                    item.target = target;
                    return item;
                },
                false,
                {QStringLiteral("agent claude /srv/web")}},
        RunCase{"WorktreeAgent",
                [] {
                    auto item = runnable(QStringLiteral("agent:shell:P:/wt/a"), Kind::newAgent);
                    item.agentType = AgentType(QStringLiteral("shell"));
                    CommandPaletteAgentTarget target;
                    GitWorktree worktree{};
                    worktree.path = QStringLiteral("/wt/a");
                    target.worktree = worktree;
                    // The project next to the worktree is what selects the worktree agent. The
                    // directory stays unset, and the expected /wt/a is the worktree's own path.
                    target.project = Project{};
                    item.target = target;
                    return item;
                },
                false,
                {QStringLiteral("worktreeAgent shell /wt/a")}},
        RunCase{"ServiceLinkOpensInAPane",
                [] {
                    auto item = runnable(QStringLiteral("link:A"), Kind::link);
                    item.link = ProjectLinkItem{runnableLink(QStringLiteral("http://localhost:3000")), std::nullopt};
                    // The service id is what sends the link to a pane. The same link with Ctrl
                    // held, in the next case, goes outside in spite of it.
                    item.linkServiceId = kRunServiceId;
                    return item;
                },
                false,
                {QStringLiteral("pane http://localhost:3000")}},
        RunCase{"ServiceLinkWithCtrlLeaves",
                [] {
                    auto item = runnable(QStringLiteral("link:A"), Kind::link);
                    item.link = ProjectLinkItem{runnableLink(QStringLiteral("http://localhost:3000")), std::nullopt};
                    item.linkServiceId = kRunServiceId;
                    return item;
                },
                true,
                {QStringLiteral("outside http://localhost:3000")}},
        RunCase{"LinkWithoutServiceGoesThroughTheOpener",
                [] {
                    auto item = runnable(QStringLiteral("link:B"), Kind::link);
                    // No linkServiceId is set, so the link goes outside even though Ctrl is not
                    // held.
                    item.link = ProjectLinkItem{runnableLink(QStringLiteral("vscode://open?x")), std::nullopt};
                    return item;
                },
                false,
                {QStringLiteral("outside vscode://open?x")}},
        RunCase{"UnparsableLinkOpensNothing",
                [] {
                    auto item = runnable(QStringLiteral("link:C"), Kind::link);
                    // The text is no usable link, so neither a pane nor the opener is called, yet
                    // the use is still recorded and the palette still closes.
                    item.link = ProjectLinkItem{runnableLink(QStringLiteral("not a link")), std::nullopt};
                    return item;
                },
                false,
                {}},
        RunCase{"FileInTheDrawer",
                [] {
                    auto item = runnable(QStringLiteral("file:/srv/a.md"), Kind::file);
                    // The file is made from a root and a path below it, and the expected call
                    // carries both joined: /srv and a.md give /srv/a.md.
                    item.file = IndexedFile::make(QStringLiteral("/srv"), QStringLiteral("a.md"));
                    return item;
                },
                false,
                {QStringLiteral("drawer /srv/a.md"), QStringLiteral("guide %1").arg(int(GuideTask::openFile))}},
        RunCase{"FileWithCtrlInItsApplication",
                [] {
                    auto item = runnable(QStringLiteral("file:/srv/a.md"), Kind::file);
                    // The same file as before; Ctrl alone switches from the drawer to the
                    // application, and then no guide step is expected.
                    item.file = IndexedFile::make(QStringLiteral("/srv"), QStringLiteral("a.md"));
                    return item;
                },
                true,
                {QStringLiteral("application /srv/a.md")}},
        RunCase{"FocusEntry",
                [] { return runnable(QStringLiteral("workspace:focus"), Kind::workspace); },
                false,
                {QStringLiteral("workspace 00000000-0000-0000-0000-000000000001")}},
        RunCase{"NewWorktree",
                [] {
                    auto item = runnable(QStringLiteral("new-worktree:P"), Kind::newWorktree);
                    item.project = Project{};
                    return item;
                },
                false,
                {QStringLiteral("sheet new")}},
        RunCase{"ReviewOpens",
                [] {
                    auto item = runnable(QStringLiteral("review:/wt/gone"), Kind::reviewChanges);
                    item.reviewFolder = QStringLiteral("/wt/gone");
                    item.reviewTitle = QStringLiteral("gone");
                    return item;
                },
                false,
                {QStringLiteral("review /wt/gone gone")}},
        RunCase{"JobWithoutJobDoesNothing",
                [] {
                    auto item = runnable(QStringLiteral("job:run:X"), Kind::job);
                    // The action is set but item.job is not. Running must cope with that and start
                    // nothing.
                    item.jobAction = JobPaletteAction::run;
                    return item;
                },
                false,
                {}},
        RunCase{"ResumeJobs",
                [] {
                    auto item = runnable(QStringLiteral("jobs:pause"), Kind::job);
                    // The id ends in pause while the action resumes, which shows that jobAction
                    // decides what happens and not the id.
                    item.jobAction = JobPaletteAction::resumeJobs;
                    return item;
                },
                false,
                {QStringLiteral("resumeJobs")}},
        RunCase{"NewBrowserTab",
                [] { return runnable(QStringLiteral("browser:new-tab"), Kind::newBrowserTab); },
                false,
                {QStringLiteral("browserTab")}}),
    caseName);

TEST(PaletteRunItem, ARefusedReviewIsShown)
{
    auto actions = std::make_shared<RecordingPaletteActions>();
    // Makes the recording actions turn the review down with this text, which must reach the user
    // unchanged as a notice.
    actions->reviewRefusal = QStringLiteral("The worktree is gone.");
    auto item = runnable(QStringLiteral("review:/wt/gone"), Kind::reviewChanges);
    item.reviewFolder = QStringLiteral("/wt/gone");
    palette::runItem(item, false, actions);
    EXPECT_TRUE(actions->calls.contains(QStringLiteral("notice The worktree is gone.")));
}

// The steps share one actions object and build on each other, so their order matters: the
// confirmation callback captured in the second step is called again in each later one. Calls are
// cleared between steps so that each list shows one step only.
TEST(PaletteRunItem, AJobRunsOnlyWhileItsCurrentDefinitionIsApproved)
{
    auto actions = std::make_shared<RecordingPaletteActions>();
    Job job{};
    job.id = QUuid::createUuid();
    job.name = QStringLiteral("Nightly");
    job.prompt = QStringLiteral("v1");
    actions->jobs[job.id] = job;
    actions->approved = {job.id};
    auto item = runnable(QStringLiteral("job:run:") + palette::uuidText(job.id), Kind::job);
    item.jobAction = JobPaletteAction::run;
    // The item keeps this v1 copy to the end while later steps edit only actions->jobs. The prompt
    // in the startRun call therefore tells which of the two was used.
    item.job = job;

    // Approved as it stands: a manual run, shown in the dashboard.
    palette::runItem(item, false, actions);
    // The outer parentheses keep the commas of the braced list from being read as further macro
    // arguments.
    EXPECT_EQ(actions->calls.mid(2), (QStringList{QStringLiteral("startRun v1"), QStringLiteral("dashboard run")}));

    // Changed since the list was built (the approval was for v1): the review, nothing started.
    actions->calls.clear();
    actions->jobs[job.id].prompt = QStringLiteral("v2");
    // The set holds ids and not definitions, so changing the prompt does not withdraw the approval
    // by itself; the test has to do it.
    actions->approved.clear();
    palette::runItem(item, false, actions);
    EXPECT_EQ(actions->calls.mid(2), (QStringList{QStringLiteral("review job")}));
    // Ends the test if no callback was kept, since all remaining steps call it.
    ASSERT_TRUE(actions->pendingReview);

    // Confirmed, but changed again before the confirmation landed: still not approved, no run.
    actions->calls.clear();
    actions->jobs[job.id].prompt = QStringLiteral("v3");
    // Called directly and not through runItem, so no use and no close are recorded and the notice
    // is the only call.
    actions->pendingReview();
    // Joined into one text because contains on a list matches whole entries only and would miss
    // "startRun v3".
    EXPECT_FALSE(actions->calls.join(u'\n').contains(QStringLiteral("startRun")));
    ASSERT_EQ(actions->calls.size(), 1);
    // Only the notice is required; its wording is left open.
    EXPECT_TRUE(actions->calls[0].startsWith(QStringLiteral("notice ")));

    // Confirmed with the job approved as stored now: the current definition runs, not the copy.
    actions->calls.clear();
    actions->approved = {job.id};
    actions->pendingReview();
    EXPECT_EQ(actions->calls, (QStringList{QStringLiteral("startRun v3"), QStringLiteral("dashboard run")}));

    // A job deleted meanwhile: said, not run.
    actions->calls.clear();
    // The id is still in the approved set, so the notice can only come from the job being gone.
    actions->jobs.clear();
    actions->pendingReview();
    EXPECT_EQ(actions->calls, (QStringList{QStringLiteral("notice The job no longer exists.")}));
}

} // namespace
} // namespace bramblet::test
