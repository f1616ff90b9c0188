// Recording a shown tab: the movie and the timeline land in a dated folder, the agent's events
// are timed from the first frame and counted, the pointer follows them, a second stop is refused
// and a tab that is not on screen is not recorded.

#include "browser/BrowserRecorder.h"
#include "PageServer.h"
#include "browser/BrowserManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::PageServer;
using bramblet::test::waitUntil;

namespace {

// One session goes through its whole life here, and the order matters: a start before the window
// shows must fail, a start after the page has loaded must succeed, and the timeline is read only
// once the stop has answered.
TEST(BrowserRecorderTest, RecordsAShownTabWithItsTimeline)
{
    PageServer server;
    ASSERT_TRUE(server.listen());
    server.setPage(QStringLiteral("/"), "<html><body style='background:#3366cc'>recorded</body></html>");
    QMap<QUuid, BrowserSession> sessions;
    BrowserManager::Hooks hooks;
    // The hooks hold the map by reference, so it is declared before the manager and outlives it.
    // An unknown id gives nullopt rather than a default session.
    hooks.session = [&](const QUuid &id) {
        return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
    };
    // The change is applied to the stored entry in place, which is what lets the load wait below
    // see the new state. The contains check matters because operator[] would insert a default
    // session for an unknown id.
    hooks.updateSession = [&](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
        if (sessions.contains(id)) {
            change(sessions[id]);
        }
    };
    BrowserManager manager(std::move(hooks));
    const BrowserSession session = BrowserSession::makeNew(server.url(QStringLiteral("/")));
    sessions.insert(session.id, session);
    manager.createBrowser(session.id);

    QWidget window;
    window.resize(640, 480);
    auto *column = new QVBoxLayout(&window);
    // With no other widget in the layout, these margins put the view's top left corner at (20, 40)
    // in the window. The capturedRect checks rely on that, and the unequal values would expose
    // swapped axes.
    column->setContentsMargins(20, 40, 20, 20);
    auto *view = new QWebEngineView(&window);
    column->addWidget(view);
    // The directory is deleted with this object, so the recording has to be checked before the
    // test returns.
    QTemporaryDir base;

    // Not on screen yet.
    const auto hidden = BrowserRecorder::start(session.id, view, base.path());
    ASSERT_TRUE(std::holds_alternative<QString>(hidden));
    EXPECT_EQ(std::get<QString>(hidden),
              QStringLiteral("The browser tab is not on screen. A recording captures the "
                             "Bramblet window, so the tab has to be visible."));

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    manager.attach(session.id, view);
    ASSERT_TRUE(
        waitUntil([&] { return sessions.value(session.id).lifecycleState == BrowserSession::LifecycleState::loaded; }));
    auto started = BrowserRecorder::start(session.id, view, base.path());
    // The streamed text is evaluated only when the assertion fails, which is when the variant
    // holds the QString; otherwise std::get would throw.
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<BrowserRecorder>>(started))
        << std::get<QString>(started).toStdString();
    std::unique_ptr<BrowserRecorder> recorder = std::move(std::get<std::unique_ptr<BrowserRecorder>>(started));
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    // Two points in one move event: the cursor must end on the last one, and the leading 16 is not
    // part of the position.
    recorder->recordEvents(
        {QJsonObject{{QStringLiteral("type"), QStringLiteral("move")},
                     {QStringLiteral("at"), now + 100},
                     {QStringLiteral("points"), QJsonArray{QJsonArray{0, 5, 5}, QJsonArray{16, 120, 48}}}}});
    EXPECT_EQ(recorder->lastCursor(), QPointF(120, 48));
    // The second click has text for its time and no coordinates. It must be dropped whole: the
    // cursor stays at (10, 20) and the click count below is 1.
    recorder->recordEvents({QJsonObject{{QStringLiteral("type"), QStringLiteral("click")},
                                        {QStringLiteral("at"), now + 200},
                                        {QStringLiteral("x"), 10},
                                        {QStringLiteral("y"), 20}},
                            QJsonObject{{QStringLiteral("type"), QStringLiteral("click")},
                                        {QStringLiteral("at"), QStringLiteral("later")}}});
    EXPECT_EQ(recorder->lastCursor(), QPointF(10, 20));
    recorder->recordNavigation(server.url(QStringLiteral("/next")));
    // Keeps the recording running for about a second, so that the duration check has something to
    // measure.
    const QDateTime until = QDateTime::currentDateTimeUtc().addMSecs(1000);
    waitUntil([&] { return QDateTime::currentDateTimeUtc() >= until; }, 5000);

    // The optional tells "no answer yet" apart from both outcomes, a Result or an error text.
    std::optional<std::variant<BrowserRecorder::Result, QString>> answer;
    recorder->stop([&](std::variant<BrowserRecorder::Result, QString> outcome) { answer = std::move(outcome); });
    EXPECT_FALSE(answer.has_value()); // never inside the call
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    const auto stopped = *answer;
    ASSERT_TRUE(std::holds_alternative<BrowserRecorder::Result>(stopped)) << std::get<QString>(stopped).toStdString();
    const BrowserRecorder::Result result = std::get<BrowserRecorder::Result>(stopped);
    // Moves are counted per event, not per point: the two points above make one move.
    EXPECT_EQ(result.moves, 1);
    EXPECT_EQ(result.clicks, 1);
    EXPECT_GT(result.duration, 0.5);
    // Looking up only the folder's own name under the base proves it was created directly there.
    EXPECT_TRUE(QDir(base.path()).exists(QDir(result.folder).dirName()));
    EXPECT_TRUE(QFile::exists(QDir(result.folder).filePath(QStringLiteral("recording.mov"))));
    QFile file(QDir(result.folder).filePath(QStringLiteral("timeline.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject timeline = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(timeline.value(QStringLiteral("version")).toInt(), 2);
    // This stays the address the recording started on, although a navigation to /next was reported
    // later.
    EXPECT_EQ(timeline.value(QStringLiteral("url")).toString(), server.url(QStringLiteral("/")));
    const QJsonArray events = timeline.value(QStringLiteral("events")).toArray();
    // One move, one valid click and one navigation make 3, with the navigation last at index 2.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events.at(2).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("navigate"));
    const QJsonObject captured = timeline.value(QStringLiteral("capturedRect")).toObject();
    EXPECT_EQ(captured.value(QStringLiteral("x")).toInt(), 20);
    EXPECT_EQ(captured.value(QStringLiteral("y")).toInt(), 40);
    const QJsonObject video = timeline.value(QStringLiteral("video")).toObject();
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt() % 2, 0);
    EXPECT_EQ(video.value(QStringLiteral("file")).toString(), QStringLiteral("recording.mov"));

    // After the stop: events are not kept, a second stop is refused.
    recorder->recordNavigation(QStringLiteral("http://late.test/"));
    std::optional<std::variant<BrowserRecorder::Result, QString>> second;
    // The refusal also arrives through the callback, as a text instead of a Result.
    recorder->stop([&](std::variant<BrowserRecorder::Result, QString> outcome) { second = std::move(outcome); });
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    const auto again = *second;
    ASSERT_TRUE(std::holds_alternative<QString>(again));
    EXPECT_EQ(std::get<QString>(again), QStringLiteral("The recording has already stopped."));
    // Called while the view still exists: the window is declared after the manager, so it is
    // destroyed first and takes its child view with it.
    manager.parkWebView(session.id);
}

} // namespace
