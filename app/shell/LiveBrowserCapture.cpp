/*
 * Picks the browser tab that a screenshot should come from, and turns the browser manager's
 * callback capture into an awaitable result. The choice gathers the focused tab, the selected
 * view's shown tabs and the stored sessions, then hands them to a static function over plain
 * lists, so the order of preference can be tried without live pages. The capture waits on a future
 * that the callback completes, then scales and encodes the image. It reports failure by throwing.
 */
#include "shell/LiveBrowserCapture.h"

#include "browser/BrowserManager.h"
#include "model/Error.h"
#include "shell/NavigationStore.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <memory>

namespace bramblet {

namespace {

// The browser's capture failures, as crash reports tell them apart.
class BrowserCaptureError : public Error {
public:
    // The codes thrown below are 1 when the manager's message equals kNoWebView, 2 when the JPEG
    // can't be encoded and 0 otherwise.
    BrowserCaptureError(QString description, qint64 code)
        : Error(std::move(description))
        , m_code(code)
    {}
    QString domain() const override { return QStringLiteral("BrowserManager"); }
    qint64 code() const override { return m_code; }

private:
    qint64 m_code;
};

// Compared with the manager's message to choose the error code, so rewording it changes which code
// is thrown.
const QString kNoWebView = QStringLiteral("No web view for session");

} // namespace

LiveBrowserCapture::LiveBrowserCapture(const AppState &state, const NavigationStore &navigation,
                                       BrowserManager &browsers)
    : m_state(state)
    , m_navigation(navigation)
    , m_browsers(browsers)
{}

bool LiveBrowserCapture::isLive(const QUuid &sessionId) const
{
    return m_browsers.hasLiveBrowser(sessionId);
}

bool LiveBrowserCapture::hasBrowserAvailable() const
{
    const QMap<QUuid, BrowserSession> &sessions = neighboursOf(m_state).sessions->browserSessions;
    return std::any_of(sessions.keyBegin(), sessions.keyEnd(), [this](const QUuid &id) { return isLive(id); });
}

std::optional<QUuid> LiveBrowserCapture::chooseSession(const std::optional<QUuid> &focused, bool focusedHasPage,
                                                       const std::optional<QList<QUuid>> &viewTabs,
                                                       const QList<QUuid> &storedTabs,
                                                       const std::function<bool(const QUuid &)> &hasPage)
{
    if (focused && focusedHasPage) {
        return focused;
    }
    // A selected view decides alone: a tab of another view is not what the user is looking at.
    const QList<QUuid> &candidates = viewTabs ? *viewTabs : storedTabs;
    // The list is searched in its given order. With view tabs A and B and only B live, the answer
    // is B; a selected view with no tabs gives none, even when a stored tab has a page.
    const auto found = std::find_if(candidates.cbegin(), candidates.cend(), hasPage);
    return found != candidates.cend() ? std::optional<QUuid>(*found) : std::nullopt;
}

std::optional<QUuid> LiveBrowserCapture::screenshotSessionId() const
{
    const std::optional<QUuid> focused = m_navigation.activeBrowserSessionId();
    std::optional<QList<QUuid>> viewTabs;
    if (const std::optional<Layout> view = selectionStoreOf(m_state).selectedLayout()) {
        viewTabs = view->root.activeBrowserSessionIds();
    }
    // The focused tab is judged by its web view, the other candidates by isLive(). The stored ids
    // come from a map's keys, so "first" there means the lowest id, not the oldest tab.
    return chooseSession(focused, focused && m_browsers.webViewForSession(*focused) != nullptr, viewTabs,
                         neighboursOf(m_state).sessions->browserSessions.keys(),
                         [this](const QUuid &id) { return isLive(id); });
}

QCoro::Task<ScreenshotCapture::CaptureResult> LiveBrowserCapture::takeScreenshot(QUuid sessionId)
{
    using Shot = std::pair<QImage, QString>;
    // QPromise can only be moved, so the shared pointer is what lets the callback hold it by copy.
    // The future is taken before the request goes out, so an answer given inside the call itself
    // is kept too.
    auto promise = std::make_shared<QPromise<Shot>>();
    QFuture<Shot> pending = promise->future();
    promise->start();
    m_browsers.takeScreenshot(sessionId, 0, [promise](const QImage &image, const QString &error) {
        promise->addResult(Shot(image, error));
        promise->finish();
    });
    const Shot shot = co_await pending;
    if (shot.first.isNull()) {
        throw BrowserCaptureError(shot.second.isEmpty() ? kNoWebView : shot.second, shot.second == kNoWebView ? 1 : 0);
    }
    std::optional<QByteArray> jpeg = ScreenshotCapture::scaledJPEGData(shot.first, 2048, 0.8);
    if (!jpeg) {
        throw BrowserCaptureError(QStringLiteral("Failed to encode screenshot"), 2);
    }
    co_return ScreenshotCapture::CaptureResult{shot.first, std::move(*jpeg), QStringLiteral("image/jpeg")};
}

} // namespace bramblet
