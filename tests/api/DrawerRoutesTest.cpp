// The drawer's routes over a real state with a real drawer, through the real server with curl:
// files opened for agents (limits, relative paths, missing files), what the drawer holds, a
// change review of a real git checkout, and the video queue.

#include "ApiTestSupport.h"
#include "StateHarness.h"

#include "api/AppStateAPI.h"
#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "state/LiveDrawer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

struct DrawerServer {
    TempDir files;
    StateHarness h;
    std::shared_ptr<LiveDrawer> drawer = std::make_shared<LiveDrawer>();
    AppState *state = nullptr;
    std::unique_ptr<AppStateAPI> bridge;
    std::unique_ptr<APIRouter> router;
    std::unique_ptr<APIServer> server;

    DrawerServer()
    {
        h.drawer = drawer;
        state = &h.make();
        h.load();
        bridge = std::make_unique<AppStateAPI>(*state);
        router = std::make_unique<APIRouter>(state, bridge.get(), QStringLiteral("1.2.3"));
        bridge->install(*router);
        server = std::make_unique<APIServer>(0, router.get(), kTestToken);
        server->start();
    }
    ~DrawerServer() { server.reset(); }

    std::pair<int, QJsonObject> call(const QString &method, const QString &route, const QByteArray &body = {})
    {
        QStringList arguments{QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + kTestToken,
                              QStringLiteral("-X"), method};
        if (!body.isNull())
            arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json")
                      << QStringLiteral("--data-binary") << QString::fromUtf8(body);
        arguments << QStringLiteral("http://127.0.0.1:%1%2").arg(server->listeningPort()).arg(route);
        const CurlResult result = runCurl(arguments);
        return {result.response.status, QJsonDocument::fromJson(result.response.body).object()};
    }
    QByteArray openBody(const QStringList &paths, const QString &folder = {})
    {
        QJsonObject body{{QStringLiteral("paths"), QJsonArray::fromStringList(paths)}};
        if (!folder.isEmpty())
            body.insert(QStringLiteral("workingDirectory"), folder);
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
};

TEST(DrawerRoutes, OpensTenOfTwelveFilesWithTheFirstInFront)
{
    DrawerServer f;
    QStringList names;
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("note%1.txt").arg(i, 2, 10, QChar(u'0'));
        f.files.write(name, "text\n");
        names.append(name);
    }
    const auto [status, answer] = f.call("POST", "/files/open", f.openBody(names, f.files.path()));
    ASSERT_EQ(status, 200);
    EXPECT_EQ(answer.value("count").toInt(), 10);
    EXPECT_EQ(answer.value("filesTotal").toInt(), 12);
    EXPECT_EQ(answer.value("fileLimit").toInt(), 10);
    EXPECT_EQ(answer.value("path").toString(), f.files.filePath("note01.txt"));
    ASSERT_EQ(f.drawer->store().openFiles().size(), 10);
    EXPECT_EQ(f.drawer->store().activeFile()->path(), f.files.filePath("note01.txt"));
    EXPECT_TRUE(f.drawer->isVisible());

    const auto [listed, sidebar] = f.call("GET", "/sidebar");
    ASSERT_EQ(listed, 200);
    const QJsonArray tabs = sidebar.value("tabs").toArray();
    ASSERT_EQ(tabs.size(), 10);
    EXPECT_EQ(tabs.at(0).toObject().value("title").toString(), "note01.txt");
    EXPECT_TRUE(tabs.at(0).toObject().value("shown").toBool());
    EXPECT_FALSE(tabs.at(1).toObject().value("shown").toBool());
}

struct OpenErrorCase {
    const char *name;
    QByteArray body;
    int status;
    const char *error;
};

class DrawerOpenErrors : public testing::TestWithParam<OpenErrorCase> {};

TEST_P(DrawerOpenErrors, ChangeNothing)
{
    const OpenErrorCase &c = GetParam();
    DrawerServer f;
    const auto [status, answer] = f.call("POST", "/files/open", c.body);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(answer.value("error").toString(), QString::fromUtf8(c.error));
    EXPECT_TRUE(f.drawer->store().tabs().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrawerOpenErrors,
    testing::Values(OpenErrorCase{"emptyList", R"({"paths":[],"path":"/etc/hostname"})", 400,
                                  "Missing or invalid paths in request body"},
                    OpenErrorCase{"notAnObject", R"(["a"])", 400, "Missing or invalid paths in request body"},
                    OpenErrorCase{"missingOnly", R"({"paths":["/nonexistent/a.txt"]})", 404,
                                  "File not found: /nonexistent/a.txt"},
                    OpenErrorCase{"relativeWithoutFolder", R"({"path":"a.txt"})", 404, "File not found: a.txt"}),
    caseName);

TEST(DrawerRoutes, AMissingPathBesideAFileIsReportedAndTheFileOpens)
{
    DrawerServer f;
    f.files.write("here.md", "# Here\n");
    const auto [status, answer] = f.call("POST", "/files/open", f.openBody({"gone.md", "here.md"}, f.files.path()));
    ASSERT_EQ(status, 200);
    EXPECT_EQ(answer.value("notFoundCount").toInt(), 1);
    EXPECT_EQ(answer.value("notFound").toArray().first().toString(), "gone.md");
    EXPECT_EQ(answer.value("count").toInt(), 1);
}

TEST(DrawerRoutes, ChangeReviewOfARealCheckout)
{
    DrawerServer f;
    const QString repo = f.files.filePath("repo");
    QDir().mkpath(repo);
    ASSERT_EQ(runProgram("git", {"init", "-q", repo}).exitCode, 0);
    const auto [status, answer] =
        f.call("POST", "/changes/open", QStringLiteral(R"({"path":"%1"})").arg(repo).toUtf8());
    ASSERT_EQ(status, 200);
    EXPECT_EQ(answer.value("checkout").toString(), repo);
    EXPECT_EQ(answer.value("title").toString(), "repo");
    const auto [outside, refused] =
        f.call("POST", "/changes/open", QStringLiteral(R"({"path":"%1"})").arg(f.files.path()).toUtf8());
    EXPECT_EQ(outside, 400);
    EXPECT_EQ(refused.value("error").toString(), f.files.path() + " is not in a git repository.");
    const auto [sidebarStatus, sidebar] = f.call("GET", "/sidebar");
    EXPECT_EQ(sidebar.value("tabs").toArray().first().toObject().value("kind").toString(), "changes");
}

TEST(DrawerRoutes, QueueingWhileNothingPlaysPlaysAtOnce)
{
    DrawerServer f;
    const auto [first, playing] =
        f.call("POST", "/video/play", R"({"url":"https://youtu.be/aaaaaaaaaaa?t=90","queue":true})");
    EXPECT_EQ(first, 200);
    EXPECT_EQ(playing.value("action").toString(), "playing");
    const auto [second, queued] =
        f.call("POST", "/video/play", R"({"url":"https://youtu.be/bbbbbbbbbbb","queue":true})");
    EXPECT_EQ(queued.value("action").toString(), "queued");
    EXPECT_EQ(queued.value("position").toInt(), 1);
    const auto [bad, refused] = f.call("POST", "/video/play", R"({"url":"https://example.com/x"})");
    EXPECT_EQ(bad, 400);
    EXPECT_EQ(refused.value("error").toString(), "Not a link to a YouTube video or playlist: https://example.com/x");
    const auto [missing, noUrl] = f.call("POST", "/video/play", R"({})");
    EXPECT_EQ(noUrl.value("error").toString(), "Missing url in request body");
    const auto [listed, video] = f.call("GET", "/video");
    EXPECT_EQ(video.value("nowPlaying").toObject().value("startSeconds").toInt(), 90);
    EXPECT_EQ(video.value("queue").toArray().size(), 1);
}

} // namespace
} // namespace bramblet::test
