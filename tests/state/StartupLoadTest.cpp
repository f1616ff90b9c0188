// The start-up load against real profile folders: the fixture profile, an empty folder and a
// damaged one; what is published, what is made once per profile, and reloads.

#include "StateHarness.h"

#include "config/FileOps.h"
#include "model/Json.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/StartupValues.h"
#include "state/WorkspaceStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// An unreadable or missing file gives empty bytes, the same as an empty file. Callers compare the
// result with known content, so a file that was never written shows up as a failed expectation.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that does not parse, or whose top level is not an object, comes back as an empty object.
// Lookups on it give undefined values, and toBool() turns those into false.
QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Matches only the start of a line, so a test can leave out a tail that varies. The capture has to
// exist before the load, or the lines it looks for are already gone.
bool logged(const LogCapture &capture, const QString &prefix)
{
    for (const QString &line : capture.lines()) {
        if (line.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(StartupLoad, FixtureProfilePublishesItsModelAndKeepsPanesWhenSessionsDidNotComeBack)
{
    StateHarness h;
    QDir().mkpath(h.root() + "/profiles");
    fileops::copy(QStringLiteral(BRAMBLET_FIXTURES_DIR "/config/profile"), h.profile());
    AppState &state = h.make();
    LogCapture capture;
    h.load();

    const Configuration &stored = state.configManager().configuration();
    // Guards the comparison below: with an empty fixture, two empty lists would be equal and the
    // test would prove nothing.
    ASSERT_FALSE(stored.workspaces.isEmpty());
    EXPECT_EQ(state.workspaces(), stored.workspaces);
    EXPECT_EQ(state.settings().maxLogsPerProject, 500);
    // A profile that already has workspaces gets no starter workspace; the step is marked done.
    for (const Workspace &w : state.workspaces()) {
        EXPECT_NE(w.name, "My Workspace");
    }
    EXPECT_TRUE(state.settings().guide.didCreateStartView);
    // Reads the flag back from disk as well. A flag set only in memory would be lost at exit, and
    // the next launch would repeat the step.
    EXPECT_TRUE(
        readJson(h.profile() + "/settings.json").value("guide").toObject().value("didCreateStartView").toBool());
    // No session was stored, yet the views name agents: every pane tree stays as it was.
    EXPECT_TRUE(logged(capture, "[AppState] WARNING: Skipping layout panel cleanup"));
    // The sizes must agree before the loop, which uses an index into the stored list to reach into
    // the published one.
    ASSERT_EQ(state.layouts().size(), stored.layouts.size());
    for (qsizetype i = 0; i < stored.layouts.size(); ++i) {
        EXPECT_EQ(state.layouts()[i].root, stored.layouts[i].root) << stored.layouts[i].name.toStdString();
    }
    // One view model per service, a workspace selected, the load complete.
    EXPECT_EQ(state.serviceRunStore().viewModelIds().size(), state.allServices().size());
    EXPECT_TRUE(state.selectionStore().selectedWorkspaceId());
    EXPECT_TRUE(state.hasStartedInitialLoad());
    EXPECT_TRUE(state.hasCompletedInitialLoad());
    EXPECT_FALSE(state.isLoading());
    EXPECT_FALSE(state.isResumingProjects());
    EXPECT_EQ(h.jobs->schedulerStarts, 1);
    // value(0) gives an empty string when no such call was recorded, so a missing call fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(h.pieces->calls.filter("reap").value(0), "reap resuming=1");
    EXPECT_TRUE(logged(capture, "[AppState] Resume check: 0 projects to resume, preference: alwaysResume"));
}

TEST(StartupLoad, EmptyFolderGetsTheStarterWorkspaceOncePerProfile)
{
    StateHarness h;
    {
        AppState &state = h.make();
        h.load();
        ASSERT_EQ(state.workspaces().size(), 1);
        // A copy: the list is a temporary, gone at the end of this line.
        const Workspace w = state.workspaces().first();
        EXPECT_EQ(w.name, "My Workspace");
        EXPECT_EQ(w.color, "5b7fff");
        ASSERT_EQ(state.layouts().size(), 1);
        const Layout &view = state.layouts().first();
        EXPECT_EQ(view.name, "My View");
        EXPECT_EQ(view.icon, "square.grid.2x2");
        EXPECT_EQ(view.workspaceId, w.id);
        EXPECT_EQ(view.root.allPanels().size(), 1);
        EXPECT_FALSE(state.viewModel(view.root.projectIds().first())); // names no service: an empty pane
        EXPECT_EQ(state.selectionStore().selectedWorkspaceId(), w.id);
        EXPECT_EQ(state.selectionStore().selectedLayoutId(), view.id);
        EXPECT_TRUE(state.settings().guide.didCreateStartView);
        EXPECT_EQ(state.settings().guide.firstLaunch, GuideSettings::FirstLaunchStage::welcome);
        EXPECT_EQ(h.pieces->calls.filter("markWhatsNewSeen").size(), 1);
        // What's New is checked after the starter workspace was made.
        EXPECT_LT(h.pieces->calls.indexOf("markWhatsNewSeen"), h.pieces->calls.indexOf("showWhatsNew"));

        // A reload in the same process makes nothing new and completes nothing twice.
        QCoro::waitFor(state.loadInitialState());
        EXPECT_EQ(state.workspaces().size(), 1);
        // Still 1 after two loads: the scheduler is started by the first completed load, not by
        // each one.
        EXPECT_EQ(h.jobs->schedulerStarts, 1);
        EXPECT_TRUE(state.hasCompletedInitialLoad());

        // The user deletes the only workspace.
        QCoro::waitFor(state.deleteWorkspace(state.workspaces().first()));
        EXPECT_TRUE(state.workspaces().isEmpty());
        // Deleting the workspace must also clear the selection, or the workspace and view ids
        // would go on pointing at things that no longer exist.
        EXPECT_FALSE(state.selectionStore().selectedWorkspaceId());
        EXPECT_FALSE(state.selectionStore().selectedLayoutId());
        state.processManager().stopAll();
        // Destroys the state so that the next make() starts from what is on disk, as a new launch
        // would. The reference `state` dangles from here on, so the block that holds it ends at
        // once.
        h.state.reset();
    }
    // The next launch of the same profile does not bring it back.
    AppState &again = h.make();
    h.load();
    // The workspace list is as empty as on the very first launch. A load that went by emptiness
    // alone would make "My Workspace" again here.
    EXPECT_TRUE(again.workspaces().isEmpty());
    EXPECT_TRUE(again.layouts().isEmpty());
    EXPECT_FALSE(again.selectionStore().selectedWorkspaceId());
}

// The launch is reported once per process, with the install date taken from the oldest usage day, and
// nothing is reported when the usage tracker says the process already recorded its launch.
TEST(StartupLoad, FirstLaunchRecordReportsInstallDateLaunchAndBuildInOrder)
{
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first);
        StateHarness h;
        // Both usage values are set before the state is made and loaded, since the load is what
        // turns them into events. Each pass has its own harness, so events of one never count in
        // the other.
        h.metrics->firstLaunchRecord = first;
        h.metrics->earliestDay = QDate(2026, 3, 4);
        h.make();
        h.load();
        // Keeps only events that start with one of these four words, in the order they were
        // recorded. Other telemetry may come in between without breaking the comparison.
        const QStringList launch = h.telemetry->events.filter(
            QRegularExpression(QStringLiteral("^(installDate|app_launched|build|firstLaunch)")));
        if (first) {
            // Comparing the whole list checks order and count together: a repeated or swapped
            // event fails as surely as a missing one.
            EXPECT_EQ(
                launch,
                (QStringList{QStringLiteral("installDate 2026-03-04"), QStringLiteral("app_launched"),
                             QStringLiteral("build %1").arg(bundleBuildNumber()), QStringLiteral("firstLaunch")}));
        } else {
            EXPECT_TRUE(launch.isEmpty()) << launch.join(u',').toStdString();
        }
        h.state->processManager().stopAll();
    }
}

TEST(StartupLoad, DamagedProfileIsKeptAndTheLoadStillCompletes)
{
    StateHarness h;
    const Workspace kept = makeWorkspace("Kept", {makeService("api")});
    h.seed()->manager->addWorkspace(kept);
    // JSON cut off after a key, as a broken write would leave it. The first pair looks complete,
    // but the text as a whole does not parse.
    const QByteArray damaged = "{\"maxLogsPerProject\": 500, \"theme\": ";
    {
        // This comes after the seeding, so that no settings written by the seed replace the
        // damaged text. The end of the block closes the file and flushes it before the load reads
        // it.
        QFile file(h.profile() + "/settings.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    AppState &state = h.make();
    h.load();
    EXPECT_TRUE(state.hasCompletedInitialLoad());
    EXPECT_FALSE(state.isLoading());
    // The readable part is published; the unreadable file's bytes are kept beside it.
    ASSERT_EQ(state.workspaces().size(), 1);
    EXPECT_EQ(state.workspaces().first().name, "Kept");
    EXPECT_NE(state.viewModel(kept.projects.first().id), nullptr);
    // The middle of the copy's name varies, so it is found by pattern. Exactly one match is
    // required: none would mean the user's bytes were lost, and first() below needs an entry.
    const QStringList copies = QDir(h.profile()).entryList({"settings.unreadable-*.json"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(h.profile() + "/" + copies.first()), damaged);
    // The 500 in the damaged text is not picked out of it; the setting falls back to its default.
    EXPECT_EQ(state.settings().maxLogsPerProject, Configuration::Settings::makeDefault().maxLogsPerProject);
}

TEST(StartupLoad, StoredSelectionRules)
{
    struct Case {
        const char *name;
        // Writes one case's remembered selection into the transient state and the settings, given
        // the workspaces and views in the order they are built below: A, B and A1, A2, B1.
        std::function<void(TransientState &, Configuration::Settings &, const QList<Workspace> &,
                           const QList<Layout> &)>
            store;
        int workspace; // index, -1 none, -2 focus
        QString view;
    };
    const QList<Case> cases{
        {"NothingStored_FirstWorkspaceFirstView",
         [](TransientState &, Configuration::Settings &, const auto &, const auto &) {}, 0, "A1"},
        {"SettingsWorkspaceWhenTransientHasNone",
         [](TransientState &, Configuration::Settings &s, const auto &ws, const auto &) {
             // The transient state names no workspace, so the settings decide: ws[1] is B, and its
             // first view is B1.
             s.lastSelectedWorkspaceId = ws[1].id;
         },
         1, "B1"},
        {"FocusIsAcceptedThoughNoWorkspaceHasIt",
         [](TransientState &t, Configuration::Settings &, const auto &, const auto &) {
             // This id belongs to neither A nor B, yet it must not be treated as a deleted
             // workspace. No view goes with it, hence the empty name.
             t.lastSelectedWorkspaceId = AppState::focusWorkspaceId;
         },
         -2, ""},
        {"DeletedWorkspaceFallsToTheFirst",
         [](TransientState &t, Configuration::Settings &, const auto &, const auto &) {
             // A fresh id matches no workspace, so the selection falls back to index 0, workspace
             // A, with its first view A1.
             t.lastSelectedWorkspaceId = QUuid::createUuid();
         },
         0, "A1"},
        {"LastViewOfAnotherWorkspaceFallsThroughToGlobalLastView",
         [](TransientState &t, Configuration::Settings &, const auto &ws, const auto &ls) {
             // The view remembered for A is ls[2], which is B1 and belongs to B, so it is passed
             // over. The global last view ls[1] is A2, which does belong to A, so A2 wins over the
             // first view A1.
             t.lastSelectedWorkspaceId = ws[0].id;
             t.lastLayoutPerWorkspace.insert(ws[0].id, ls[2].id);
             t.lastSelectedLayoutId = ls[1].id;
         },
         0, "A2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StateHarness h;
        QList<Workspace> ws{makeWorkspace("A"), makeWorkspace("B")};
        // Gives B a later place than A, so that "the first workspace" in the cases means A.
        ws[1].sortOrder = 1;
        const QList<Layout> ls{makeLayout("A1", ws[0].id, {}, 0), makeLayout("A2", ws[0].id, {}, 1),
                               makeLayout("B1", ws[1].id, {}, 0)};
        {
            auto seed = h.seed();
            for (const Workspace &w : ws) {
                seed->manager->addWorkspace(w);
            }
            for (const Layout &l : ls) {
                seed->manager->addLayout(l);
            }
            TransientState t;
            // Starts from the seeded settings rather than blank ones, so a case changes only the
            // field it is about.
            Configuration::Settings s = seed->manager->configuration().settings;
            c.store(t, s, ws, ls);
            seed->manager->updateSettings(s);
            seed->saveTransient(t);
        }
        AppState &state = h.make();
        h.load();
        StateHarness::settle();
        // The test for -2 has to come before the one for negative numbers, which would otherwise
        // turn Focus into "nothing selected".
        const std::optional<QUuid> expected = c.workspace == -2 ? std::optional(AppState::focusWorkspaceId)
            : c.workspace < 0                                   ? std::nullopt
                                                                : std::optional(ws[c.workspace].id);
        EXPECT_EQ(state.selectionStore().selectedWorkspaceId(), expected);
        // The id is turned into a name to compare with the table. No selection and an id without a
        // layout both end as an empty name, which only the Focus case expects.
        const auto view = state.selectionStore().selectedLayoutId()
            ? state.layoutWithId(*state.selectionStore().selectedLayoutId())
            : std::nullopt;
        EXPECT_EQ(view ? view->name : QString(), c.view);
    }
}

TEST(StartupLoad, OverlappingLoadsRunOneAfterTheOther)
{
    StateHarness h;
    AppState &state = h.make();
    QList<bool> loading{state.isLoading()};
    QObject::connect(&state.workspaceStore(), &WorkspaceStore::loadFlagsChanged, [&] {
        // The signal can also arrive when isLoading() has not changed, so only real changes are
        // added and the list reads as a history of the flag.
        if (loading.isEmpty() || loading.last() != state.isLoading()) {
            loading.append(state.isLoading());
        }
    });
    // A QCoro task starts running when it is called, so both loads are under way before either is
    // waited for.
    auto first = state.loadInitialState();
    auto second = state.loadInitialState();
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    // Two separate true phases with a false between them show that the second load waited. Loads
    // that overlapped or were merged would give only false, true, false.
    EXPECT_EQ(loading, (QList<bool>{false, true, false, true, false}));
    EXPECT_EQ(state.workspaces().size(), 1); // the second run was a reload
}

TEST(StartupLoad, AgentPanelsAreKeptWhenTheRestoreCameBackEmptyEvenIfSomeSessionsWereRemade)
{
    StateHarness h;
    const Service web = makeService("web");
    const Workspace ws = makeWorkspace("A", {web});
    Layout view = makeLayout("agents", ws.id, {});
    // This agent's panel names the service web, which gives the load a folder to remake its
    // session in. The other panel has no service, so nothing tells where its session should run.
    const QUuid resolvable = QUuid::createUuid();
    const QUuid homeless = QUuid::createUuid();
    view.root = LayoutNode::split(
        QUuid::createUuid(), SplitAxis::horizontal, 0.5,
        LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{resolvable, web.id, AgentType::claude()}),
        LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{homeless, std::nullopt, AgentType::codex()}));
    {
        // Only the workspace and the view are stored, with no agent session, so the restore has
        // nothing to bring back.
        auto seed = h.seed();
        seed->manager->addWorkspace(ws);
        seed->manager->addLayout(view);
    }
    AppState &state = h.make();
    LogCapture capture;
    h.load();
    // The panel of a known service got its session back; the one without a folder got none.
    EXPECT_TRUE(h.sessions->agentSessions.contains(resolvable));
    EXPECT_FALSE(h.sessions->agentSessions.contains(homeless));
    EXPECT_TRUE(logged(capture,
                       "[AppState] Created agent session " + json::uuidText(resolvable) +
                           " from layout data (project: web, type: Claude Code)"));
    // Nothing was restored before that, so no pane is removed.
    EXPECT_TRUE(logged(capture, "[AppState] WARNING: Skipping layout panel cleanup"));
    ASSERT_EQ(state.layouts().size(), 1);
    // The whole tree must be unchanged, including the panel whose session could not be remade.
    EXPECT_EQ(state.layouts().first().root, view.root);
}

TEST(StartupLoad, RestoredSessionsLetTheCleanupDropPanesOfVanishedSessions)
{
    StateHarness h;
    const Workspace ws = makeWorkspace("A");
    Layout gone = makeLayout("gone", ws.id, {});
    const QUuid homeless = QUuid::createUuid();
    // No session with this id is stored, and no service is named from which to remake one. It is
    // the view's only panel, so removing it leaves the view with nothing to show.
    gone.root = LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{homeless, std::nullopt, AgentType::codex()});
    Layout kept = makeLayout("kept", ws.id, {}, 1);
    AgentSession stored;
    stored.id = QUuid::createUuid();
    stored.agentType = AgentType::claude();
    stored.workingDirectory = "/tmp";
    stored.wasRunning = true;
    kept.root =
        LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{stored.id, std::nullopt, AgentType::claude()});
    // Same as the stored session except for its id, which no panel names. What happens to the two
    // can therefore differ only because of the panel.
    AgentSession orphan = stored;
    orphan.id = QUuid::createUuid();
    {
        auto seed = h.seed();
        seed->manager->addWorkspace(ws);
        seed->manager->addLayout(gone);
        seed->manager->addLayout(kept);
        TransientState t;
        // The remembered view is the one about to vanish, so the load also has to cope with a
        // selection that leads nowhere.
        t.lastSelectedLayoutId = gone.id;
        t.agentSessions.insert(stored.id, stored);
        t.agentSessions.insert(orphan.id, orphan);
        // Marked unread as well, so that dropping the session has to clear this second record of
        // its id too.
        t.unreadAgentSessionIds.insert(orphan.id);
        seed->saveTransient(t);
    }
    AppState &state = h.make();
    h.load();
    ASSERT_EQ(state.layouts().size(), 1);
    EXPECT_EQ(state.layouts().first().name, "kept");
    EXPECT_FALSE(state.layoutWithId(gone.id));
    // The running session no pane shows is dropped from the store and the transient state.
    EXPECT_FALSE(h.sessions->agentSessions.contains(orphan.id));
    EXPECT_FALSE(state.configManager().transientState().agentSessions.contains(orphan.id));
    EXPECT_FALSE(state.configManager().transientState().unreadAgentSessionIds.contains(orphan.id));
    // The counterpart of the orphan: a panel in "kept" shows this session, so the cleanup leaves
    // it alone.
    EXPECT_TRUE(h.sessions->agentSessions.contains(stored.id));
}

namespace {

class RecordingNoticeCentre final : public UserNotificationCentre {
public:
    // Records each request without asking about authorization, so a test sees exactly what the
    // state chose to send.
    void addRequestIfAuthorized(const UserNotificationRequest &request) override { requests.append(request); }
    QList<UserNotificationRequest> requests;
};

} // namespace

// The runner's three handlers reach the shell's hooks and the notification centre once the load has
// completed, and do nothing once the state is gone (the runner may call late at quit).
TEST(StartupLoad, JobRunnerHandlersReachTheHooksAndOutliveNothing)
{
    StateHarness h;
    AppState &state = h.make();
    QList<QUuid> finished;
    QList<QUuid> scheduleOff;
    RecordingNoticeCentre centre;
    state.setJobNotificationHooks(
        JobNotificationHooks{[&](const FinishedJobRun &run, const Job &) { finished.append(run.id); },
                             [&](const QUuid &jobId) { scheduleOff.append(jobId); }, &centre});
    EXPECT_FALSE(h.jobs->handlers.onRunFinished) << "installed only when the load completes";
    h.load();
    // A copy, so the handlers can still be called after the state is destroyed, as a late runner
    // would do.
    JobRunnerHandlers handlers = h.jobs->handlers;
    ASSERT_TRUE(handlers.onRunFinished && handlers.onScheduleTurnedOff && handlers.onRunAutomaticallyTurnedOff);

    Job job;
    job.id = QUuid::createUuid();
    job.name = QStringLiteral("Nightly deps");
    JobAction action;
    action.id = QUuid::createUuid();
    action.name = QStringLiteral("Bump versions");
    FinishedJobRun run;
    run.id = QUuid::createUuid();
    handlers.onRunFinished(run, job);
    handlers.onScheduleTurnedOff(job.id);
    // Goes to the notification centre and not to either hook. The notice is titled with the job's
    // name, not the action's.
    handlers.onRunAutomaticallyTurnedOff(job, action, JobRunAutomaticallyTurnOff::failedRuns, run.id);
    EXPECT_EQ(finished, QList<QUuid>{run.id});
    EXPECT_EQ(scheduleOff, QList<QUuid>{job.id});
    ASSERT_EQ(centre.requests.size(), 1);
    EXPECT_EQ(centre.requests[0].title, QStringLiteral("Nightly deps"));

    // Notifications switched off: the notice is not sent.
    Configuration::Settings quiet = state.settings();
    quiet.notifications.enabled = false;
    state.updateSettings(quiet);
    // Another reason and no run id, but the count below stays at 1 because the settings are
    // checked when the handler is called, not when it was installed.
    handlers.onRunAutomaticallyTurnedOff(job, action, JobRunAutomaticallyTurnOff::rejections, std::nullopt);
    EXPECT_EQ(centre.requests.size(), 1);

    h.state.reset();
    // The lists and the centre are still alive here, so a call that got through would raise a
    // count below and be noticed.
    handlers.onRunFinished(run, job);
    handlers.onScheduleTurnedOff(job.id);
    handlers.onRunAutomaticallyTurnedOff(job, action, JobRunAutomaticallyTurnOff::failedRuns, run.id);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(scheduleOff.size(), 1);
    EXPECT_EQ(centre.requests.size(), 1);
}
