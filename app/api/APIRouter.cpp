/*
 * Turns a method, path and body into one HTTPResponse by walking an ordered table of route shapes.
 * handle() refuses unauthorised requests; route() takes the path apart, applies the field limits
 * and walks the rows, with checks placed before certain row numbers: ambiguous services before 6,
 * quick commands before 25, jobs before 43. The constructor builds the table with the health and
 * report-format handlers in place, and setHandler() and setQuickCommandHandler() supply the others
 * afterwards. Handlers return coroutine tasks and receive a Request whose state pointer may be
 * null.
 */
#include "api/APIRouter.h"

#include "api/JsonFieldLimits.h"
#include "api/JsonText.h"

#include "api/APIResolvers.h"
#include "jobs/JobReportCatalog.h"
#include "metrics/UsageMetricEvent.h"
#include "model/EnumText.h"

#include "telemetry/CrashReporter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace bramblet {

namespace {

// Wraps a plain function as a handler. The function runs during the call itself, and ready() then
// puts its finished answer into a task; the closure owns the function for as long as the route
// exists.
APIRouter::Handler sync(std::function<HTTPResponse(const APIRouter::Request &)> handler)
{
    return [handler = std::move(handler)](APIRouter::Request request) { return APIRouter::ready(handler(request)); };
}

// Such a shape part fits any one component of a request. Splitting drops empty parts, so a
// placeholder is never filled with empty text.
bool isPlaceholder(const QString &component)
{
    return component.startsWith(QLatin1Char('{')) && component.endsWith(QLatin1Char('}'));
}

// QElapsedTimer::start() returns nothing, so this helper is what lets the constructor's
// initialiser list receive a timer that is already running.
QElapsedTimer startedClock()
{
    QElapsedTimer clock;
    clock.start();
    return clock;
}

} // namespace

// routeTable(this) reads m_version and m_clock while the object is still being built. Members are
// initialised in the order of their declaration, so both must stay declared before m_routes in the
// class.
APIRouter::APIRouter(QObject *stateOwner, APIStateReader *state, QString version, QObject *parent)
    : QObject(parent)
    , m_stateOwner(stateOwner)
    , m_state(state)
    , m_version(std::move(version))
    , m_startTime(QDateTime::currentDateTimeUtc())
    , m_clock(startedClock())
    , m_routes(routeTable(this)) // the health row copies the clock: it runs from here
{}

void APIRouter::setUsageRecorder(std::function<void(const QString &)> recorder)
{
    m_usageRecorder = std::move(recorder);
}

// Gives the reader only while m_stateOwner tests true. route() stores the result in each request,
// so code that uses request.state has to allow for null.
APIStateReader *APIRouter::state() const
{
    return m_stateOwner ? m_state : nullptr;
}

QString APIRouter::unauthorizedMessage()
{
    return QStringLiteral(
        "Missing or wrong API token. Send the token from ~/.bramblet/profiles/default/api-token as "
        "\"Authorization: Bearer <token>\". An agent started before this version of Bramblet runs an older "
        "bramblet-mcp that sends no token: start the agent again.");
}

// Callers pass the path as it arrived, so the message shows the query and the client's own
// spelling too.
HTTPResponse APIRouter::notFound(const QString &method, const QString &path)
{
    return HTTPResponse::error(QStringLiteral("Endpoint not found: ") + method + QLatin1Char(' ') + path, 404);
}

// A known route with no handler set gets the same 404 as an unknown path.
HTTPResponse APIRouter::withoutHandler(const Request &request)
{
    return notFound(request.method, request.path);
}

HTTPResponse APIRouter::appStateNotAvailable()
{
    return HTTPResponse::error(QStringLiteral("App state not available"), 500);
}

// The result starts with "v": "1.4" becomes "v1.4", "v1.4" stays as it is, and empty text becomes
// "v0.0.0".
QString APIRouter::versionText(const QString &bundleVersion)
{
    const QString version = bundleVersion.isEmpty() ? QStringLiteral("0.0.0") : bundleVersion;
    return version.startsWith(QLatin1Char('v')) ? version : QLatin1Char('v') + version;
}

// Decodes everything or nothing: a broken escape, or bytes that are not valid UTF-8, give back the
// original text. It works on bytes because one character may need several escapes, as in
// "caf%C3%A9" for "café". A "+" stays a plus sign.
QString APIRouter::percentDecoded(const QString &text)
{
    if (!text.contains(QLatin1Char('%'))) {
        return text;
    }
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.append(raw[i]);
            continue;
        }
        // Both hex digits must be there. In "50%2" the sign is at 2 and the size is 4, so i + 2
        // reaches the end and the text is returned undecoded.
        if (i + 2 >= raw.size()) {
            return text;
        }
        const int high = jsontext::hexDigitValue(raw[i + 1]);
        const int low = jsontext::hexDigitValue(raw[i + 2]);
        if (high < 0 || low < 0) {
            return text;
        }
        // For "%2F" the digits are 2 and 15, which gives 47, the slash. Adding 2 here and 1 in the
        // loop header skips the whole escape.
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Stateless makes a sequence that is cut off at the end count as an error, instead of being
    // kept for a next call. Storing the result in a QString runs the conversion, so hasError()
    // must be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return decoder.hasError() ? text : decoded;
}

// parseQuery() drops empty values, so "?workspace=" is reported as missing here, just like a query
// without the key.
std::optional<QString> APIRouter::queryValue(const Request &request, const char *name)
{
    const QString key = QString::fromLatin1(name);
    if (!request.query.contains(key)) {
        return std::nullopt;
    }
    return request.query.value(key);
}

// For answers that need no waiting. The response is taken by value, so the coroutine holds its own
// copy.
QCoro::Task<HTTPResponse> APIRouter::ready(HTTPResponse response)
{
    co_return response;
}

// Splits first and decodes afterwards, so an escaped "&" or "=" inside a value does not act as a
// separator: "a=x%26y&b=&=2" gives only a with the value "x&y". A second "=" belongs to the value.
APIRouter::Query APIRouter::parseQuery(const std::optional<QString> &query)
{
    Query result;
    if (!query) {
        return result;
    }
    for (const QString &piece : query->split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        // A position of -1 means there is no "=", 0 an empty key, and the last position an empty
        // value; all three pieces are skipped.
        if (equals <= 0 || equals == piece.size() - 1) {
            continue;
        }
        result.insert(percentDecoded(piece.left(equals)), percentDecoded(piece.mid(equals + 1)));
    }
    return result;
}

// Dropping empty parts makes "/jobs", "/jobs/" and "//jobs" the same route, and turns "/" into an
// empty list. The components stay percent-encoded, so whoever reads a name from them has to decode
// it.
QStringList APIRouter::pathComponents(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

std::optional<QString> APIRouter::usageFamily(const QStringList &components)
{
    // One rule for the families, shared with the usage counts.
    if (const std::optional<APIUsageFamily> family = apiUsageFamily(components)) {
        return enumText(*family);
    }
    return std::nullopt;
}

HTTPResponse APIRouter::healthAnswer(const QString &versionText, const QElapsedTimer &clock)
{
    // Seconds with a fraction: a whole number would be written as a JSON integer.
    const qint64 nanoseconds = clock.nsecsElapsed();
    // Exactly 2000000000 ns would give 2.0, so one nanosecond is added and the answer carries
    // 2.000000001. A value such as 2500000000 ns already has a fraction and stays 2.5.
    const double uptime = double(nanoseconds % 1000000000 == 0 ? nanoseconds + 1 : nanoseconds) / 1e9;
    return jsonResponse({{QStringLiteral("status"), QStringLiteral("ok")},
                         {QStringLiteral("version"), versionText},
                         {QStringLiteral("uptime"), uptime}});
}

// The closure holds copies of the version text and the clock and no pointer to the router. The
// copied clock keeps its starting point, so uptime still counts from the router's construction.
std::function<HTTPResponse()> APIRouter::healthAnswerer() const
{
    return [version = versionText(m_version), clock = m_clock] { return healthAnswer(version, clock); };
}

// Acts only on the authorized flag it is given. A refused request never reaches route(), so it is
// not counted as usage. The parameters are taken by value because the coroutine may be suspended
// after the caller's own variables are gone.
QCoro::Task<HTTPResponse> APIRouter::handle(QString method, QString path, std::optional<QByteArray> body,
                                            bool authorized)
{
    if (!authorized) {
        co_return errorResponse(unauthorizedMessage(), std::nullopt, 401);
    }
    co_return co_await route(std::move(method), std::move(path), std::move(body));
}

// The shape must repeat the table's text, placeholder names included: "/projects/{id}" does not
// fit the row "/projects/{serviceId}". False means that no row fitted and nothing was set. A
// handler that is already in the row is replaced.
bool APIRouter::setHandler(const QString &method, const QString &shape, Handler handler)
{
    const QStringList components = pathComponents(shape);
    bool found = false;
    for (Route &route : m_routes) {
        if (route.method == method && route.shape == components) {
            // Copied and not moved, because the loop goes on and a second fitting row would
            // otherwise receive an empty function.
            route.handler = handler;
            found = true;
        }
    }
    return found;
}

// Quick-command routes have no rows in the table, so setHandler() cannot reach them.
// quickCommandBlock() recognises them, and route() calls this handler with the owner already
// resolved.
void APIRouter::setQuickCommandHandler(QuickCommandHandler handler)
{
    m_quickCommands = std::move(handler);
}

// Nothing means that this is no quick-command request and route() goes on with the table. A
// response ends the request. An owner is returned only when m_quickCommands is set, so route() can
// call it without testing again.
std::optional<std::variant<HTTPResponse, QuickCommandOwner>> APIRouter::quickCommandBlock(const Request &request) const
{
    const QStringList &c = request.components;
    // The size is tested first, which keeps the reads of c[0] and c[2] inside the list.
    if (c.size() < 3 || c.size() > 5 || (c[0] != QLatin1String("projects") && c[0] != QLatin1String("folders")) ||
        c[2] != QLatin1String("quick-commands")) {
        return std::nullopt;
    }
    const QString &m = request.method;
    // Allowed are GET and POST on the list, PUT and DELETE with a command in c[3], and POST on a
    // command's "run". Anything else, such as GET with four components, goes back to the table and
    // ends in the general 404.
    const bool shaped = ((m == QLatin1String("GET") || m == QLatin1String("POST")) && c.size() == 3) ||
        ((m == QLatin1String("PUT") || m == QLatin1String("DELETE")) && c.size() == 4) ||
        (m == QLatin1String("POST") && c.size() == 5 && c[4] == QLatin1String("run"));
    if (!shaped) {
        return std::nullopt;
    }
    if (!request.state) {
        return appStateNotAvailable();
    }
    const std::optional<QString> workspace = request.query.contains(QStringLiteral("workspace"))
        ? std::optional(request.query.value(QStringLiteral("workspace")))
        : std::nullopt;
    std::optional<QuickCommandOwner> owner;
    if (c[0] == QLatin1String("folders")) {
        const QList<ProjectMatch> matches = APIResolvers::resolveProject(c[1], *request.state, workspace);
        if (matches.isEmpty()) {
            return HTTPResponse::error(QStringLiteral("Project folder not found: ") + percentDecoded(c[1]), 404);
        }
        // Folders get their 409 here, because the check before row 6 in route() looks only at
        // paths under "projects".
        if (matches.size() > 1) {
            return APIResolvers::resolveProjectOrError(c[1], matches);
        }
        owner = QuickCommandOwner{matches.first().project};
    } else {
        const QList<ServiceMatch> matches = APIResolvers::resolveService(c[1], *request.state, workspace);
        // Several matches were normally answered with 409 before row 6, using the same identifier
        // and workspace, so what arrives here is usually an empty list.
        if (matches.size() != 1) {
            return HTTPResponse::error(QStringLiteral("Project not found: ") + c[1], 404);
        }
        owner = QuickCommandOwner{matches.first().service};
    }
    // Tested last, so an unknown folder or service is reported by name even when no handler is
    // set.
    if (!m_quickCommands) {
        return withoutHandler(request);
    }
    return *owner;
}

std::optional<HTTPResponse> APIRouter::overlongFieldRefusal(const QByteArray &body)
{
    if (const std::optional<QString> refusal = jsonlimits::refusal(body)) {
        return errorResponse(*refusal, std::nullopt, 400);
    }
    return std::nullopt;
}

// Takes the path apart, records the usage, applies the field limits and only then looks for a row.
// A request that is refused for an overlong field, or that fits no row, may therefore still count
// as usage.
QCoro::Task<HTTPResponse> APIRouter::route(QString method, QString path, std::optional<QByteArray> body)
{
    Request request;
    request.method = method;
    request.path = path;
    request.body = std::move(body);
    request.state = state();
    // "/jobs?limit=5" is cut into the path "/jobs" and the query "limit=5"; "/jobs?" leaves no
    // query text at all.
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    const QString pathPart = question < 0 ? path : path.left(question);
    std::optional<QString> queryText;
    if (question >= 0 && question + 1 < path.size()) {
        queryText = path.mid(question + 1);
    }
    request.query = parseQuery(queryText);
    request.components = pathComponents(pathPart);
    // "services" is a second name for "projects". Renaming it before anything else reads the
    // components lets the usage count, the field limits, the checks and the rows work with one
    // word; request.path keeps the client's spelling for messages.
    if (!request.components.isEmpty() && request.components.first() == QLatin1String("services")) {
        request.components.first() = QStringLiteral("projects");
    }

    if (const auto family = usageFamily(request.components)) {
        // Usage is counted only with the application state; the breadcrumb (one a minute per family)
        // is left regardless.
        if (request.state && m_usageRecorder) {
            m_usageRecorder(*family);
        }
        CrashReporter::shared().recordAPICall(*family);
    }

    // Only the families that store what they are given; the agents' hook reports and the tools'
    // bodies carry other programs' texts.
    static const QStringList storingFamilies{QStringLiteral("workspaces"), QStringLiteral("projects"),
                                             QStringLiteral("folders"),    QStringLiteral("layouts"),
                                             QStringLiteral("themes"),     QStringLiteral("jobs")};
    // Only the first component and the presence of a body count here, so the limits apply to every
    // method and also to paths that fit no row.
    if (request.body && !request.components.isEmpty() && storingFamilies.contains(request.components.first())) {
        if (auto refusal = overlongFieldRefusal(*request.body)) {
            co_return *refusal;
        }
    }

    // Each flag lets its check run once, at the first row that reaches its number. The checks
    // stand inside the loop so that earlier rows can answer first: GET /workspaces/{workspaceId}
    // in row 3 never causes a service lookup.
    bool serviceChecked = false;
    bool quickCommandsChecked = false;
    bool jobsChecked = false;
    for (const Route &route : m_routes) {
        if (route.row >= 6 && !serviceChecked) {
            serviceChecked = true;
            // Runs before method and shape are compared, so an ambiguous service name gets the 409
            // on any path below "projects". "/projects" alone names no service, and without the
            // state there is nothing to search, so both skip the check.
            if (request.components.size() >= 2 && request.components.first() == QLatin1String("projects") &&
                request.state) {
                const std::optional<QString> workspace = request.query.contains(QStringLiteral("workspace"))
                    ? std::optional(request.query.value(QStringLiteral("workspace")))
                    : std::nullopt;
                if (auto refusal =
                        APIResolvers::resolveServiceOrError(request.components[1], *request.state, workspace)) {
                    co_return *refusal;
                }
            }
        }
        if (route.row >= 25 && !quickCommandsChecked) {
            quickCommandsChecked = true;
            if (auto answer = quickCommandBlock(request)) {
                // The owner lies inside answer, which lives in this coroutine's frame and so stays
                // valid while the handler is awaited.
                if (auto *owner = std::get_if<QuickCommandOwner>(&*answer)) {
                    co_return co_await m_quickCommands(request, *owner);
                }
                co_return std::get<HTTPResponse>(*answer);
            }
        }
        if (route.row >= 43 && !jobsChecked) {
            jobsChecked = true;
            // Every path under "jobs" leaves the loop here, so its rows are matched only by
            // jobsRoute(), which also gives the 404 when none fits.
            if (!request.components.isEmpty() && request.components.first() == QLatin1String("jobs")) {
                co_return co_await jobsRoute(std::move(request));
            }
        }
        if (route.method != method || route.shape.size() != request.components.size()) {
            continue;
        }
        bool matches = true;
        QMap<QString, QString> params;
        for (qsizetype i = 0; i < route.shape.size() && matches; ++i) {
            if (isPlaceholder(route.shape[i])) {
                // Strips the braces: "{serviceId}" has 11 characters, and mid(1, 9) leaves
                // "serviceId". The value is the raw component, so "my%20app" reaches the handler
                // still encoded.
                params.insert(route.shape[i].mid(1, route.shape[i].size() - 2), request.components[i]);
            } else {
                // Fixed words are compared exactly, including case. The first difference ends the
                // inner loop through its condition.
                matches = route.shape[i] == request.components[i];
            }
        }
        if (!matches) {
            continue;
        }
        // Set only after the whole shape has fitted, so values collected from a row that failed
        // halfway do not reach a handler.
        request.params = params;
        if (!route.handler) {
            co_return withoutHandler(request);
        }
        co_return co_await route.handler(request);
    }
    // A known path with the wrong method ends here too and gets a 404, not a 405.
    co_return notFound(method, path);
}

// Goes over the table twice: first the rows with fixed words after "jobs", then those with
// {jobId}. GET /jobs/items is thus found in the first pass wherever its row stands, while GET
// /jobs/nightly is found in the second with jobId "nightly".
QCoro::Task<HTTPResponse> APIRouter::jobsRoute(Request request) const
{
    const QStringList &c = request.components;
    // "/jobs" alone has one component, so it belongs to the first pass together with the fixed
    // words.
    const auto addressesJob = [](const Route &route) {
        return route.shape.size() >= 2 && isPlaceholder(route.shape[1]) && route.shape[1] == QLatin1String("{jobId}");
    };
    // When it returns false, params may already hold some values, so the caller must pass a fresh
    // map for each row.
    const auto matching = [&request, &c](const Route &route, QMap<QString, QString> &params) {
        if (route.method != request.method || route.shape.size() != c.size() || route.shape.isEmpty() ||
            route.shape.first() != QLatin1String("jobs")) {
            return false;
        }
        for (qsizetype i = 0; i < route.shape.size(); ++i) {
            if (isPlaceholder(route.shape[i])) {
                params.insert(route.shape[i].mid(1, route.shape[i].size() - 2), c[i]);
            } else if (route.shape[i] != c[i]) {
                return false;
            }
        }
        return true;
    };
    for (const bool jobRows : {false, true}) {
        // Reached only when no fixed route fitted. GET /jobs/Items fails the exact comparison of
        // the first pass and would fit GET /jobs/{jobId} in the second; here it gets a 404 that
        // explains the reserved word.
        if (jobRows && c.size() >= 2) {
            // Route words are never job names, whatever the case or escaping.
            static const QStringList reserved{QStringLiteral("items"), QStringLiteral("runs"),
                                              QStringLiteral("report-format")};
            if (reserved.contains(percentDecoded(c[1]).toLower())) {
                co_return HTTPResponse::error(
                    QStringLiteral("No endpoint ") + request.method + QStringLiteral(" /") + c.join(QLatin1Char('/')) +
                        QStringLiteral(". /jobs/") + c[1].toLower() +
                        QStringLiteral(" is a route, not a job name; address a job named \"") + c[1] +
                        QStringLiteral("\" by its id (GET /jobs lists ids)."),
                    404);
            }
        }
        for (const Route &route : m_routes) {
            QMap<QString, QString> params;
            // The loop also passes the rows of the other families; matching() drops them by their
            // first component.
            if (addressesJob(route) != jobRows || !matching(route, params)) {
                continue;
            }
            request.params = params;
            if (!route.handler) {
                co_return withoutHandler(request);
            }
            co_return co_await route.handler(request);
        }
    }
    co_return notFound(request.method, request.path);
}

// The row numbers decide where the checks in route() run, so they must not fall from one row to
// the next, and a new row needs a number on the right side of 6, 25 and 43. Rows that share a
// number are told apart by method and shape.
QList<APIRouter::Route> APIRouter::routeTable(APIRouter *router)
{
    // Made once and copied into both health rows, so "/" and "/health" count from the same start.
    const auto health = sync([answer = router->healthAnswerer()](const Request &) { return answer(); });
    // The same document agents are given in every run prompt, for reading before a job is made.
    const auto reportFormat = sync([](const Request &) { return jsonResponse(JobReportCatalog::apiText()); });
    // Shapes are cut by the same pathComponents() as request paths, so both sides treat slashes
    // alike and the shape "/" fits a request for "/". Without a handler argument the row's
    // function stays empty, which is what route() and jobsRoute() test for.
    const auto row = [](int number, const char *method, const char *path, const char *what, Handler handler = {}) {
        return Route{number, QString::fromLatin1(method), pathComponents(QString::fromLatin1(path)),
                     QString::fromLatin1(what), std::move(handler)};
    };
    // The order is the contract: the first match wins. A row without a handler here gets its
    // handler from setHandler().
    return {
        row(1, "GET", "/", "health answer", health),
        row(1, "GET", "/health", "health answer", health),
        row(2, "GET", "/workspaces", "list workspaces"),
        row(3, "GET", "/workspaces/{workspaceId}", "one workspace with its services"),
        row(4, "POST", "/workspaces/{workspaceId}/start", "start a workspace's services"),
        row(5, "POST", "/workspaces/{workspaceId}/stop", "stop a workspace's services"),
        // Between rows 5 and 6: the service pre-check (route()).
        row(6, "GET", "/projects", "list services"),
        row(7, "GET", "/projects/{serviceId}", "one service"),
        row(8, "GET", "/projects/{serviceId}/logs", "a service's log lines"),
        row(9, "POST", "/browser/{tool}", "run a browser tool for an agent"),
        row(10, "GET", "/projects/{serviceId}/browser-console", "the service's browser console"),
        row(11, "GET", "/projects/{serviceId}/screenshot", "screenshot of the service's browser pane"),
        row(12, "POST", "/projects/{serviceId}/scroll-to-text", "scroll the service's browser pane to a text"),
        row(13, "PUT", "/projects/{serviceId}", "change a service"),
        row(14, "POST", "/projects/{serviceId}/start", "start a service"),
        row(15, "POST", "/projects/{serviceId}/stop", "stop a service"),
        row(16, "POST", "/projects/{serviceId}/restart", "restart a service"),
        row(17, "POST", "/projects/{serviceId}/run-from", "run a service from another folder"),
        row(18, "GET", "/projects/{serviceId}/links", "list a service's links"),
        row(19, "POST", "/projects/{serviceId}/links", "add a link"),
        row(20, "POST", "/projects/{serviceId}/links/{linkId}/open", "open a link in the default browser"),
        row(21, "POST", "/projects/{serviceId}/links/{linkId}/open-browser", "open a link in a browser pane"),
        row(22, "PUT", "/projects/{serviceId}/links/{linkId}", "change a link"),
        row(23, "DELETE", "/projects/{serviceId}/links/{linkId}", "delete a link"),
        // Row 24, the quick-command block, runs before row 25 (quickCommandBlock()).
        row(25, "GET", "/layouts", "list views"),
        row(26, "GET", "/layouts/{viewId}", "one view with its services"),
        row(27, "POST", "/workspaces", "create a workspace"),
        row(28, "POST", "/projects", "create a service"),
        row(29, "POST", "/layouts", "create a view"),
        row(30, "POST", "/layouts/{viewId}/projects", "add a service pane to a view"),
        row(31, "POST", "/agent-sessions/{sessionId}/session", "an agent reports its conversation id"),
        row(31, "POST", "/agent-sessions/{sessionId}/claude-session", "an agent reports its conversation id"),
        row(32, "POST", "/files/open", "open files in the file drawer"),
        row(32, "POST", "/files/gallery", "open a media gallery in the file drawer"),
        row(33, "GET", "/sidebar", "the file drawer's tabs and files"),
        row(34, "POST", "/changes/open", "open a change review"),
        row(35, "GET", "/devices", "list simulators and devices"),
        row(35, "GET", "/simulators", "list simulators and devices"),
        row(36, "GET", "/devices/logs", "device logs"),
        row(36, "GET", "/simulators/logs", "device logs"),
        row(37, "GET", "/devices/crashes", "device crash reports"),
        row(38, "POST", "/device/{tool}", "run a device tool for an agent"),
        row(38, "POST", "/simulator/{tool}", "run a device tool for an agent"),
        row(39, "GET", "/video", "the video player's state and queue"),
        row(40, "POST", "/video/play", "play or queue a video"),
        row(41, "POST", "/agent-idle", "an agent reports that it waits for input"),
        row(42, "POST", "/agent-folder", "an agent reports the folder it now works in"),
        row(43, "GET", "/jobs", "list jobs"),
        row(43, "POST", "/jobs", "create a job"),
        row(43, "GET", "/jobs/report-format", "the report format description", reportFormat),
        row(43, "GET", "/jobs/items", "list items"),
        row(43, "GET", "/jobs/items/{itemId}", "one item"),
        row(43, "POST", "/jobs/items/{itemId}/actions", "act on an item"),
        row(43, "POST", "/jobs/items/{itemId}/dismiss", "dismiss an item"),
        row(43, "POST", "/jobs/items/{itemId}/done", "mark an item done"),
        row(43, "GET", "/jobs/runs/{runId}", "one run"),
        row(43, "POST", "/jobs/runs/{runId}/stop", "stop a run"),
        row(43, "GET", "/jobs/{jobId}", "read a job"),
        row(43, "PATCH", "/jobs/{jobId}", "change a job"),
        row(43, "PUT", "/jobs/{jobId}", "change a job"),
        row(43, "DELETE", "/jobs/{jobId}", "delete a job"),
        row(43, "GET", "/jobs/{jobId}/runs", "a job's runs"),
        row(43, "POST", "/jobs/{jobId}/runs", "start a run"),
        row(44, "GET", "/themes", "list themes"),
        row(44, "POST", "/themes", "save a custom theme"),
        row(44, "PUT", "/themes", "save a custom theme"),
        row(44, "POST", "/themes/apply", "apply a theme"),
        row(44, "GET", "/themes/{name}", "one theme's colours"),
        row(44, "DELETE", "/themes/{name}", "delete a custom theme"),
        row(45, "GET", "/workspaces/{workspaceId}/tasks", "list tasks"),
        row(45, "POST", "/workspaces/{workspaceId}/tasks", "add one task or several"),
        row(45, "PUT", "/workspaces/{workspaceId}/tasks/{taskId}", "change a task"),
        row(45, "DELETE", "/workspaces/{workspaceId}/tasks/{taskId}", "delete a task"),
        row(45, "POST", "/workspaces/{workspaceId}/tasks/{taskId}/move", "move a task"),
        row(45, "POST", "/workspaces/{workspaceId}/tasks/{taskId}/archive", "archive a task"),
    };
}

} // namespace bramblet
