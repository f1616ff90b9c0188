/*
 * Plays a YouTube link by writing an HTML page around the service's iframe player and loading it
 * into a web view that is made on the first load. The page talks back through marked console
 * lines; the web page object filters these and hands them, with link clicks and window requests,
 * to the player object, which checks them and calls the owner's callbacks. Unloading deletes the
 * view and its page but keeps the profile, so a later load starts with a new view on the same
 * in-memory profile. Title lookup is a separate network request that needs no view.
 */
#include "file_views/VideoPlayer.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>

namespace bramblet {

namespace {

// Must match the prefix that the script's post() in pageHTML() writes: the control character
// U+0001, the word and one space, with the JSON directly after it. A change on one side alone
// silences all progress and end reports.
const QString videoMessageMarker = QChar(0x01) + QStringLiteral("brambletVideo ");

class VideoPage : public QWebEnginePage {
public:
    // The view passed as `parent` owns the page, and the player deletes that view in unload(),
    // which its destructor also calls, so the raw player pointer outlasts the page.
    VideoPage(QWebEngineProfile *profile, VideoPlayer *player, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_player(player)
    {
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
            // No window is made; the address may go to the browser.
            m_player->openNewWindow(request.requestedUrl(), request.isUserInitiated());
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // Returning false cancels the navigation in the view. Only a real link click counts as
        // one; typed, scripted, form and reload navigations arrive with other types.
        return m_player->decideNavigation(url, type == NavigationTypeLinkClicked, isMainFrame);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                  const QString &sourceID) override
    {
        // Only the page's own script, not the player's frame, may report.
        const QUrl page = m_player->service().pageOrigin.resolved(QUrl(QStringLiteral("/")));
        if (!message.startsWith(videoMessageMarker) || QUrl(sourceID) != page)
            return;
        const QJsonDocument document = QJsonDocument::fromJson(message.mid(videoMessageMarker.size()).toUtf8());
        // Text that does not parse, or parses to an array, becomes a null value, which
        // handleMessage() ignores.
        m_player->handleMessage(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    }

private:
    VideoPlayer *m_player;
};

// Quotes without escaping, so a text must hold no quote, backslash or line break: abc becomes
// 'abc'.
QString scriptString(const QString &text)
{
    // The identifiers hold only letters, digits, "-" and "_" (every link is checked before it gets
    // here); the origin is ours.
    return u'\'' + text + u'\'';
}

} // namespace

VideoPlayer::VideoPlayer(QObject *parent)
    : VideoPlayer(Service(), parent)
{}

// Null before the first load() and after unload(); it also turns null by itself if the view is
// deleted elsewhere, so callers should ask again and not keep the pointer.
QWebEngineView *VideoPlayer::webView() const
{
    return m_web.data();
}

VideoPlayer::VideoPlayer(Service service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{}

// The unload has to happen here, since the profile is a child of this object and is deleted after
// this body, while the page must be gone before its profile.
VideoPlayer::~VideoPlayer()
{
    unload();
}

QString VideoPlayer::pageHTML(const YouTubeLink &link, bool autoplay, const Service &service)
{
    const QString origin = service.pageOrigin.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
    const QString script = service.scriptBase.resolved(QUrl(QStringLiteral("/iframe_api"))).toString();
    QString vars;
    // The trailing comma joins this to the variables below. A link with a playlist and no video
    // passes `undefined` as videoId further down, and the list decides what plays.
    if (link.playlistId)
        vars += QStringLiteral("listType: 'playlist', list: '") + *link.playlistId + QStringLiteral("',");
    vars += QStringLiteral(" autoplay: %1, playsinline: 1, start: %2, origin: %3, widget_referrer: %4")
                .arg(autoplay ? 1 : 0)
                .arg(link.startSeconds)
                .arg(scriptString(origin), scriptString(origin));
    const QString post = QStringLiteral("function post(body) { console.info('\\u0001brambletVideo ' + "
                                        "JSON.stringify(body)); }\n");
    // The API script tag comes last so that onYouTubeIframeAPIReady is already defined when that
    // script looks for it. `player` is a page global because pause() reaches it through
    // window.player. An ended item counts as finished only at the end of the list: with three
    // items, indexes 0 and 1 are below 2 and return, and index 2 posts. If the player's address
    // cannot be parsed, progress still goes out with a null videoId.
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                          "<meta name=\"referrer\" content=\"strict-origin-when-cross-origin\">"
                          "<style>html, body { margin: 0; height: 100%; background: #000; overflow: hidden; }\n"
                          "#player { position: absolute; inset: 0; width: 100%; height: 100%; }</style></head>\n"
                          "<body><div id=\"player\"></div>\n<script>\n") +
        post +
        QStringLiteral("var player;\n"
                       "function onYouTubeIframeAPIReady() {\n"
                       "  player = new YT.Player('player', { width: '100%', height: '100%', videoId: ") +
        (link.videoId ? scriptString(*link.videoId) : QStringLiteral("undefined")) +
        QStringLiteral(",\n    playerVars: {") + vars +
        QStringLiteral("},\n    events: {\n"
                       "      onReady: function (event) { if (") +
        (autoplay ? QStringLiteral("true") : QStringLiteral("false")) +
        QStringLiteral(") event.target.playVideo(); },\n"
                       "      onStateChange: function (event) {\n"
                       "        if (event.data === YT.PlayerState.PAUSED) { reportProgress(); return; }\n"
                       "        if (event.data === YT.PlayerState.ENDED) {\n"
                       "          var list = player.getPlaylist && player.getPlaylist();\n"
                       "          if (list && player.getPlaylistIndex() < list.length - 1) return;\n"
                       "          post({ type: 'finished' });\n"
                       "        }\n"
                       "      }\n"
                       "    }\n"
                       "  });\n"
                       "}\n"
                       "function reportProgress() {\n"
                       "  if (!player || !player.getCurrentTime) return;\n"
                       "  var videoId = null;\n"
                       "  try { videoId = new URL(player.getVideoUrl()).searchParams.get('v'); } catch (e) {}\n"
                       "  post({ type: 'progress', seconds: player.getCurrentTime(), videoId: videoId });\n"
                       "}\n"
                       "setInterval(function () {\n"
                       "  if (player && player.getPlayerState && player.getPlayerState() === YT.PlayerState.PLAYING)\n"
                       "    reportProgress();\n"
                       "}, 5000);\n"
                       "</script>\n<script src=\"") +
        script + QStringLiteral("\"></script>\n</body></html>\n");
}

// `done` runs before this returns when the link has no valid watch address, otherwise later from
// the event loop. It does not run if the player is destroyed while the request is pending.
void VideoPlayer::fetchTitle(const YouTubeLink &link, std::function<void(std::optional<QString>)> done)
{
    const QUrl watch = link.watchURL();
    if (!watch.isValid()) {
        done(std::nullopt);
        return;
    }
    if (m_network == nullptr)
        m_network = new QNetworkAccessManager(this);
    QUrl address = m_service.scriptBase.resolved(QUrl(QStringLiteral("/oembed")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    query.addQueryItem(QStringLiteral("url"), watch.toString(QUrl::FullyEncoded));
    address.setQuery(query);
    QNetworkRequest request(address);
    // When the time runs out the request is aborted, which still emits finished(), so `done` gets
    // its empty answer by the same path as other failures.
    request.setTransferTimeout(titleTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // Deferred, because the reply is still emitting its signal.
        reply->deleteLater();
        // Whatever the status: a JSON object with a text title is the answer.
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        // A body that is not a JSON object gives an empty object here, so the title is undefined
        // and the answer is nothing.
        const QJsonValue title = document.object().value(QStringLiteral("title"));
        done(title.isString() ? std::optional<QString>(title.toString()) : std::nullopt);
    });
}

// The profile is made once and shared by later views, so cookies last from one view to the next
// while the player lives. Making it once also keeps the suffix below from being appended to the
// user agent repeatedly.
void VideoPlayer::makeView()
{
    if (m_profile == nullptr) {
        // In memory only: nothing of the video service stays on disk.
        m_profile = new QWebEngineProfile(this);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_profile->setHttpUserAgent(m_profile->httpUserAgent() + QStringLiteral(" Version/18.4 Safari/605.1.15"));
    }
    // Made without a parent: whoever shows it places it, and unload() deletes it.
    m_web = new QWebEngineView;
    m_web->setObjectName(QStringLiteral("videoPlayer"));
    m_web->resize(480, 270);
    auto *page = new VideoPage(m_profile, this, m_web);
    // Black behind the video, never transparent: a transparent page is drawn above every widget
    // of the window, the dashboard and sheets over the drawer included.
    page->setBackgroundColor(Qt::black);
    QWebEngineSettings *settings = page->settings();
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // Lets the page's playVideo() start without a click inside the page, which autoplay relies on.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // The engine leaves the answer to the application; without accept() the page does not enter
    // full screen.
    connect(page, &QWebEnginePage::fullScreenRequested, page,
            [](QWebEngineFullScreenRequest request) { request.accept(); });
    m_web->setPage(page);
}

// An invalid link leaves the current video and the load count as they are. A valid one replaces
// the page in the existing view, so the widget that is on show stays the same.
void VideoPlayer::load(const YouTubeLink &link, bool autoplay)
{
    if (!link.isValid())
        return;
    if (m_web == nullptr)
        makeView();
    ++m_loads;
    m_web->setHtml(pageHTML(link, autoplay, m_service), m_service.pageOrigin.resolved(QUrl(QStringLiteral("/"))));
}

// Does nothing when there is no view, so it can be called repeatedly. The profile and the network
// manager stay.
void VideoPlayer::unload()
{
    if (m_web == nullptr)
        return;
    m_web->stop();
    m_web->setHtml(QString());
    // The page goes with its view, before the profile.
    delete m_web.data();
    m_web = nullptr;
}

// Each step is tested in the script because `player` is unset until the API has loaded, and its
// methods appear later still. The resulting pause makes the page report its position.
void VideoPlayer::pause()
{
    if (m_web != nullptr)
        m_web->page()->runJavaScript(QStringLiteral("window.player && player.pauseVideo && player.pauseVideo()"));
}

// Takes what the page sent as unchecked input: a wrong shape or an unknown type is dropped without
// a callback.
void VideoPlayer::handleMessage(const QJsonValue &body)
{
    if (!body.isObject() || !body.toObject().value(QStringLiteral("type")).isString())
        return;
    const QJsonObject object = body.toObject();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("finished")) {
        if (onFinished)
            onFinished();
        return;
    }
    if (type != QLatin1String("progress"))
        return;
    const QJsonValue seconds = object.value(QStringLiteral("seconds"));
    // JSON.stringify writes a NaN position as null, which isDouble() turns away.
    if (!seconds.isDouble() || !std::isfinite(seconds.toDouble()))
        return;
    const QJsonValue videoId = object.value(QStringLiteral("videoId"));
    // An item whose address has no "v" parameter arrives as null and is passed on as no
    // identifier, with the position still valid.
    if (onProgress)
        onProgress(videoId.isString() ? std::optional<QString>(videoId.toString()) : std::nullopt, seconds.toDouble());
}

// Stops only clicks in the main frame. Other loads must go on, among them the one setHtml() starts
// and those of the embedded player's frame. A clicked address that is not http or https is stopped
// too, and openOutside() then drops it.
bool VideoPlayer::decideNavigation(const QUrl &address, bool isLinkClick, bool isMainFrame)
{
    if (isMainFrame && isLinkClick && address.isValid()) {
        openOutside(address);
        return false;
    }
    return true;
}

void VideoPlayer::openNewWindow(const QUrl &address, bool userInitiated)
{
    // Only what the user asked for, and only web addresses.
    if (userInitiated)
        openOutside(address);
}

void VideoPlayer::openOutside(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    if (openExternally)
        openExternally(address);
    else
        QDesktopServices::openUrl(address);
}

} // namespace bramblet
