// POST /projects/{id}/run-from over a real git repository with two more worktrees, through the
// real server on a loopback port: which services move, which stay, what the answer names, and the
// folders the state records afterwards.

#include "ApiTestSupport.h"
#include "RunFromRepository.h"
#include "StateHarness.h"

#include "api/AppStateAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// shop's services: web (requires api and local), api, local (its folder only in the main
// checkout), idle (no command).
struct RunFromServer {
    // Stands first because the folders of the services are taken from repo.root, and so that it is
    // destroyed after everything that refers to them.
    RunFromRepository repo;
    StateHarness h;
    AppState *state = nullptr;
    std::unique_ptr<AppStateAPI> bridge;
    std::unique_ptr<APIRouter> router;
    std::unique_ptr<APIServer> server;
    Service web, api, local, idle;

    RunFromServer()
    {
        {
            // The settings are saved in a block of their own, so the seed is gone before the
            // harness makes the state.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.guide.didCreateStartView = true;
            settings.experimental.worktrees = true;
            seed->manager->updateSettings(settings);
        }
        state = &h.make();
        h.load();
        // Places a service's folder below repo.root. The test later cuts that root off again to
        // work out the matching folder on another worktree.
        const auto at = [&](const QString &name, const QString &folder) {
            Service s = makeService(name);
            s.workingDirectory = repo.root + u'/' + folder;
            return s;
        };
        api = at(QStringLiteral("api"), QStringLiteral("api"));
        local = at(QStringLiteral("local"), QStringLiteral("local"));
        web = at(QStringLiteral("web"), QStringLiteral("web"));
        // Needs the ids of api and local, so those two must be made before web.
        web.requires_ = {api.id, local.id};
        // Shares the folder of web, so a move of web must not carry along a service merely because
        // it lives in the same place. Having no command must not keep it from being moved itself.
        idle = at(QStringLiteral("idle"), QStringLiteral("web"));
        idle.command.clear();
        Project shop;
        shop.id = QUuid::createUuid();
        shop.name = QStringLiteral("shop");
        shop.rootPath = repo.root;
        Workspace w = makeWorkspace(QStringLiteral("W"), {web, api, local, idle});
        w.folders = {shop};
        state->addWorkspace(w);
        bridge = std::make_unique<AppStateAPI>(*state);
        router = std::make_unique<APIRouter>(state, bridge.get(), QStringLiteral("1.2.3"));
        bridge->install(*router);
        server = std::make_unique<APIServer>(0, router.get(), kTestToken);
        server->start();
    }
    // The server goes first, so no request can come in while the processes are being stopped.
    ~RunFromServer()
    {
        server.reset();
        state->processManager().stopAll();
    }

    RawResponse post(const QString &target, const QByteArray &body)
    {
        return authorizedCall(server->listeningPort(), "POST", target, body);
    }
};

// A missing member or one that is no array gives an empty list, because toArray then returns an
// empty array.
QStringList strings(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &item : value.toArray())
        out.append(item.toString());
    return out;
}

// The two lists are compared in order, so they must be written as the answer gives them, such as
// api before web.
struct RunFromRouteCase {
    const char *name;
    const char *service;
    // The worktree as sent: "feature", "@detached" for the detached worktree's path, "@head" for
    // the start of its commit, or any other text as it is.
    const char *worktree;
    int status;
    const char *runFolder; // below the worktree; or, on an error, the error text
    QStringList moved;     // names
    QStringList leftInPlace;
};

void PrintTo(const RunFromRouteCase &c, std::ostream *os)
{
    *os << c.name;
}

class RunFromRoute : public ::testing::TestWithParam<RunFromRouteCase> {};

TEST_P(RunFromRoute, AnswersAndRecordsTheFolders)
{
    const RunFromRouteCase &c = GetParam();
    RunFromServer f;
    ASSERT_TRUE(f.repo.ok);
    QString wanted = QString::fromUtf8(c.worktree);
    // These are the expectations for a branch. A detached worktree has no branch to be named by,
    // so its label is the first seven characters of its commit.
    QString base = f.repo.feature;
    QString label = QStringLiteral("feature");
    if (wanted == u"@detached" || wanted == u"@head") {
        base = f.repo.detached;
        label = f.repo.head.left(7);
        // For @head the route gets just the shortened commit and has to find the worktree from
        // that.
        wanted = wanted == u"@detached" ? f.repo.detached : f.repo.head.left(7);
    }
    const QJsonObject body{{QStringLiteral("worktree"), wanted}};
    const RawResponse response = f.post(QStringLiteral("/projects/%1/run-from").arg(QLatin1String(c.service)),
                                        QJsonDocument(body).toJson(QJsonDocument::Compact));
    ASSERT_EQ(response.status, c.status) << response.body.toStdString();
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    if (c.status != 200) {
        EXPECT_EQ(answer.value(QStringLiteral("error")).toString(), QString::fromUtf8(c.runFolder));
        // A refused request must leave no trace, so not a single service may have a run folder
        // recorded.
        EXPECT_TRUE(f.state->configManager().transientState().serviceRunFolders.isEmpty());
        return;
    }
    EXPECT_EQ(answer.value(QStringLiteral("worktree")).toString(), label);
    // This is the folder of the service that was asked for, even when others move with it: for web
    // it ends in /web.
    EXPECT_EQ(answer.value(QStringLiteral("runFolder")).toString(), base + u'/' + QLatin1String(c.runFolder));
    EXPECT_EQ(strings(answer.value(QStringLiteral("moved"))), c.moved);
    EXPECT_EQ(strings(answer.value(QStringLiteral("requiredLeftInPlace"))), c.leftInPlace);
    // The state records where each moved service runs now.
    ASSERT_TRUE(waitUntil(
        [&] { return f.state->configManager().transientState().serviceRunFolders.size() == c.moved.size(); }));
    // The wait above compares only the number of entries, so the loop checks which services they
    // belong to and where they point.
    const QMap<QUuid, QString> folders = f.state->configManager().transientState().serviceRunFolders;
    // For api the working directory is the root plus /api; mid drops the root, which leaves base
    // plus /api as the expected folder. A service that did not move must have no entry at all,
    // rather than one naming its old folder.
    for (const Service &s : {f.web, f.api, f.local, f.idle}) {
        if (c.moved.contains(s.name))
            EXPECT_EQ(folders.value(s.id), base + s.workingDirectory.mid(f.repo.root.size())) << s.name.toStdString();
        else
            EXPECT_FALSE(folders.contains(s.id)) << s.name.toStdString();
    }
}

// Moving web takes api along because web requires it, but local stays, since the worktree lacks
// its folder. The same lack is an error when local itself is asked for. Moving api does not take
// web along: requirements are followed from a service to what it needs and not backwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunFromRoute,
    ::testing::Values(
        RunFromRouteCase{
            "BranchMovesTheServiceAndWhatTheWorktreeHas", "web", "feature", 200, "web", {"api", "web"}, {"local"}},
        RunFromRouteCase{"DetachedWorktreeByPath", "web", "@detached", 200, "web", {"api", "web"}, {"local"}},
        RunFromRouteCase{"DetachedWorktreeByCommit", "api", "@head", 200, "api", {"api"}, {}},
        RunFromRouteCase{
            "FolderNotOnTheWorktree", "local", "feature", 400, "The folder of local is not on feature.", {}, {}},
        RunFromRouteCase{"ServiceWithoutCommandMovesToo", "idle", "feature", 200, "web", {"idle"}, {}}),
    [](const ::testing::TestParamInfo<RunFromRouteCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test
