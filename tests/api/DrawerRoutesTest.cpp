// The drawer's routes over a real state with a real drawer, through the real server with curl:
// files opened for agents (limits, relative paths, missing files), what the drawer holds, a
// change review of a real git checkout, media collected into grid tabs with their sections, and
// the video queue.

#include "ApiTestSupport.h"
#include "StateHarness.h"

#include "api/AppStateAPI.h"
#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "state/LiveDrawer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// A whole server for one test: a loaded state, its drawer, the routes and a listening socket.
// Members are declared in the order they depend on one another, because the router and the server
// keep plain pointers to what comes before them.
struct DrawerServer {
    TempDir files;
    StateHarness h;
    // Shared with the state harness, so a test can look into the drawer's store directly and
    // compare it with what the routes answer.
    std::shared_ptr<LiveDrawer> drawer = std::make_shared<LiveDrawer>();
    AppState *state = nullptr;
    std::unique_ptr<AppStateAPI> bridge;
    std::unique_ptr<APIRouter> router;
    std::unique_ptr<APIServer> server;

    DrawerServer()
    {
        // The drawer has to be in the harness before make() builds the state, since the state is
        // to use this one.
        h.drawer = drawer;
        // The harness owns the state; this is just a pointer to it.
        state = &h.make();
        h.load();
        bridge = std::make_unique<AppStateAPI>(*state);
        router = std::make_unique<APIRouter>(state, bridge.get(), QStringLiteral("1.2.3"));
        bridge->install(*router);
        // Port 0 lets the system pick a free port, so tests can run side by side. call() asks the
        // server for the real number. Starting comes last, when the routes are already installed.
        server = std::make_unique<APIServer>(0, router.get(), kTestToken);
        server->start();
    }
    // The server goes first, while the router it points to still exists.
    ~DrawerServer() { server.reset(); }

    // Sends one request and returns the status with the reply's JSON object, which is empty when
    // the reply is not an object.
    std::pair<int, QJsonObject> call(const QString &method, const QString &route, const QByteArray &body = {})
    {
        QStringList arguments{QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + kTestToken,
                              QStringLiteral("-X"), method};
        // A null array means no body at all, which is the default for GET. An empty but non-null
        // array would still be sent as a body.
        if (!body.isNull())
            arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json")
                      << QStringLiteral("--data-binary") << QString::fromUtf8(body);
        // The route is filled in last, so a percent escape inside it cannot be mistaken for a
        // placeholder.
        arguments << QStringLiteral("http://127.0.0.1:%1%2").arg(server->listeningPort()).arg(route);
        const CurlResult result = runCurl(arguments);
        return {result.response.status, QJsonDocument::fromJson(result.response.body).object()};
    }
    // Builds the usual request for opening files. Without a folder the key is left out, so
    // relative paths then have no base.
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
        // Two digits with a leading zero, giving note01.txt to note12.txt.
        const QString name = QStringLiteral("note%1.txt").arg(i, 2, 10, QChar(u'0'));
        f.files.write(name, "text\n");
        names.append(name);
    }
    const auto [status, answer] = f.call("POST", "/files/open", f.openBody(names, f.files.path()));
    ASSERT_EQ(status, 200);
    // Ten files open, but the reply also gives the twelve that were asked for and the limit, so an
    // agent can tell that two were left out.
    EXPECT_EQ(answer.value("count").toInt(), 10);
    EXPECT_EQ(answer.value("filesTotal").toInt(), 12);
    EXPECT_EQ(answer.value("fileLimit").toInt(), 10);
    EXPECT_EQ(answer.value("path").toString(), f.files.filePath("note01.txt"));
    // The size is asserted first so that the test stops before it uses the active file when
    // nothing opened.
    ASSERT_EQ(f.drawer->store().openFiles().size(), 10);
    EXPECT_EQ(f.drawer->store().activeFile()->path(), f.files.filePath("note01.txt"));
    EXPECT_TRUE(f.drawer->isVisible());

    const auto [listed, sidebar] = f.call("GET", "/sidebar");
    ASSERT_EQ(listed, 200);
    const QJsonArray tabs = sidebar.value("tabs").toArray();
    ASSERT_EQ(tabs.size(), 10);
    EXPECT_EQ(tabs.at(0).toObject().value("title").toString(), "note01.txt");
    // All ten tabs are listed, but just the one in front counts as shown.
    EXPECT_TRUE(tabs.at(0).toObject().value("shown").toBool());
    EXPECT_FALSE(tabs.at(1).toObject().value("shown").toBool());
}

// One refused request with the reply it should get; name becomes part of the test's name through
// caseName.
struct OpenErrorCase {
    const char *name;
    QByteArray body;
    int status;
    const char *error;
};

class DrawerOpenErrors : public testing::TestWithParam<OpenErrorCase> {};

// Besides the error, each case checks that the drawer has no tabs, so a refused request leaves
// nothing behind.
TEST_P(DrawerOpenErrors, ChangeNothing)
{
    const OpenErrorCase &c = GetParam();
    DrawerServer f;
    const auto [status, answer] = f.call("POST", "/files/open", c.body);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(answer.value("error").toString(), QString::fromUtf8(c.error));
    EXPECT_TRUE(f.drawer->store().tabs().isEmpty());
}

// An empty paths list is an error even when a path is given beside it, so path is not used as a
// fallback there. The 404 messages repeat the path as it was sent, including a relative one that
// has no folder to start from.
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
    // The missing file comes first in the list and still does not stop the second one. It is
    // reported as it was sent, not as a full path.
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
    // Needs git on the machine. A fresh repository without any commit is enough for the review to
    // open.
    ASSERT_EQ(runProgram("git", {"init", "-q", repo}).exitCode, 0);
    // The path is put into the JSON text as it is, so it must not hold characters that need
    // escaping, such as quotes or backslashes.
    const auto [status, answer] =
        f.call("POST", "/changes/open", QStringLiteral(R"({"path":"%1"})").arg(repo).toUtf8());
    ASSERT_EQ(status, 200);
    EXPECT_EQ(answer.value("checkout").toString(), repo);
    EXPECT_EQ(answer.value("title").toString(), "repo");
    // This is the folder that contains the repository, so it is not part of it. The check relies
    // on the temporary folder itself not lying inside some other checkout.
    const auto [outside, refused] =
        f.call("POST", "/changes/open", QStringLiteral(R"({"path":"%1"})").arg(f.files.path()).toUtf8());
    EXPECT_EQ(outside, 400);
    EXPECT_EQ(refused.value("error").toString(), f.files.path() + " is not in a git repository.");
    const auto [sidebarStatus, sidebar] = f.call("GET", "/sidebar");
    EXPECT_EQ(sidebar.value("tabs").toArray().first().toObject().value("kind").toString(), "changes");
}

// The kind and title of each tab of GET /sidebar, as "file:a.txt" or "grid:Shots".
QStringList drawerSidebarShape(const QJsonObject &sidebar)
{
    QStringList shape;
    for (const QJsonValue &tab : sidebar.value("tabs").toArray())
        shape.append(tab.toObject().value("kind").toString() + u':' + tab.toObject().value("title").toString());
    return shape;
}

// One request with the tabs it should leave. title and section are compared by their first
// character, so an empty string means that the key is not sent.
struct DrawerGridCase {
    const char *name;
    QStringList paths; // under the test folder; "shots/" is a folder of two images
    const char *title; // empty: none sent
    const char *section;
    QStringList tabs; // what GET /sidebar lists afterwards
    int added;        // -1: not the grid case
};

class DrawerGridCases : public testing::TestWithParam<DrawerGridCase> {};

TEST_P(DrawerGridCases, ChooseBetweenFileTabsAndAGrid)
{
    const DrawerGridCase &c = GetParam();
    DrawerServer f;
    QDir().mkpath(f.files.filePath("shots"));
    QDir().mkpath(f.files.filePath("other"));
    // The files hold a single letter, so what counts as an image here is decided by the file's
    // extension and not by its content.
    for (const char *name : {"shots/one.png", "shots/two.jpg", "other/three.png", "a.txt", "b.txt", "c.txt"})
        f.files.write(name, "x");
    QJsonObject body{{"paths", QJsonArray::fromStringList(c.paths)}, {"workingDirectory", f.files.path()}};
    if (*c.title)
        body.insert("title", c.title);
    if (*c.section)
        body.insert("section", c.section);
    const auto [status, answer] = f.call("POST", "/files/open", QJsonDocument(body).toJson(QJsonDocument::Compact));
    ASSERT_EQ(status, 200) << answer.value("error").toString().toStdString();
    // The reply has an added count just when a grid was involved; -1 stands for its absence, so
    // that a missing key is not confused with zero.
    EXPECT_EQ(answer.contains("added") ? answer.value("added").toInt() : -1, c.added);
    const auto [listed, sidebar] = f.call("GET", "/sidebar");
    EXPECT_EQ(drawerSidebarShape(sidebar), c.tabs);
    // The request's order: file tabs first, then the media handed to the grid.
    EXPECT_EQ(answer.value("count").toInt(), answer.value("paths").toArray().size());
}

// One image by itself opens as a file, but a section name turns it into a grid. The grid is named
// after the folder of its images, or Media when they come from two folders, unless a title is
// given. Naming one.png twice beside its folder still adds 2 images. With mixed input the grid
// stands before the three text tabs in the sidebar.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawerGridCases,
    testing::Values(
        DrawerGridCase{"oneImageOpensAsAFile", {"shots/one.png"}, "", "", {"file:one.png"}, -1},
        DrawerGridCase{"oneImageWithASection", {"shots/one.png"}, "", "Run", {"grid:shots"}, 1},
        DrawerGridCase{"aFolderNamesTheGrid", {"shots"}, "", "", {"grid:shots"}, 2},
        DrawerGridCase{"twoFoldersMakeMedia", {"shots/one.png", "other/three.png"}, "", "", {"grid:Media"}, 2},
        DrawerGridCase{
            "theSameImageTwice", {"shots/one.png", "shots", "shots/one.png"}, "Given", "", {"grid:Given"}, 2},
        DrawerGridCase{"textBesideImages",
                       {"a.txt", "shots/one.png", "b.txt", "shots/two.jpg", "c.txt"},
                       "",
                       "",
                       {"grid:shots", "file:a.txt", "file:b.txt", "file:c.txt"},
                       2}),
    caseName);

TEST(DrawerRoutes, AGridCollectsBatchesAsSectionsAndListsTheMostRecentHundred)
{
    DrawerServer f;
    const QString folder = f.files.filePath("many");
    QDir().mkpath(folder);
    // The times start a day back, so a file rewritten later in the test gets a newer time than all
    // the others.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < 150; ++i) {
        const QString path = f.files.write(QString("many/%1.png").arg(i, 3, 10, QChar(u'0')), "x");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Setting the time needs an open file, hence the open just before. Each file is one second
        // newer than the previous one, which makes the order certain.
        file.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime); // 149 is the newest
    }
    // With the newest first and a limit of 100, files 149 down to 50 are taken, so 149.png is the
    // one in front.
    const auto [status, answer] =
        f.call("POST", "/files/gallery", QJsonDocument(QJsonObject{{"path", folder}, {"sort", "newest"}}).toJson());
    ASSERT_EQ(status, 200);
    EXPECT_EQ(answer.value("mediaTotal").toInt(), 150);
    EXPECT_EQ(answer.value("mediaLimit").toInt(), 100);
    EXPECT_EQ(answer.value("added").toInt(), 100);
    EXPECT_EQ(answer.value("tab").toString(), "opened");
    EXPECT_EQ(answer.value("path").toString(), f.files.filePath("many/149.png"));

    // The same folder again: nothing new, the tab is updated, and a changed file is reported.
    f.files.write("many/149.png", "changed");
    // The title is the name the first call gave the grid, so the batch goes into that tab. The
    // rewritten 149.png is still the newest, so the same 100 files are chosen again: 99 unchanged
    // and one changed.
    const auto [again, second] =
        f.call("POST", "/files/open",
               QJsonDocument(QJsonObject{{"path", folder}, {"sort", "newest"}, {"title", "many"}, {"section", "Again"}})
                   .toJson());
    ASSERT_EQ(again, 200);
    EXPECT_EQ(second.value("tab").toString(), "updated");
    EXPECT_EQ(second.value("alreadyShown").toInt(), 99);
    // The count is complete, but the list of paths stops at ten to keep the reply short.
    EXPECT_EQ(second.value("alreadyShownPaths").toArray().size(), 10);
    // The changed file counts both as added, in the new section, and as replaced, in the old one.
    EXPECT_EQ(second.value("added").toInt(), 1);
    EXPECT_EQ(second.value("replaced").toInt(), 1);
    EXPECT_EQ(second.value("replacedInSections").toArray().size(), 1);

    // The listing cuts paths at 50 over all sections; asked by title it lists them all.
    const auto [listed, sidebar] = f.call("GET", "/sidebar");
    const QJsonArray sections = sidebar.value("tabs").toArray().first().toObject().value("sections").toArray();
    // The newest section comes first. Again holds the one changed file, and the other 99 remain in
    // the first batch; 1 and 99 are more than 50, so the older section loses its paths.
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections.at(0).toObject().value("name").toString(), "Again");
    EXPECT_EQ(sections.at(0).toObject().value("paths").toArray().size(), 1);
    EXPECT_TRUE(sections.at(1).toObject().value("pathsOmitted").toBool());
    // The old section remembers that its file moved on and in which section it is now.
    EXPECT_EQ(sections.at(1).toObject().value("replaced").toArray().first().toObject().value("replacedIn").toString(),
              "Again");
    const auto [one, tab] = f.call("GET", "/sidebar?tab=many");
    ASSERT_EQ(one, 200);
    EXPECT_EQ(tab.value("tab").toObject().value("sections").toArray().at(1).toObject().value("paths").toArray().size(),
              99);
    EXPECT_TRUE(tab.value("tab").toObject().value("shown").toBool());
    // Titles are matched with their case, and the refusal lists the open grids so that a caller
    // can correct itself.
    const auto [wrongCase, refused] = f.call("GET", "/sidebar?tab=Many");
    EXPECT_EQ(wrongCase, 404);
    EXPECT_EQ(refused.value("error").toString(), "No grid tab titled \"Many\". The grid tabs open are: \"many\".");
}

TEST(DrawerRoutes, AFolderWithoutMediaIsSkippedOrRefused)
{
    DrawerServer f;
    QDir().mkpath(f.files.filePath("empty"));
    f.files.write("note.txt", "x");
    // Nothing is left to open, so the request is refused. The message gives the full path although
    // the folder was sent as a relative one.
    const auto [refusedStatus, refused] = f.call("POST", "/files/open", f.openBody({"empty"}, f.files.path()));
    EXPECT_EQ(refusedStatus, 400);
    EXPECT_EQ(refused.value("error").toString(), "No image, video or audio files in: " + f.files.filePath("empty"));
    // Beside a file that does open, the same folder is merely counted as skipped.
    const auto [status, answer] = f.call("POST", "/files/open", f.openBody({"empty", "note.txt"}, f.files.path()));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer.value("skippedCount").toInt(), 1);
}

TEST(DrawerRoutes, QueueingWhileNothingPlaysPlaysAtOnce)
{
    DrawerServer f;
    // Asking to queue makes no difference while nothing plays: the video starts at once, from
    // second 90 as its link says.
    const auto [first, playing] =
        f.call("POST", "/video/play", R"({"url":"https://youtu.be/aaaaaaaaaaa?t=90","queue":true})");
    EXPECT_EQ(first, 200);
    EXPECT_EQ(playing.value("action").toString(), "playing");
    const auto [second, queued] =
        f.call("POST", "/video/play", R"({"url":"https://youtu.be/bbbbbbbbbbb","queue":true})");
    EXPECT_EQ(queued.value("action").toString(), "queued");
    // Positions count from one and leave out the video that is playing.
    EXPECT_EQ(queued.value("position").toInt(), 1);
    const auto [bad, refused] = f.call("POST", "/video/play", R"({"url":"https://example.com/x"})");
    EXPECT_EQ(bad, 400);
    EXPECT_EQ(refused.value("error").toString(), "Not a link to a YouTube video or playlist: https://example.com/x");
    const auto [missing, noUrl] = f.call("POST", "/video/play", R"({})");
    EXPECT_EQ(noUrl.value("error").toString(), "Missing url in request body");
    // Neither refused request changed anything: the first video is still playing and one video
    // waits.
    const auto [listed, video] = f.call("GET", "/video");
    EXPECT_EQ(video.value("nowPlaying").toObject().value("startSeconds").toInt(), 90);
    EXPECT_EQ(video.value("queue").toArray().size(), 1);
}

} // namespace
} // namespace bramblet::test
