// The routes on a service's browser pane (its console, a screenshot, scrolling to a text) over a
// real application state and the real server on a loopback port, with the pages stood in for by
// a browser port that records what it is asked.

#include "ApiTestSupport.h"
#include "StateHarness.h"

#include "api/AppStateAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Answers from fields that a test can set or change between requests, and records what it was
// asked. An unset jpeg stands for a page that can't be captured. Whatever isn't overridden here is
// left to RecordingBrowsers.
struct PageStandIn : RecordingBrowsers {
    QHash<QUuid, QList<ConsoleLogEntry>> logs;
    // The length is explicit: 13 takes in the four escaped bytes, the eight characters of "
    // picture" and the literal's closing zero, so the base64 check in the Screenshot test also
    // covers a zero byte. The space ends the last hex escape.
    std::optional<QByteArray> jpeg = QByteArray("\xff\xd8\xff\xe0 picture", 13);
    QList<std::pair<QUuid, QString>> scrolled;
    QList<int> screenshotSides;

    // A session without an entry in logs gets an empty list, since QHash::value falls back to a
    // default-made value.
    QList<ConsoleLogEntry> consoleLogs(const QUuid &id) const override { return logs.value(id); }
    // Calls done before it returns, so the answer is ready within the same call. The session id is
    // ignored: the one jpeg serves for every tab, and only the requested size is recorded.
    void takeScreenshot(const QUuid &, int maxSide,
                        std::function<void(std::optional<QByteArray>, QString)> done) override
    {
        screenshotSides.append(maxSide);
        done(jpeg, jpeg ? QString() : QStringLiteral("No web view for session"));
    }
    void scrollToText(const QUuid &id, const QString &text) override { scrolled.append({id, text}); }
};

// One running server with its state and two services. The router holds raw pointers to the state
// and the bridge, and the server one to the router, so the declaration order matters: members are
// destroyed in reverse, each user before what it uses, with the harness outliving them all.
struct BrowserApi {
    StateHarness h;
    std::shared_ptr<PageStandIn> pages = std::make_shared<PageStandIn>();
    AppState *state = nullptr;
    std::unique_ptr<AppStateAPI> bridge;
    std::unique_ptr<APIRouter> router;
    std::unique_ptr<APIServer> server;
    Service web = makeService(QStringLiteral("web"));
    Service docs = makeService(QStringLiteral("docs")); // no browser pane
    BrowserSession parked;
    BrowserSession shown;

    BrowserApi()
    {
        // The harness and the fixture share this one object, which is how a test can alter the
        // page's answers while the server is running.
        h.browsers = pages;
        state = &h.make();
        h.load();
        StateHarness::settle();
        state->addWorkspace(makeWorkspace(QStringLiteral("Alpha"), {web, docs}));
        // Two tabs of the service: the one attached to a pane answers.
        parked = BrowserSession::makeNew(QStringLiteral("http://localhost:5173/old"), web.id);
        // Both tabs carry the id of web, so the service alone doesn't settle which one a route
        // must use. Their URLs and ids differ, which lets a test tell from the answer which tab
        // was picked.
        shown = BrowserSession::makeNew(QStringLiteral("http://localhost:5173/app"), web.id);
        shown.attachmentState = BrowserSession::AttachmentState::attached;
        h.sessions->browserSessions.insert(parked.id, parked);
        h.sessions->browserSessions.insert(shown.id, shown);

        bridge = std::make_unique<AppStateAPI>(*state);
        router = std::make_unique<APIRouter>(state, bridge.get(), QStringLiteral("1.2.3"));
        // The routes go in before the server starts, so no request can meet a router that lacks
        // them.
        bridge->install(*router);
        // Port 0 lets the system pick a free port, so call() has to ask the server for the real
        // one.
        server = std::make_unique<APIServer>(0, router.get(), kTestToken);
        server->start();
    }
    ~BrowserApi()
    {
        // The server goes first, while the router and state it works on are still whole; only then
        // are the processes stopped.
        server.reset();
        if (h.state) {
            h.state->processManager().stopAll();
        }
    }

    // An empty body is sent as no body at all, so a test can't use this to send one of zero
    // length.
    RawResponse call(const QByteArray &method, const QString &target, const QByteArray &body = {})
    {
        return authorizedCall(server->listeningPort(), method, target,
                              body.isEmpty() ? std::nullopt : std::optional<QByteArray>(body));
    }
    // A wrong status is reported together with the answer's body, but the test goes on. A body
    // that isn't a JSON object comes back as an empty object, so later lookups give empty strings,
    // zero or false.
    QJsonObject json(const QByteArray &method, const QString &target, const QByteArray &body = {}, int status = 200)
    {
        const RawResponse response = call(method, target, body);
        EXPECT_EQ(response.status, status) << method.toStdString() << ' ' << target.toStdString() << '\n'
                                           << response.body.toStdString();
        return QJsonDocument::fromJson(response.body).object();
    }

    // `count` messages "message 0" ... on the shown tab; every third a warning.
    void fillConsole(int count)
    {
        QList<ConsoleLogEntry> list;
        for (int i = 0; i < count; ++i) {
            ConsoleLogEntry entry;
            entry.level = i % 3 == 0 ? ConsoleLogEntry::Level::warn : ConsoleLogEntry::Level::log;
            entry.message = QStringLiteral("Message %1").arg(i);
            entry.source = QStringLiteral("http://localhost:5173/app.js:%1").arg(i);
            list.append(entry);
        }
        pages->logs.insert(shown.id, list);
    }
};

struct ConsoleCase {
    const char *name;
    const char *query;
    // Counts what is left after the level and search filters, before the limit cuts the page.
    int total;
    bool hasMore;
    // The page is the tail of the matches, oldest first, so it starts at total minus pageSize:
    // with 250 messages and no limit, 250 - 100 = 150, hence "Message 150".
    int pageSize;
    const char *firstMessage; // nullptr: the page is empty
};

// GoogleTest finds this by its argument's type and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const ConsoleCase &c, std::ostream *out)
{
    *out << c.name;
}

class BrowserConsoleRouteTest : public testing::TestWithParam<ConsoleCase> {};

TEST_P(BrowserConsoleRouteTest, Pages)
{
    const ConsoleCase &c = GetParam();
    BrowserApi api;
    api.fillConsole(250);
    const QJsonObject answer =
        api.json("GET", QStringLiteral("/projects/web/browser-console") + QString::fromUtf8(c.query));
    EXPECT_EQ(answer.value(QStringLiteral("total")).toInt(), c.total);
    EXPECT_EQ(answer.value(QStringLiteral("hasMore")).toBool(), c.hasMore);
    const QJsonArray logs = answer.value(QStringLiteral("logs")).toArray();
    // Stops here on a wrong size, so first() below is never called on an empty array when a
    // message is expected.
    ASSERT_EQ(logs.size(), c.pageSize);
    if (c.firstMessage) {
        EXPECT_EQ(logs.first().toObject().value(QStringLiteral("message")).toString(),
                  QString::fromUtf8(c.firstMessage));
    }
    // Compared as a QUuid, so it doesn't matter whether the text has braces.
    EXPECT_EQ(QUuid(answer.value(QStringLiteral("sessionId")).toString()), api.shown.id);
    EXPECT_EQ(answer.value(QStringLiteral("url")).toString(), api.shown.url);
    EXPECT_EQ(answer.value(QStringLiteral("projectName")).toString(), QStringLiteral("web"));
}

// An unreadable limit falls back to 100, "%2B3" decodes to "+3" and counts as 3, and a negative
// limit gives an empty page that still has more. "Warn" matches no level name and so filters
// nothing, leaving a total of 250. Searching "message 24" finds 24 and 240 to 249, eleven in all;
// of these 24, 240, 243, 246 and 249 are warnings, which makes five.
INSTANTIATE_TEST_SUITE_P(
    BrowserRoutes, BrowserConsoleRouteTest,
    testing::Values(ConsoleCase{"noLimit", "", 250, true, 100, "Message 150"},
                    ConsoleCase{"limitNotANumber", "?limit=many", 250, true, 100, "Message 150"},
                    ConsoleCase{"limitWithPlus", "?limit=%2B3", 250, true, 3, "Message 247"},
                    ConsoleCase{"limitAboveTotal", "?limit=400", 250, false, 250, "Message 0"},
                    ConsoleCase{"limitNegative", "?limit=-5", 250, true, 0, nullptr},
                    ConsoleCase{"level", "?level=warn&limit=2", 84, true, 2, "Message 246"},
                    ConsoleCase{"levelCapitalised", "?level=Warn&limit=1", 250, true, 1, "Message 249"},
                    ConsoleCase{"searchIgnoresCase", "?search=MESSAGE%2024", 11, false, 11, "Message 24"},
                    ConsoleCase{"searchAndLevel", "?search=message%2024&level=warn", 5, false, 5, "Message 24"}));

TEST(BrowserRoutesTest, ConsoleEntryRecordAndNoPane)
{
    BrowserApi api;
    api.fillConsole(1);
    const QJsonObject one = api.json("GET", QStringLiteral("/projects/web/browser-console"))
                                .value(QStringLiteral("logs"))
                                .toArray()
                                .first()
                                .toObject();
    EXPECT_EQ(one.value(QStringLiteral("level")).toString(), QStringLiteral("warn"));
    EXPECT_EQ(one.value(QStringLiteral("source")).toString(), QStringLiteral("http://localhost:5173/app.js:0"));
    // fillConsole sets neither a time nor an id, yet both must reach the client; the closing Z
    // marks the time as UTC.
    EXPECT_TRUE(one.value(QStringLiteral("timestamp")).toString().endsWith(u'Z'));
    EXPECT_FALSE(one.value(QStringLiteral("id")).toString().isEmpty());

    // A service without a browser pane has an empty console, not a 404.
    const QJsonObject empty = api.json("GET", QStringLiteral("/projects/docs/browser-console"));
    EXPECT_EQ(empty.value(QStringLiteral("total")).toInt(), 0);
    EXPECT_FALSE(empty.value(QStringLiteral("hasMore")).toBool());
    EXPECT_EQ(empty.value(QStringLiteral("sessionId")).toString(), QString());
    EXPECT_EQ(empty.value(QStringLiteral("url")).toString(), QString());
    EXPECT_EQ(empty.value(QStringLiteral("projectName")).toString(), QStringLiteral("docs"));
}

TEST(BrowserRoutesTest, Screenshot)
{
    BrowserApi api;
    const QJsonObject shot = api.json("GET", QStringLiteral("/projects/web/screenshot"));
    EXPECT_EQ(QByteArray::fromBase64(shot.value(QStringLiteral("imageData")).toString().toLatin1()), *api.pages->jpeg);
    EXPECT_EQ(shot.value(QStringLiteral("mimeType")).toString(), QStringLiteral("image/jpeg"));
    EXPECT_EQ(shot.value(QStringLiteral("url")).toString(), api.shown.url);
    // Comparing the whole list checks two things: the size asked for, and that one request takes
    // exactly one picture.
    EXPECT_EQ(api.pages->screenshotSides, QList<int>{2048});

    // From here the port reports failure, and its own text must appear after the route's prefix in
    // a 500. A missing pane or service is a 404 instead.
    api.pages->jpeg.reset();
    EXPECT_EQ(api.json("GET", QStringLiteral("/projects/web/screenshot"), {}, 500).value(QStringLiteral("error")),
              QStringLiteral("Screenshot capture failed: No web view for session"));
    EXPECT_EQ(api.json("GET", QStringLiteral("/projects/docs/screenshot"), {}, 404).value(QStringLiteral("error")),
              QStringLiteral("No browser panel open for \"docs\". The user must open a browser panel for this "
                             "project first."));
    EXPECT_EQ(api.json("GET", QStringLiteral("/projects/nope/screenshot"), {}, 404).value(QStringLiteral("error")),
              QStringLiteral("Project not found: nope"));
}

TEST(BrowserRoutesTest, ScrollToTextChecksInOrder)
{
    BrowserApi api;
    struct Case {
        const char *path;
        QByteArray body;
        int status;
        const char *message;
    };
    // The first row has both an unknown service and a bad body, so its 404 shows which check wins.
    // An array, or a text that is a number, counts as a missing parameter just as no body does.
    const Case cases[] = {
        // The service comes before the body, the body before the pane.
        {"/projects/nope/scroll-to-text", "not json", 404, "Project not found: nope"},
        {"/projects/web/scroll-to-text", {}, 400, "Missing required parameter: text"},
        {"/projects/web/scroll-to-text", "[\"Pricing\"]", 400, "Missing required parameter: text"},
        {"/projects/web/scroll-to-text", "{\"text\": 3}", 400, "Missing required parameter: text"},
        {"/projects/docs/scroll-to-text", "{\"text\": \"Pricing\"}", 404,
         "No browser panel open for \"docs\". The user must open a browser panel for this project first."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(api.json("POST", QString::fromLatin1(c.path), c.body, c.status).value(QStringLiteral("error")),
                  QString::fromUtf8(c.message))
            << c.path << ' ' << c.body.toStdString();
    }
    // All the rejected requests ran against this one fixture, and none may have reached the page.
    EXPECT_TRUE(api.pages->scrolled.isEmpty());

    // An empty string is a present parameter, unlike a missing one: it is accepted and passed on
    // to the attached tab unchanged.
    const QJsonObject done = api.json("POST", QStringLiteral("/projects/web/scroll-to-text"), "{\"text\": \"\"}");
    EXPECT_EQ(done.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(done.value(QStringLiteral("message")).toString(), QStringLiteral("Scrolled to text in web"));
    ASSERT_EQ(api.pages->scrolled.size(), 1);
    EXPECT_EQ(api.pages->scrolled.at(0).first, api.shown.id);
    EXPECT_EQ(api.pages->scrolled.at(0).second, QString());
}

} // namespace
} // namespace bramblet::test
