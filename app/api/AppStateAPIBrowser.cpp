// The routes that act on a service's browser pane: its console, a screenshot of its page, and
// scrolling its page to a text.

#include "api/APIRecords.h"
#include "api/APIResolvers.h"
#include "api/AppStateAPI.h"
#include "model/EnumText.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"

#include <QJsonDocument>
#include <QPromise>
#include <QTimer>

#include <qcoro/qcorofuture.h>

namespace bramblet {

using namespace api;

namespace {

constexpr int screenshotMaxSide = 2048;
// Used when the request has no limit or one that is not a number.
constexpr int defaultConsoleLimit = 100;
constexpr int scrollSettleMs = 500;

HTTPResponse noBrowserPane(const Service &service)
{
    return HTTPResponse::error(QStringLiteral("No browser panel open for \"") + service.name +
                                   QStringLiteral("\". The user must open a browser panel for this project first."),
                               404);
}

// The picture decides: browserScreenshot looks at error only when jpeg is empty.
struct Screenshot {
    std::optional<QByteArray> jpeg;
    QString error;
};

// Turns the browser's callback into a future that a coroutine can wait for. The promise sits
// behind a shared pointer because a QPromise cannot be copied and has to live on in the callback
// after this function has returned. The future is taken before the call, so a callback that runs
// at once works too.
QFuture<Screenshot> screenshotOf(BrowserPort &browsers, const QUuid &sessionId)
{
    auto promise = std::make_shared<QPromise<Screenshot>>();
    QFuture<Screenshot> future = promise->future();
    promise->start();
    browsers.takeScreenshot(sessionId, screenshotMaxSide, [promise](std::optional<QByteArray> jpeg, QString error) {
        // The result has to be added before finish, because a finished future takes no more
        // results.
        promise->addResult(Screenshot{std::move(jpeg), std::move(error)});
        promise->finish();
    });
    return future;
}

// A timer and not a sleep: the event loop goes on running during the wait. It needs such a loop in
// the calling thread, otherwise the timer would not fire and the future would stay open.
QFuture<void> settle(int ms)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QTimer::singleShot(ms, [promise] { promise->finish(); });
    return future;
}

} // namespace

// Gives either the service or the finished refusal, which each route returns as it stands. Exactly
// one match is accepted: with two services that fit the identifier the answer is the same 404 as
// with none.
std::variant<Service, HTTPResponse> AppStateAPI::browserRouteService(const Request &request) const
{
    const QString identifier = request.params.value(QStringLiteral("serviceId"));
    const auto matches = APIResolvers::resolveService(identifier, *this, APIRouter::queryValue(request, "workspace"));
    if (matches.size() != 1) {
        return HTTPResponse::error(QStringLiteral("Project not found: ") + identifier, 404);
    }
    return matches[0].service;
}

// Filters the entries by level and text first and then gives the last ones, up to the limit. A
// service without an open pane is no error here, unlike for the other two routes: the answer names
// the project and has no session.
HTTPResponse AppStateAPI::browserConsole(const Request &request)
{
    const auto found = browserRouteService(request);
    if (const auto *refusal = std::get_if<HTTPResponse>(&found)) {
        return *refusal;
    }
    const Service service = std::get<Service>(found);
    BrowserConsoleResponse answer;
    answer.projectId = service.id;
    answer.projectName = service.name;
    const auto session = APIResolvers::browserSessionForService(service.id, *this);
    if (!session) {
        return HTTPResponse::json(answer.toJson());
    }
    // A count that is no number means the default; a negative one gives an empty page.
    int limit = defaultConsoleLimit;
    if (const std::optional<QString> text = APIRouter::queryValue(request, "limit")) {
        bool ok = false;
        const qlonglong parsed = text->toLongLong(&ok, 10);
        if (ok) {
            // Clamped while still 64 bits wide, because the narrowing to int could otherwise
            // change the value: 5000000000 becomes 2147483647 and -5 becomes 0. A number too long
            // even for 64 bits fails the parse and keeps the default.
            limit = int(std::clamp<qlonglong>(parsed, 0, std::numeric_limits<int>::max()));
        }
    }
    std::optional<ConsoleLogEntry::Level> level;
    if (const std::optional<QString> text = APIRouter::queryValue(request, "level")) {
        level = enumFromText<ConsoleLogEntry::Level>(*text);
    }
    const QString search = APIRouter::queryValue(request, "search").value_or(QString());
    QList<ConsoleLogEntry> kept;
    for (const ConsoleLogEntry &entry : neighboursOf(*m_state).browsers->consoleLogs(session->first)) {
        // An empty level lets entries of every level through.
        if (level && entry.level != *level) {
            continue;
        }
        // The search ignores case and looks at the message only, not at the entry's source.
        if (!search.isEmpty() && !entry.message.contains(search, Qt::CaseInsensitive)) {
            continue;
        }
        kept.append(entry);
    }
    // Counted after the filters and before the limit: with 250 entries kept and a limit of 100,
    // total is 250 and hasMore is true.
    answer.total = int(kept.size());
    answer.hasMore = limit < answer.total;
    // Starts so that the end of the list is given, in its own order: 250 kept and a limit of 100
    // start at index 150. With 30 kept the difference is -70 and the start is held at 0.
    for (qsizetype i = std::max<qsizetype>(0, kept.size() - limit); i < kept.size(); ++i) {
        const ConsoleLogEntry &entry = kept.at(i);
        answer.logs.append({entry.id, entry.timestamp, enumText(entry.level), entry.message, entry.source});
    }
    answer.sessionId = session->first;
    answer.url = session->second.url;
    return HTTPResponse::json(answer.toJson());
}

// The request is taken by value because the coroutine suspends, and a reference might then outlive
// what it refers to.
QCoro::Task<HTTPResponse> AppStateAPI::browserScreenshot(Request request)
{
    StateGuard state = app(request);
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    const auto found = browserRouteService(request);
    if (const auto *refusal = std::get_if<HTTPResponse>(&found)) {
        co_return *refusal;
    }
    const Service service = std::get<Service>(found);
    const auto session = APIResolvers::browserSessionForService(service.id, *this);
    if (!session) {
        co_return noBrowserPane(service);
    }
    const Screenshot shot = co_await screenshotOf(*neighboursOf(*state).browsers, session->first);
    // The app state can go away during the wait, so the guard is tested again before state is
    // used.
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    if (!shot.jpeg) {
        co_return HTTPResponse::error(QStringLiteral("Screenshot capture failed: ") + shot.error, 500);
    }
    // Reached only with a picture in hand, so a failed capture does not complete the task.
    settingsStoreOf(*state).completeGuideTask(GuideTask::agentScreenshot);
    // The address is the one looked up before the capture, not read anew after it.
    ScreenshotResponse answer{*shot.jpeg, QStringLiteral("image/jpeg"), session->second.url};
    co_return HTTPResponse::json(answer.toJson());
}

// An "ok" means that the scroll was requested and the wait is over. It does not say that the text
// was found, since nothing is read back from the browser.
QCoro::Task<HTTPResponse> AppStateAPI::browserScrollToText(Request request)
{
    StateGuard state = app(request);
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    const auto found = browserRouteService(request);
    if (const auto *refusal = std::get_if<HTTPResponse>(&found)) {
        co_return *refusal;
    }
    const Service service = std::get<Service>(found);
    const QJsonDocument body = request.body ? QJsonDocument::fromJson(*request.body) : QJsonDocument();
    // One answer covers an absent body, broken JSON, a body that is no object and a text of
    // another type; a default QJsonDocument is not an object either. An empty text passes.
    if (!body.isObject() || !body.object().value(QStringLiteral("text")).isString()) {
        co_return HTTPResponse::error(QStringLiteral("Missing required parameter: text"), 400);
    }
    const auto session = APIResolvers::browserSessionForService(service.id, *this);
    if (!session) {
        co_return noBrowserPane(service);
    }
    neighboursOf(*state).browsers->scrollToText(session->first, body.object().value(QStringLiteral("text")).toString());
    // Holds the answer back for half a second, which gives the page time to move before the caller
    // acts on it.
    co_await settle(scrollSettleMs);
    if (!state) {
        co_return APIRouter::appStateNotAvailable();
    }
    co_return HTTPResponse::json(
        QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                    {QStringLiteral("message"), QStringLiteral("Scrolled to text in ") + service.name}});
}

} // namespace bramblet
