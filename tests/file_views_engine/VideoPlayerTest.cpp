// The drawer's video page in the real engine, with a fake service player served on 127.0.0.1: what
// the page asks the player for, the progress and end messages, playlists that go on by themselves,
// and that nothing but a web address the user asked for leaves the page.

#include "PageServer.h"

#include "file_views/VideoPlayer.h"
#include "support/TestSupport.h"

#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Records what the page asked for and lets the test drive the player's states.
const QByteArray fakeServicePlayer = R"(
window.YT = { PlayerState: { ENDED: 0, PLAYING: 1, PAUSED: 2 } };
window.fake = { time: 12.5, state: -1, playlist: null, index: 0, played: false };
YT.Player = function (id, options) {
  fake.options = options;
  this.getCurrentTime = function () { return fake.time; };
  this.getVideoUrl = function () { return 'https://www.youtube.com/watch?v=' + (options.videoId || 'ABCDEFGHIJK'); };
  this.getPlaylist = function () { return fake.playlist; };
  this.getPlaylistIndex = function () { return fake.index; };
  this.getPlayerState = function () { return fake.state; };
  this.playVideo = function () { fake.played = true; };
  this.pauseVideo = function () { fake.state = 2; options.events.onStateChange({ data: 2 }); };
  var self = this;
  setTimeout(function () { options.events.onReady({ target: self }); fake.ready = true; }, 0);
};
onYouTubeIframeAPIReady();
)";

// Serves the fake player script from a local server and points a real VideoPlayer at it, so the
// page's own script and its messages are what is tested. The player's three callbacks append to
// the lists here.
struct VideoRig {
    PageServer server;
    std::unique_ptr<VideoPlayer> player;
    // A missing video id is kept as an empty optional, distinct from an id that is an empty
    // string.
    QList<std::pair<std::optional<QString>, double>> progress;
    int finished = 0;
    QList<QUrl> opened;

    VideoRig()
    {
        // Comes first because the addresses handed to the player below are those of the listening
        // server.
        EXPECT_TRUE(server.listen());
        PageServer::Reply script;
        script.body = fakeServicePlayer;
        script.contentType = "text/javascript";
        server.setReply(QStringLiteral("/iframe_api"), script);
        VideoPlayer::Service service;
        service.scriptBase = QUrl(server.url(QStringLiteral("/")));
        // The page takes this as its own address; the link test compares the view's address with
        // it at the end.
        service.pageOrigin = QUrl(server.url(QStringLiteral("/")));
        player = std::make_unique<VideoPlayer>(service);
        player->onProgress = [this](std::optional<QString> id, double seconds) { progress.append({id, seconds}); };
        player->onFinished = [this] { ++finished; };
        player->openExternally = [this](const QUrl &url) { opened.append(url); };
    }
    // Loads a link and returns once the fake player has gone through its ready event, so that
    // callers can read its options directly.
    void load(const YouTubeLink &link, bool autoplay)
    {
        // Counted before loading: on a second load the old page still has a ready fake player, and
        // only a further request proves that the new page has taken over.
        const int before = server.requestCount(QStringLiteral("/iframe_api"));
        player->load(link, autoplay);
        player->webView()->resize(480, 270);
        player->webView()->show();
        // The new page fetched the service's player and it is ready.
        EXPECT_TRUE(waitUntil([&] {
            return server.requestCount(QStringLiteral("/iframe_api")) > before &&
                eval(QStringLiteral("!!(window.fake && fake.ready)")).toBool();
        }));
    }
    // Asks for the view on each call, since a load or an unload can change which one the player
    // has. No answer gives an invalid QVariant.
    QVariant eval(const QString &script)
    {
        std::optional<QVariant> result;
        player->webView()->page()->runJavaScript(script, [&result](const QVariant &value) { result = value; });
        waitUntil([&] { return result.has_value(); });
        return result.value_or(QVariant());
    }
};

// Builds a link with a fresh id each time; the start is in seconds, and either of the two service
// ids may be left out.
YouTubeLink videoLink(std::optional<QString> video, std::optional<QString> playlist, qint64 start)
{
    return YouTubeLink{QUuid::createUuid(), std::move(video), std::move(playlist), start};
}

TEST(VideoPlayerTest, APlayingVideoReportsWhereItIsWhenPaused)
{
    VideoRig rig;
    rig.load(videoLink(QStringLiteral("dQw4w9WgXcQ"), std::nullopt, 95), true);
    EXPECT_EQ(rig.eval(QStringLiteral("fake.options.videoId")).toString(), QStringLiteral("dQw4w9WgXcQ"));
    // The fake keeps the options object passed to its constructor, so these lines read exactly
    // what the page asked for.
    EXPECT_EQ(rig.eval(QStringLiteral("fake.options.playerVars.start")).toInt(), 95);
    EXPECT_EQ(rig.eval(QStringLiteral("fake.options.playerVars.autoplay")).toInt(), 1);
    // Autoplay is more than an option: the page also calls playVideo. The fake sets its ready mark
    // after the ready handler returns, so a call made there has already happened.
    EXPECT_TRUE(rig.eval(QStringLiteral("fake.played")).toBool());
    // The fake answers by changing its state to 2 and firing the state event, which makes the page
    // report. The 12.5 seconds checked below are the fake's fixed time, not the requested start of
    // 95.
    rig.player->pause();
    ASSERT_TRUE(waitUntil([&] { return !rig.progress.isEmpty(); }));
    EXPECT_EQ(rig.progress.first().first, QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_DOUBLE_EQ(rig.progress.first().second, 12.5);

    // Malformed reports are dropped; a null video id reports none.
    rig.eval(QStringLiteral("post({ type: 'progress', seconds: 'soon' }); post({ type: 'other' });"
                            "post({ type: 'progress', seconds: 3, videoId: null }); 0"));
    // Three messages were posted and the count goes from 1 to 2: "soon" is no number and "other"
    // no known type, so only the last one arrives.
    ASSERT_TRUE(waitUntil([&] { return rig.progress.size() == 2; }));
    EXPECT_EQ(rig.progress.last().first, std::nullopt);
    EXPECT_DOUBLE_EQ(rig.progress.last().second, 3.0);
}

TEST(VideoPlayerTest, ARestoredVideoWaitsForTheUserAndAnotherLinkReplacesThePage)
{
    VideoRig rig;
    rig.load(videoLink(QStringLiteral("dQw4w9WgXcQ"), std::nullopt, 0), false);
    EXPECT_EQ(rig.eval(QStringLiteral("fake.options.playerVars.autoplay")).toInt(), 0);
    // A video that is not started by itself must also not be started by a call from the page.
    EXPECT_FALSE(rig.eval(QStringLiteral("fake.played")).toBool());
    QWebEngineView *view = rig.player->webView();
    // An opaque page: a transparent one is drawn above every widget of the window, the dashboard
    // and sheets over the drawer's video included.
    EXPECT_EQ(view->page()->backgroundColor().alpha(), 255);
    // The engine's inner widgets are checked as well, since one of them stacked on top would have
    // the same effect as a transparent page.
    for (const QWidget *widget : view->findChildren<QWidget *>())
        EXPECT_FALSE(widget->testAttribute(Qt::WA_AlwaysStackOnTop)) << widget->metaObject()->className();
    // The second load keeps the same view and replaces only the page in it.
    rig.load(videoLink(QStringLiteral("aaaaaaaaaaa"), std::nullopt, 0), true);
    EXPECT_EQ(rig.player->webView(), view);
    EXPECT_EQ(rig.eval(QStringLiteral("fake.options.videoId")).toString(), QStringLiteral("aaaaaaaaaaa"));
    rig.player->unload();
    EXPECT_EQ(rig.player->webView(), nullptr);
    // Unloading with nothing loaded must be harmless, as callers may not know whether a video is
    // there.
    rig.player->unload();
}

TEST(VideoPlayerTest, APlaylistGoesOnByItselfAndReportsOnlyItsEnd)
{
    VideoRig rig;
    rig.load(videoLink(std::nullopt, QStringLiteral("PLabcdef123"), 0), true);
    // With a playlist alone the option is left out altogether, not passed as null or an empty
    // string.
    EXPECT_EQ(rig.eval(QStringLiteral("typeof fake.options.videoId")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(rig.eval(QStringLiteral("fake.options.playerVars.list")).toString(), QStringLiteral("PLabcdef123"));
    EXPECT_EQ(rig.eval(QStringLiteral("fake.options.playerVars.listType")).toString(), QStringLiteral("playlist"));
    // State 0 is ENDED in the fake. At index 0 of three entries more videos follow, so this end
    // must not be reported.
    rig.eval(QStringLiteral("fake.playlist = ['a', 'b', 'c']; fake.index = 0;"
                            "fake.options.events.onStateChange({ data: 0 }); 0"));
    // Index 2 is the last of three, so this end is the playlist's own.
    rig.eval(QStringLiteral("fake.index = 2; fake.options.events.onStateChange({ data: 0 }); 0"));
    ASSERT_TRUE(waitUntil([&] { return rig.finished > 0; }));
    // The early end was sent first; had it been reported too, the count would be 2.
    EXPECT_EQ(rig.finished, 1);
}

TEST(VideoPlayerTest, OnlyWebAddressesTheUserAskedForLeaveThePage)
{
    VideoRig rig;
    rig.load(videoLink(QStringLiteral("dQw4w9WgXcQ"), std::nullopt, 0), false);
    // A script's own window.open and links to files or other programs go nowhere.
    rig.eval(QStringLiteral("window.open('https://example.org/popup'); window.open('file:///etc/passwd');"
                            "var a = document.createElement('a'); a.href = 'file:///etc/passwd';"
                            "document.body.appendChild(a); a.click(); 0"));
    // A click on a link to the web opens it outside, and the page stays.
    rig.eval(QStringLiteral("var b = document.createElement('a'); b.href = 'https://example.org/watch';"
                            "document.body.appendChild(b); b.click(); 0"));
    ASSERT_TRUE(waitUntil([&] { return !rig.opened.isEmpty(); }));
    // The refused addresses were tried before this click, so an exact match with one entry covers
    // them as well.
    EXPECT_EQ(rig.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/watch"))});
    // A window the user asked for (a click or a key) goes out when it is a web address.
    rig.player->openNewWindow(QUrl(QStringLiteral("https://example.org/asked")), true);
    // The true flag says that the user asked. That alone is not enough, because the address must
    // also be a web one, and neither a file nor another program's scheme is.
    rig.player->openNewWindow(QUrl(QStringLiteral("file:///etc/passwd")), true);
    rig.player->openNewWindow(QUrl(QStringLiteral("vscode://open?x")), true);
    EXPECT_EQ(rig.opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://example.org/watch")),
                           QUrl(QStringLiteral("https://example.org/asked"))}));
    // The clicked link was handed over and not followed, so the view still shows the player page.
    EXPECT_EQ(rig.player->webView()->url(), QUrl(rig.server.url(QStringLiteral("/"))));
}

TEST(VideoPlayerTest, TitlesComeFromTheServiceOrNotAtAll)
{
    VideoRig rig;
    PageServer::Reply title;
    title.body = R"({"title": "A video", "author_name": "someone"})";
    title.contentType = "application/json";
    // Titles are fetched from this path under the script base, so the same local server answers
    // them.
    rig.server.setReply(QStringLiteral("/oembed"), title);
    // The outer optional tells whether an answer came at all, the inner one whether it held a
    // title. A single optional could not tell "still waiting" from "no title".
    std::optional<std::optional<QString>> got;
    rig.player->fetchTitle(videoLink(QStringLiteral("dQw4w9WgXcQ"), std::nullopt, 0),
                           [&](std::optional<QString> text) { got = text; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, QStringLiteral("A video"));

    // Valid JSON whose title is a number counts as no title; it is not turned into the text "7".
    title.body = R"({"title": 7})";
    rig.server.setReply(QStringLiteral("/oembed"), title);
    got.reset();
    // A link with only a playlist goes through the same look-up as a video.
    rig.player->fetchTitle(videoLink(std::nullopt, QStringLiteral("PLabcdef123"), 0),
                           [&](std::optional<QString> text) { got = text; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, std::nullopt);

    // A service that never answers: the look-up gives up.
    QTcpServer silent;
    // The system accepts connections for a listening socket, but nothing here reads or replies.
    // The request therefore hangs instead of failing at once, which leaves only the timeout to end
    // it.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    VideoPlayer::Service service;
    // The page origin stays at its default, because a title look-up loads no page.
    service.scriptBase = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    VideoPlayer quiet(service);
    // Shortened so that the look-up gives up while the test is still waiting.
    quiet.titleTimeoutMs = 300;
    got.reset();
    quiet.fetchTitle(videoLink(QStringLiteral("dQw4w9WgXcQ"), std::nullopt, 0),
                     [&](std::optional<QString> text) { got = text; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    // Giving up still calls back, with no title, so a caller is not left waiting.
    EXPECT_EQ(*got, std::nullopt);
}

} // namespace
