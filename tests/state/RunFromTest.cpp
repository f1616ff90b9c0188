// Services on git worktrees of their project folder, against a real repository: the worktrees git
// lists, where each service would run on a worktree, what the Run From menu offers and where the
// service runs after moving there and back; and which services a service may require.

#include "RunFromRepository.h"
#include "StateHarness.h"

#include "state/GitWorktreeList.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The members are built in this order: the repository first, since the services' folders are made
// from its paths, then the harness that owns the state. The services kept here are copies of what
// the workspace got, so they don't follow later changes in the state.
struct RunFromState {
    RunFromRepository repo;
    StateHarness h;
    AppState *state = nullptr;
    Project shop;
    Service web, api, local, docs, loose, idle;

    RunFromState()
    {
        {
            // The inner block lets go of the seed before h.make() builds the state, so the
            // worktrees setting is already changed by then.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.experimental.worktrees = true;
            seed->manager->updateSettings(settings);
        }
        state = &h.make();
        h.load();
        shop.id = QUuid::createUuid();
        shop.name = QStringLiteral("shop");
        shop.rootPath = repo.root;
        const auto at = [&](const QString &name, const QString &folder) {
            Service s = makeService(name);
            s.workingDirectory = folder;
            return s;
        };
        api = at(QStringLiteral("api"), repo.root + QStringLiteral("/api"));
        local = at(QStringLiteral("local"), repo.root + QStringLiteral("/local"));
        docs = at(QStringLiteral("docs"), repo.root + QStringLiteral("/docs"));
        // This folder lies beside the repository, so it is in no project folder of the workspace.
        // Since web requires this service, the choices for web must leave it out.
        loose = at(QStringLiteral("loose"), repo.dir.filePath(QStringLiteral("elsewhere")));
        // Built after api, local and loose because its requirements need their ids.
        web = at(QStringLiteral("web"), repo.root + QStringLiteral("/web"));
        web.requires_ = {api.id, local.id, loose.id};
        // Shares web's folder and differs by having no command, which separates what depends on
        // the folder from what depends on the command.
        idle = at(QStringLiteral("idle"), repo.root + QStringLiteral("/web"));
        idle.command.clear();
        Workspace w = makeWorkspace(QStringLiteral("W"), {web, api, local, docs, loose, idle});
        w.folders = {shop};
        state->addWorkspace(w);
    }

    // Blocks until the listing is done and asks git anew on each call.
    QList<GitWorktree> worktrees() { return QCoro::waitFor(listGitWorktrees(repo.root)); }
    // Returns a copy because the list lives no longer than the loop. An unknown path gives a
    // default GitWorktree, so a wrong path shows up in the caller's comparison and not here.
    GitWorktree worktreeAt(const QString &path)
    {
        for (const GitWorktree &w : worktrees()) {
            if (w.path == path)
                return w;
        }
        return {};
    }
};

TEST(RunFromWorktrees, GitListsEveryWorktreeAndNothingOutsideARepository)
{
    RunFromState f;
    // The constructor can't use a fatal assertion, so it leaves the outcome of the git commands in
    // ok and each test that uses the repository checks it first.
    ASSERT_TRUE(f.repo.ok);
    const QList<GitWorktree> all = f.worktrees();
    ASSERT_EQ(all.size(), 3);
    // Git lists the main checkout first. The other two are looked up by path, so this test doesn't
    // depend on their order.
    EXPECT_EQ(all[0].path, f.repo.root);
    EXPECT_EQ(worktreeTitle(all[0]), QStringLiteral("main"));
    EXPECT_EQ(worktreeTitle(f.worktreeAt(f.repo.feature)), QStringLiteral("feature"));
    // A detached worktree is named by the start of its commit.
    EXPECT_EQ(worktreeTitle(f.worktreeAt(f.repo.detached)), f.repo.head.left(7));

    // A folder without a repository and a folder that doesn't exist both give an empty list, not
    // an error. The first holds as long as the temporary folder isn't itself inside a repository.
    TempDir plain;
    EXPECT_TRUE(QCoro::waitFor(listGitWorktrees(plain.path())).isEmpty());
    EXPECT_TRUE(QCoro::waitFor(listGitWorktrees(plain.filePath(QStringLiteral("missing")))).isEmpty());
}

struct ChoiceCase {
    const char *name;
    // Must be a key of byName in the test below, or the lookup yields a default Service.
    const char *service;
    const char *worktree; // "feature" or "detached"
    // Service names and their folders below the worktree; a required service outside the project
    // or whose folder the worktree lacks stays out.
    QList<std::pair<const char *, const char *>> expected;
};

// GoogleTest finds this overload by its name and uses it to print the parameter. Without it the
// struct would be shown as raw bytes.
void PrintTo(const ChoiceCase &c, std::ostream *os)
{
    *os << c.name;
}

class RunFromChoices : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RunFromChoices, EachServiceAtTheSamePlaceOnTheWorktree)
{
    const ChoiceCase &c = GetParam();
    RunFromState f;
    ASSERT_TRUE(f.repo.ok);
    const QMap<QString, Service> byName{{QStringLiteral("web"), f.web},
                                        {QStringLiteral("api"), f.api},
                                        {QStringLiteral("local"), f.local},
                                        {QStringLiteral("docs"), f.docs},
                                        {QStringLiteral("idle"), f.idle}};
    const QString base = QLatin1String(c.worktree) == QLatin1String("feature") ? f.repo.feature : f.repo.detached;
    // For web on the feature worktree this gives shop-feature/web and shop-feature/api. The
    // required local is dropped because its folder was never committed and so isn't in the
    // worktree, and loose because it is outside the project.
    const AppState::RunFolders choices =
        f.state->runFromChoices(byName.value(QLatin1String(c.service)), f.worktreeAt(base), f.shop, f.worktrees());
    // Keyed by service id with the full folder as value. A case that expects nothing compares with
    // an empty map, as for local, whose own folder is missing from the worktree.
    AppState::RunFolders expected;
    for (const auto &[name, folder] : c.expected)
        expected.insert(byName.value(QLatin1String(name)).id, base + u'/' + QLatin1String(folder));
    EXPECT_EQ(choices, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunFromChoices,
    ::testing::Values(
        ChoiceCase{"ServiceAndTheRequirementTheWorktreeHas", "web", "feature", {{"web", "web"}, {"api", "api"}}},
        ChoiceCase{"SameOnADetachedWorktree", "web", "detached", {{"web", "web"}, {"api", "api"}}},
        ChoiceCase{"ServiceWithoutRequirements", "docs", "feature", {{"docs", "docs"}}},
        ChoiceCase{"FolderOnlyInTheMainCheckout", "local", "feature", {}},
        ChoiceCase{"ServiceWithoutCommandStillHasAFolder", "idle", "feature", {{"idle", "web"}}}),
    [](const ::testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

TEST(RunFromWorktrees, MenuOffersOtherWorktreesAndMarksTheOneInUse)
{
    RunFromState f;
    ASSERT_TRUE(f.repo.ok);
    const QList<GitWorktree> all = f.worktrees();
    const RunFromOptions home = f.state->runFromOptions(f.web, all);
    // Fatal, because the next line reads through the optional.
    ASSERT_TRUE(home.project);
    EXPECT_EQ(home.project->id, f.shop.id);
    ASSERT_EQ(home.worktrees.size(), 2);
    // The other worktrees, in git's order.
    EXPECT_EQ(home.worktrees, all.mid(1));
    EXPECT_FALSE(home.current);

    // No command, or no project folder: nothing to offer.
    EXPECT_TRUE(f.state->runFromOptions(f.idle, all).worktrees.isEmpty());
    EXPECT_TRUE(f.state->runFromOptions(f.loose, all).worktrees.isEmpty());
    EXPECT_FALSE(f.state->runFromOptions(f.loose, all).project);

    // Changes where the service runs without changing its configuration: f.web still names the
    // main checkout's folder, yet the state answers with the worktree's. The menu's current entry
    // below must therefore come from the state and not from the service passed in.
    QCoro::waitFor(f.state->runServicesFromFolders({{f.web.id, f.repo.feature + QStringLiteral("/web")}}));
    EXPECT_EQ(f.state->effectiveWorkingDirectory(f.web), f.repo.feature + QStringLiteral("/web"));
    const RunFromOptions moved = f.state->runFromOptions(f.web, all);
    ASSERT_TRUE(moved.current);
    EXPECT_EQ(moved.current->path, f.repo.feature);

    // An empty folder means back to the configured one. The last check of this test makes sure
    // that the entry is removed from the transient state and not kept with an empty value.
    QCoro::waitFor(f.state->runServicesFromFolders({{f.web.id, QString()}}));
    EXPECT_EQ(f.state->effectiveWorkingDirectory(f.web), f.web.workingDirectory);
    EXPECT_FALSE(f.state->runFromOptions(f.web, all).current);
    EXPECT_FALSE(f.state->configManager().transientState().serviceRunFolders.contains(f.web.id));
}

TEST(RunFromWorktrees, RunningServiceRestartsInTheWorktreeFolder)
{
    RunFromState f;
    ASSERT_TRUE(f.repo.ok);
    Service printer = f.web;
    // pwd puts the folder the process really runs in into the log, and the sleep keeps it running
    // so that the move meets a live service.
    printer.command = QStringLiteral("pwd; sleep 30");
    printer.requires_.clear(); // a lone service: nothing else needs to start
    // The copy keeps web's id, so this replaces web in the state.
    f.state->updateService(printer);
    ASSERT_TRUE(QCoro::waitFor(f.state->startService(printer.id, {}, AppState::ServiceStartOrigin::user)));
    ServiceViewModel *model = f.state->viewModel(printer.id);
    // The move is made only once the service is seen running; otherwise the test could pass
    // without a restart.
    ASSERT_TRUE(waitUntil([&] { return model->project().state == ProcessState::running; }));

    const QString target = f.repo.feature + QStringLiteral("/web");
    QCoro::waitFor(f.state->runServicesFromFolders({{printer.id, target}}));
    // The first run printed the main checkout's web folder, so a line equal to the target can come
    // only from a process started after the move. The text can be compared directly because the
    // repository's paths have their symbolic links resolved.
    EXPECT_TRUE(waitUntil([&] {
        const QList<LogEntry> entries = f.state->logBuffer(printer.id)->entries();
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&](const LogEntry &e) { return e.content.trimmed() == target; });
    })) << "the restarted service prints the worktree folder";
}

struct CandidateCase {
    const char *name;
    const char *service;
    const char *candidates; // names, in workspace order
};

void PrintTo(const CandidateCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequirementCandidates : public ::testing::TestWithParam<CandidateCase> {};

// a requires b, b requires c; d stands alone.
TEST_P(RequirementCandidates, NeverItselfNorWhatAlreadyNeedsIt)
{
    const CandidateCase &c = GetParam();
    StateHarness h;
    AppState &state = h.make();
    h.load();
    Service a = makeService(QStringLiteral("a")), b = makeService(QStringLiteral("b")),
            cc = makeService(QStringLiteral("c")), d = makeService(QStringLiteral("d"));
    a.requires_ = {b.id};
    b.requires_ = {cc.id};
    // The order a, b, c, d given here is the order in which the candidates are expected.
    state.addWorkspace(makeWorkspace(QStringLiteral("W"), {a, b, cc, d}));
    const QMap<QString, QUuid> ids{{QStringLiteral("a"), a.id},
                                   {QStringLiteral("b"), b.id},
                                   {QStringLiteral("c"), cc.id},
                                   {QStringLiteral("d"), d.id}};
    QStringList names;
    // The name "x" isn't in the map, so value() gives a null id and the state is asked about a
    // service it doesn't have.
    for (const Service &candidate : state.requirementCandidates(ids.value(QLatin1String(c.service))))
        names.append(candidate.name);
    // One joined string checks the names and their order together. For b the result is "c d": b
    // itself is out, and so is a, which requires it. For c both b and a are out, since a needs c
    // through b.
    EXPECT_EQ(names.join(u' '), QLatin1String(c.candidates));
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, RequirementCandidates,
                         ::testing::Values(CandidateCase{"TopOfTheChainMayRequireAnyOther", "a", "b c d"},
                                           CandidateCase{"MiddleNotWhatNeedsIt", "b", "c d"},
                                           CandidateCase{"BottomNeitherDirectNorIndirect", "c", "d"},
                                           CandidateCase{"StandaloneAnyOther", "d", "a b c"},
                                           CandidateCase{"UnknownServiceNone", "x", ""}),
                         [](const ::testing::TestParamInfo<CandidateCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
