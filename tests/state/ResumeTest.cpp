// The resume of the services that ran at the last quit, with real short-lived processes: the
// stored preference, the batches (view on screen first), port claims and the priority bump.

#include "StateHarness.h"
#include "state/ResumeStore.h"
#include "state/SelectionStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A service without a view model or still in the starting state counts as not running. An empty
// list gives true.
bool allRunning(const AppState &state, const QList<Service> &services)
{
    for (const Service &s : services) {
        const ServiceViewModel *model = state.viewModel(s.id);
        if (!model || model->project().state != ProcessState::running) {
            return false;
        }
    }
    return true;
}

// Keeps the lines in the order they were logged, which the batch tests compare.
QStringList linesStartingWith(const LogCapture &capture, const QString &prefix)
{
    QStringList found;
    for (const QString &line : capture.lines()) {
        if (line.startsWith(prefix)) {
            found.append(line);
        }
    }
    return found;
}

// A profile whose services all ran at the last quit.
void seedProfile(StateHarness &h, const QList<Workspace> &workspaces, const QList<Layout> &layouts,
                 Configuration::SessionResumePreference preference,
                 const std::function<void(TransientState &)> &more = {})
{
    auto seed = h.seed();
    TransientState t;
    for (const Workspace &w : workspaces) {
        seed->manager->addWorkspace(w);
        for (const Service &s : w.projects) {
            // This mark is what makes a service a candidate for the resume at the next load.
            t.projectRunningState.insert(s.id, true);
        }
    }
    for (const Layout &l : layouts) {
        seed->manager->addLayout(l);
    }
    Configuration::Settings settings = seed->manager->configuration().settings;
    settings.sessionResumePreference = preference;
    settings.guide.didCreateStartView = true;
    seed->manager->updateSettings(settings);
    // Runs after the marks are set and before the save, so a test can add to the transient state
    // or change it.
    if (more) {
        more(t);
    }
    seed->saveTransient(t);
}

} // namespace

// One stored preference and what the load makes of two marked services.
struct PreferenceCase {
    const char *name;
    Configuration::SessionResumePreference preference;
    // Whether both services are already running when the load returns.
    bool startsAtLoad;
    bool offered;
    // Whether the list of running marks in state.json is empty at the end of the test.
    bool marksCleared;
};

class ResumePreferenceTable : public testing::TestWithParam<PreferenceCase> {};

TEST_P(ResumePreferenceTable, TheStoredPreferenceDecides)
{
    const PreferenceCase &c = GetParam();
    StateHarness h;
    const QList<Service> services{makeService("one"), makeService("two")};
    const Workspace ws = makeWorkspace("A", services);
    seedProfile(h, {ws}, {}, c.preference);
    AppState &state = h.make();
    // Capturing starts before the load, because the resume check logs its line during it.
    LogCapture capture;
    h.load();

    EXPECT_EQ(linesStartingWith(capture, "[AppState] Resume check: ").value(0),
              "[AppState] Resume check: 2 projects to resume, preference: " + enumText(c.preference));
    EXPECT_EQ(allRunning(state, services), c.startsAtLoad);
    // When allRunning is false, one of the two could still have started, so each is checked by
    // itself.
    if (!c.startsAtLoad) {
        for (const Service &s : services) {
            EXPECT_EQ(state.viewModel(s.id)->project().state, ProcessState::stopped);
        }
    }
    EXPECT_TRUE(state.resumeStore().pendingResumeProjectIds().isEmpty());
    EXPECT_FALSE(state.isResumingProjects());
    ASSERT_EQ(state.resumeStore().pendingResumeData().has_value(), c.offered);
    if (c.offered) {
        // Both services belong to one workspace and are offered as a single entry.
        ASSERT_EQ(state.resumeStore().pendingResumeData()->size(), 1);
        EXPECT_EQ(state.resumeStore().pendingResumeData()->first().projects.size(), 2);
        // The sheet's resume starts them.
        QCoro::waitFor(state.resumePreviousSession());
        EXPECT_TRUE(waitUntil([&] { return allRunning(state, services); }));
        EXPECT_FALSE(state.resumeStore().pendingResumeData().has_value());
    }
    QFile file(h.profile() + "/state.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    // For a preference that keeps the marks, the stored value must be an array with entries; a
    // missing key would read as empty and fail.
    EXPECT_EQ(stored.value("projectRunningState").toArray().isEmpty(), c.marksCleared);
}

// Resuming starts the services and keeps their marks, never resuming drops the marks without a
// start, and asking keeps the marks and starts nothing until the sheet answers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResumePreferenceTable,
    testing::Values(PreferenceCase{"AlwaysResume", Configuration::SessionResumePreference::alwaysResume, true, false,
                                   false},
                    PreferenceCase{"NeverResumeSkipsAndClears", Configuration::SessionResumePreference::neverResume,
                                   false, false, true},
                    PreferenceCase{"AlwaysAskOffersThemToTheSheet", Configuration::SessionResumePreference::alwaysAsk,
                                   false, true, false}),
    caseName);

TEST(ResumeSheet, DecliningWithRememberStoresNeverAndClearsTheMarksAtOnce)
{
    StateHarness h;
    const QList<Service> services{makeService("one")};
    seedProfile(h, {makeWorkspace("A", services)}, {}, Configuration::SessionResumePreference::alwaysAsk);
    AppState &state = h.make();
    h.load();
    ASSERT_TRUE(state.resumeStore().pendingResumeData());
    // The argument asks to remember the choice, so the stored preference changes from asking to
    // never.
    state.skipResume(true);
    EXPECT_FALSE(state.resumeStore().pendingResumeData());
    EXPECT_EQ(state.settings().sessionResumePreference, Configuration::SessionResumePreference::neverResume);
    // Read without advancing the clock or settling first, so the cleared marks must already be on
    // disk when skipResume returns.
    QFile file(h.profile() + "/state.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(file.readAll()).object().value("projectRunningState").toArray().isEmpty());
    QCoro::waitFor(state.resumePreviousSession()); // nothing left to resume
    EXPECT_FALSE(allRunning(state, services));
}

// Views: V2 on screen [s2, s1]; V3 used last [s3, s5]; V1 [s1] older; s4 in no view; s6 claims
// s5's port from outside any view.
struct BatchProfile {
    // The members build on each other in the order of declaration: the services come before the
    // workspace that holds them, and the workspace before the views that use its id. Keep that
    // order when adding one.
    StateHarness h;
    Service s1 = makeService("s1");
    Service s2 = makeService("s2");
    Service s3 = makeService("s3");
    Service s4 = makeService("s4");
    // Shares its port with s6. This service is in a view and s6 is not, so this one is reached
    // first and gets the port.
    Service s5 = makeService("s5", QStringLiteral("sleep 30"), 45678);
    Service s6 = makeService("s6", QStringLiteral("sleep 30"), 45678);
    Service s7 = makeService("s7");
    Service s8 = makeService("s8");
    Workspace ws = makeWorkspace("A", {s1, s2, s3, s4, s5, s6, s7, s8});
    Layout v1 = makeLayout("V1", ws.id, {s1.id}, 0);
    Layout v2 = makeLayout("V2", ws.id, {s2.id, s1.id}, 1);
    Layout v3 = makeLayout("V3", ws.id, {s3.id, s5.id}, 2);
    Layout v4 = makeLayout("V4", ws.id, {s7.id}, 3);
    Layout v5 = makeLayout("V5", ws.id, {s8.id}, 4);
    // Ids in the order in which their processes came up.
    QList<QUuid> started;

    BatchProfile()
    {
        seedProfile(h, {ws}, {v1, v2, v3, v4, v5}, Configuration::SessionResumePreference::alwaysResume,
                    [this](TransientState &t) {
                        t.lastSelectedWorkspaceId = ws.id;
                        // Makes V2 the view on screen after the load, so it goes first although it
                        // has no time of last use.
                        t.lastLayoutPerWorkspace.insert(ws.id, v2.id);
                        // The times order the remaining views: V3 now, V4 a minute ago, V1 two
                        // minutes ago. V5 has no entry and comes after those that have one.
                        const QDateTime now = QDateTime::currentDateTimeUtc();
                        t.layoutLastUsedAt.insert(v3.id, now);
                        t.layoutLastUsedAt.insert(v4.id, now.addSecs(-60));
                        t.layoutLastUsedAt.insert(v1.id, now.addSecs(-120));
                        // V5 was never used.
                    });
        h.make();
        // Connected between make() and load(), since the resume runs during the load and its first
        // starts would otherwise be missed.
        QObject::connect(&h.state->processManager(), &ProcessManager::pidStarted,
                         [this](QUuid id, qint32) { started.append(id); });
    }
};

// V2 starts s2 and s1, V3 starts s3 and s5, V4 starts s7, V5 starts s8, and s4 comes last in a
// batch under its own name. V1 holds only s1, which V2 has started, and s6 is refused for its
// port, so five batches remain.
TEST(ResumeBatches, VisibleViewFirstThenByLastUseThenServicesInNoView)
{
    BatchProfile p;
    LogCapture capture;
    p.h.load();
    EXPECT_EQ(linesStartingWith(capture, "[AppState] Resume batch "),
              (QStringList{"[AppState] Resume batch 1/5: 'V2'", "[AppState] Resume batch 2/5: 'V3'",
                           "[AppState] Resume batch 3/5: 'V4'", "[AppState] Resume batch 4/5: 'V5'",
                           "[AppState] Resume batch 5/5: 's4'"}));
    // A service shown by two views starts with the first; V1 has nothing left and gets no batch.
    EXPECT_TRUE(linesStartingWith(capture, "[AppState] Resuming layout 'V1'").isEmpty());
    EXPECT_EQ(p.started, (QList<QUuid>{p.s2.id, p.s1.id, p.s3.id, p.s5.id, p.s7.id, p.s8.id, p.s4.id}));
    const QString skip = "Skipped automatic resume because port 45678 is already claimed by 's5'. Start one of them "
                         "manually or change one of the ports.";
    EXPECT_EQ(linesStartingWith(capture, "[AppState] Resume skip "),
              QStringList{"[AppState] Resume skip 's6': " + skip});
    LogBuffer *buffer = p.h.state->logBuffer(p.s6.id);
    // The message reaches the entries of the log some time after the load, so the test waits for
    // it.
    ASSERT_TRUE(waitUntil([&] { return !buffer->entries().isEmpty(); }));
    EXPECT_EQ(buffer->entries().last().content, skip);
    EXPECT_EQ(buffer->entries().last().stream, LogEntry::StreamType::standardError);
    EXPECT_EQ(p.h.state->viewModel(p.s6.id)->project().state, ProcessState::stopped);
    EXPECT_TRUE(p.h.state->resumeStore().pendingResumeProjectIds().isEmpty());
    EXPECT_EQ(linesStartingWith(capture, "[AppState] Resume settle 'V2'").value(0),
              "[AppState] Resume settle 'V2': complete (no live browser sessions)");
}

TEST(ResumeBatches, SwitchingToALaterViewDuringTheResumeMovesItsBatchAhead)
{
    BatchProfile p;
    // While batch 1 starts its first service, the user switches to V5 (batch 4).
    QObject::connect(&p.h.state->processManager(), &ProcessManager::pidStarted, [&](QUuid id, qint32) {
        // s2 is the first service of the first batch, so the switch falls into the resume while
        // the later batches are still waiting.
        if (id == p.s2.id) {
            p.h.state->selectionStore().setSelectedLayoutId(p.v5.id);
        }
    });
    LogCapture capture;
    p.h.load();
    EXPECT_EQ(linesStartingWith(capture, "[AppState] Layout switch during resume"),
              QStringList{"[AppState] Layout switch during resume — prioritizing 'V5'"});
    EXPECT_EQ(linesStartingWith(capture, "[AppState] Resume priority bump: "),
              QStringList{"[AppState] Resume priority bump: 'V5' moved ahead of 'V3'"});
    // V5 and V3 trade places: V2, V3, V4, V5 becomes V2, V5, V4, V3. V4 keeps its position, and
    // the service in no view stays last.
    EXPECT_EQ(linesStartingWith(capture, "[AppState] Resume batch "),
              (QStringList{"[AppState] Resume batch 1/5: 'V2'", "[AppState] Resume batch 2/5: 'V5'",
                           "[AppState] Resume batch 3/5: 'V4'", "[AppState] Resume batch 4/5: 'V3'",
                           "[AppState] Resume batch 5/5: 's4'"}));
}

TEST(ResumeBatches, ConcurrentResumesRunOneAfterTheOther)
{
    StateHarness h;
    const QList<Service> services{makeService("one"), makeService("two")};
    const Workspace ws = makeWorkspace("A", services);
    seedProfile(h, {ws}, {}, Configuration::SessionResumePreference::alwaysAsk);
    AppState &state = h.make();
    h.load();
    LogCapture capture;
    // A copy taken before either resume starts, so both get the same groups even if the pending
    // data changes in between.
    const QList<AppState::ResumeGroup> groups = *state.resumeStore().pendingResumeData();
    // Both resumes are requested before either is waited for, which is what makes them overlap.
    auto first = state.resumeServices(groups);
    auto second = state.resumeServices(groups);
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    // The second runs after the first and finds both running; their lines never interleave.
    QStringList lines = linesStartingWith(capture, "[AppState] Resume ");
    // The settle lines share the prefix but are not part of this comparison, so they are dropped.
    lines.removeIf([](const QString &line) { return line.startsWith("[AppState] Resume settle"); });
    // Services in no view each get a batch of their own, so two services count as two layouts.
    const QStringList one{"[AppState] Resume scheduler: queued=2 layouts=2 mode=layout-serial",
                          "[AppState] Resume batch 1/2: 'one'", "[AppState] Resume batch 2/2: 'two'"};
    // The second resume logs the same three lines after the first has logged all of its own.
    EXPECT_EQ(lines, one + one);
    EXPECT_TRUE(allRunning(state, services));
    // Two and not four: the second resume adds no further running service.
    EXPECT_EQ(state.runningServiceCount(), 2);
}
