#pragma once

// The drawer's one video player: a page of our own that embeds the video service's player for a
// link, in a web view that the bottom section shows. The page reports the position (on pause and
// every five seconds while playing) and the end of the last item; those reach the store through
// `onProgress` and `onFinished`. Another link, the next of the queue included, loads a new page in
// the same view; unloading ends playback and drops the view.
//
// The page never navigates away: a link the user clicks in it opens in the default browser, and a
// request for a new window does the same, but only for web addresses and only after a click or a
// key (a page cannot hand the desktop a file or another program's address, nor open windows by
// itself). The page reports through console lines with a marker, accepted only from the page.

#include "model/YouTubeLink.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace bramblet {

class VideoPlayer : public QObject {
    Q_OBJECT

public:
    struct Service {
        // Where the service's iframe player script comes from: https on its main host.
        QUrl scriptBase = QUrl(QStringLiteral("https://www.youtube.com"));
        // The origin the page presents to the embedded player, and its base address.
        QUrl pageOrigin = QUrl(QStringLiteral("https://bramblet.app"));
    };

    explicit VideoPlayer(QObject *parent = nullptr);
    explicit VideoPlayer(Service service, QObject *parent = nullptr);
    ~VideoPlayer() override;

    std::function<void()> onFinished;
    std::function<void(std::optional<QString> videoId, double seconds)> onProgress;
    // Where clicked links and allowed new windows go (the desktop's default handler when unset).
    std::function<void(const QUrl &)> openExternally;

    void load(const YouTubeLink &link, bool autoplay);
    void unload();
    void pause();
    QWebEngineView *webView() const;
    static QString pageHTML(const YouTubeLink &link, bool autoplay, const Service &service);
    // The link's title from the service's oEmbed endpoint (on `scriptBase`), or nothing: any
    // failure, a body that is not JSON with a text "title", or no answer within `timeoutMs`.
    void fetchTitle(const YouTubeLink &link, std::function<void(std::optional<QString>)> done);
    int titleTimeoutMs = 10000;
    const Service &service() const { return m_service; }
    int loads() const { return m_loads; }

    // What the page asked for; public so the page object can hand it over.
    void handleMessage(const QJsonValue &body);
    bool decideNavigation(const QUrl &address, bool isLinkClick, bool isMainFrame);
    void openNewWindow(const QUrl &address, bool userInitiated);

private:
    void makeView();
    void openOutside(const QUrl &address);

    Service m_service;
    QWebEngineProfile *m_profile = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QWebEngineView> m_web;
    int m_loads = 0;
};

} // namespace bramblet
