/*
 * Turns each operation on the local API into one blocking HTTP exchange. An operation builds an
 * encoded path and perhaps a JSON body, and passes them through get or send to perform, which
 * finds the port and token, sends, waits and sorts the outcome into body bytes or an exception.
 * The bytes then become a typed record or, for the routes handled as plain JSON, a QJsonObject.
 * Between calls the client keeps just the network manager and the deadline. The deadline has to be
 * set before the calls it is meant to limit, because perform reads it at the start of each
 * request.
 */
#include "HTTPClient.h"

#include "ApiRecords.h"
#include "Errors.h"
#include "UrlEncoding.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

namespace bramblet::mcp {

namespace {

// Seconds, turned into milliseconds in perform. The longer limit is for the two device routes,
// logs and crashes; every other operation here uses the standard one.
constexpr double standardTimeout = 10;
constexpr double deviceTimeout = 45;

// Accepts decimal 1 to 65535 with white space around it, so "8080\n" from a file gives 8080, while
// "", "0", "70000" and "80a" give nullopt. The range is checked on the wider uint, since casting
// 70000 to quint16 first would turn it into 4464.
std::optional<quint16> parsePort(const QString &text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 10);
    if (!ok || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(value);
}

bool isValidUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily: converting its result to a QString is what runs the decoding.
    // Without this otherwise unread variable, hasError() would be asked before a byte had been
    // looked at.
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

// Query items joined behind "?"; nothing at all when there are none.
QString withQuery(const QString &path, const QStringList &items)
{
    // The items must already be encoded "key=value" pairs, as nothing is escaped here. "/projects"
    // with "workspace_id=a" and "state=b" gives "/projects?workspace_id=a&state=b".
    return items.isEmpty() ? path : path + QLatin1Char('?') + items.join(QLatin1Char('&'));
}

// Leaves the item out for nullopt, but an empty string that is present still gives "key=". Only
// the value is encoded, so the key must be a literal that can stand in a URL as it is.
void addItem(QStringList &items, const char *key, const std::optional<QString> &value)
{
    if (value) {
        items.append(QLatin1String(key) + QLatin1Char('=') + percentEncoded(*value));
    }
}

// T appears only in the return type and cannot be deduced, so each caller names the record it
// expects.
template<class T>
T record(const QByteArray &body)
{
    return RecordReader::readBody<T>(body);
}

// The name is encoded by itself before any suffix or query is joined on, so the separators added
// afterwards keep their meaning.
QString projectPath(const QString &project)
{
    return QStringLiteral("/projects/") + percentEncoded(project);
}

QString tasksPath(const QString &workspace)
{
    return QStringLiteral("/workspaces/") + percentEncoded(workspace) + QStringLiteral("/tasks");
}

// For the operations that assemble their JSON object by hand; those with a request record use
// RecordWriter instead.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QString apiTokenFilePath()
{
    // An unset variable and an empty one both read as an empty string here, so either leads to the
    // default path.
    const QString given = qEnvironmentVariable("BRAMBLET_API_TOKEN_FILE");
    if (!given.isEmpty()) {
        return given;
    }
    return QDir::homePath() + QStringLiteral("/.bramblet/profiles/default/api-token");
}

std::optional<QString> readAPIToken()
{
    QFile file(apiTokenFilePath());
    // isFile() follows symbolic links, so a link to a regular file is accepted and a directory is
    // not.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Trimming removes the line end that a text file usually has; left in, it would become part of
    // the header value.
    const QString token = QString::fromUtf8(file.readAll()).trimmed();
    if (token.isEmpty()) {
        return std::nullopt;
    }
    return token;
}

// Derived from the token path, so moving the token file moves the port file with it: a token at
// /tmp/p/api-token means a port at /tmp/p/api-port.
QString apiPortFilePath()
{
    return QFileInfo(apiTokenFilePath()).dir().filePath(QStringLiteral("api-port"));
}

quint16 apiPort()
{
    // Tests for being set, not for being non-empty as the token path does. A variable that is set
    // but empty therefore fails to parse and throws, instead of quietly moving on to the file.
    if (qEnvironmentVariableIsSet("BRAMBLET_API_PORT")) {
        const QString given = qEnvironmentVariable("BRAMBLET_API_PORT");
        if (const auto port = parsePort(given)) {
            return *port;
        }
        throw MCPError::httpError(QStringLiteral("BRAMBLET_API_PORT is not a port number: \"%1\"").arg(given));
    }
    const QString path = apiPortFilePath();
    // Only a missing file means that the API is off. The exception carries port 0, which parsePort
    // can never return, because no port is known at this point.
    if (!QFileInfo::exists(path)) {
        // Bramblet writes the file while its API listens and removes it when the API stops: without it the
        // token would go to whatever else listens on the usual port.
        throw TransportError(TransportError::Kind::apiOff,
                             QStringLiteral("Bramblet's API is off: Bramblet writes %1 while its API runs, and it "
                                            "is not there. Start Bramblet and turn the API on in its settings.")
                                 .arg(path),
                             0);
    }
    QFile file(path);
    // Something exists at the path but is a directory or cannot be opened. That is reported as an
    // HTTP error rather than as apiOff, so a caller can tell the two apart by type.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        throw MCPError::httpError(QStringLiteral("Cannot read the port file %1").arg(path));
    }
    // At most 64 bytes are read, ample for five digits and a line end, so a wrong or huge file is
    // not loaded whole. An empty file parses to nullopt and ends in the throw below.
    if (const auto port = parsePort(QString::fromUtf8(file.read(64)))) {
        return *port;
    }
    throw MCPError::httpError(QStringLiteral("The port file %1 does not hold a port number").arg(path));
}

// Can follow a path with or without a query: "/projects/web/stop" gets "?workspace=w", while
// "/projects/web/logs?limit=50" gets "&workspace=w". It must be the last step, since a path
// segment added afterwards would land inside the query value. The test for "?" relies on names in
// the path having been encoded already.
QString appendWorkspaceQuery(const QString &path, const std::optional<QString> &workspace)
{
    if (!workspace) {
        return path;
    }
    const QChar separator = path.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return path + separator + QStringLiteral("workspace=") + percentEncoded(*workspace);
}

// Folders and projects share the same route layout below their first segment, so the run and
// delete operations only add to this result.
QString quickCommandsPath(const QString &owner, bool isFolder)
{
    return (isFolder ? QStringLiteral("/folders/") : QStringLiteral("/projects/")) + percentEncoded(owner) +
        QStringLiteral("/quick-commands");
}

// Two failures with different types: text that does not parse, an empty body included, is a
// DecodeError, whereas valid JSON such as [1] is an MCPError of kind apiError. Both are
// ToolErrors.
QJsonObject jsonObjectBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodeError(QStringLiteral("The answer is not valid JSON: ") + error.errorString());
    }
    if (!document.isObject()) {
        throw MCPError::apiError(QStringLiteral("Invalid response format"));
    }
    return document.object();
}

// Defined here rather than in the header because the header only forward-declares
// QNetworkAccessManager, and destroying the unique_ptr that holds it needs the complete type.
HTTPClient::HTTPClient() = default;
HTTPClient::~HTTPClient() = default;

QByteArray HTTPClient::get(const QString &path)
{
    return perform(path, "GET", std::nullopt, standardTimeout, false);
}

// Sets the JSON content type even when there is no body, which also applies to the device GETs
// that come this way for their longer time-out.
QByteArray HTTPClient::send(const QString &path, const QByteArray &method, const std::optional<QByteArray> &body,
                            double timeoutSeconds)
{
    return perform(path, method, body, timeoutSeconds, true);
}

// One complete exchange: check the deadline, resolve the port, build the request, wait, then
// classify. The checks after the wait run from the strongest cause to the weakest: deadline,
// request time-out, no HTTP answer, status code. Changing that order changes which exception the
// handlers see.
QByteArray HTTPClient::perform(const QString &path, const QByteArray &method, const std::optional<QByteArray> &body,
                               double timeoutSeconds, bool jsonContentType)
{
    // Tested before anything else, so a call whose time is used up neither looks up a port nor
    // sends a request. This matters for handlers that make several requests in a row.
    if (m_deadline && m_deadline->hasExpired()) {
        throw ToolTimedOut();
    }
    const quint16 port = apiPort();
    // StrictMode rejects characters that should have been encoded, where the tolerant mode would
    // try to repair them.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port) + path, QUrl::StrictMode);
    // The leading slash ends the authority part of the URL. Without it the path would run into the
    // port: 4000 followed by "0/x" would address port 40000.
    if (!path.startsWith(QLatin1Char('/')) || !url.isValid()) {
        throw MCPError::httpError(QStringLiteral("Invalid URL: ") + path);
    }

    // Created on the first request and then reused, so the settings below hold for every later
    // request of this client.
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // The token must only ever reach the loopback address, never a proxy from the environment.
        m_network->setProxy(QNetworkProxy::NoProxy);
        // Redirects are not followed, so the bearer header goes to no second address. A 3xx answer
        // arrives as it is and becomes an error in the status check below.
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // With both attributes on Manual, the manager neither sends stored cookies nor saves new ones,
    // so no request depends on an earlier one.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (jsonContentType) {
        request.setRawHeader("Content-Type", "application/json");
    }
    if (const auto token = readAPIToken()) {
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }

    // Declared before the loop and the timers, whose handlers use it by reference, so it is
    // destroyed after them. The direct delete happens once the loop has returned, outside the
    // reply's own signals.
    std::unique_ptr<QNetworkReply> reply(body ? m_network->sendCustomRequest(request, method, *body)
                                              : m_network->sendCustomRequest(request, method));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    bool timedOut = false;
    bool deadlinePassed = false;
    QTimer requestTimer;
    requestTimer.setSingleShot(true);
    // abort() makes the reply emit finished, which ends the loop. The flag records why, since the
    // reply itself would only show a cancelled operation.
    QObject::connect(&requestTimer, &QTimer::timeout, [&] {
        timedOut = true;
        reply->abort();
    });
    // QTimer counts in milliseconds: 10 seconds become 10000, 45 become 45000.
    requestTimer.start(static_cast<int>(timeoutSeconds * 1000));
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    // Runs beside the request timer, and the earlier one ends the wait. A device request allowed
    // 45 seconds with 20 left in the tool call is aborted after 20.
    if (m_deadline) {
        QObject::connect(&deadlineTimer, &QTimer::timeout, [&] {
            deadlinePassed = true;
            reply->abort();
        });
        deadlineTimer.start(static_cast<int>(std::max<qint64>(0, m_deadline->remainingTime())));
    }
    // A reply that is already finished may have emitted its signal before the connection above was
    // made, and the loop would then wait for something already past.
    if (!reply->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    requestTimer.stop();
    deadlineTimer.stop();

    // Comes first so that the end of the whole call wins when both timers have fired. ToolTimedOut
    // is not a ToolError, so it gets past handlers that catch those.
    if (deadlinePassed) {
        throw ToolTimedOut();
    }
    // Must come before the status is read: a 200 header may have arrived before the abort, and the
    // cut-off body would otherwise be returned as a full answer.
    if (timedOut) {
        throw TransportError(TransportError::Kind::timedOut, QStringLiteral("The request timed out."), port);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer was received. A refused connection has its own kind, and both
    // transport errors carry the port that was tried.
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::ConnectionRefusedError) {
            throw TransportError(TransportError::Kind::connectionRefused,
                                 QStringLiteral("Could not connect to the server: ") + reply->errorString(), port);
        }
        if (reply->error() != QNetworkReply::NoError) {
            throw TransportError(TransportError::Kind::other, reply->errorString(), port);
        }
        throw MCPError::httpError(QStringLiteral("Invalid response"));
    }
    // From here the status code decides, not reply->error(), which Qt also sets for ordinary 4xx
    // and 5xx answers.
    const int code = status.toInt();
    const QByteArray answer = reply->readAll();
    if (code >= 200 && code <= 299) {
        return answer;
    }
    // A readable body is passed on, as it may explain the refusal: 404 with "no such task" gives
    // "HTTP 404: no such task". An empty body counts as valid and leaves nothing after the colon.
    // Bytes that are not UTF-8 are dropped and only the code is reported.
    if (isValidUtf8(answer)) {
        throw MCPError::apiError(QStringLiteral("HTTP %1: ").arg(code) + QString::fromUtf8(answer));
    }
    throw MCPError::httpError(QStringLiteral("HTTP %1").arg(code));
}

HTTPClient::WorkspaceListResponse HTTPClient::listWorkspaces()
{
    return record<WorkspaceListResponse>(get(QStringLiteral("/workspaces")));
}

// The list routes filter by "workspace_id", while appendWorkspaceQuery writes "workspace". The two
// keys are not interchangeable here, so this does not use that helper.
HTTPClient::ProjectListResponse HTTPClient::listProjects(const std::optional<QString> &workspace,
                                                         const std::optional<QString> &state)
{
    QStringList items;
    addItem(items, "workspace_id", workspace);
    addItem(items, "state", state);
    return record<ProjectListResponse>(get(withQuery(QStringLiteral("/projects"), items)));
}

HTTPClient::LayoutListResponse HTTPClient::listLayouts(const std::optional<QString> &workspace)
{
    QStringList items;
    addItem(items, "workspace_id", workspace);
    return record<LayoutListResponse>(get(withQuery(QStringLiteral("/layouts"), items)));
}

HTTPClient::LayoutDetailResponse HTTPClient::getLayout(const QString &layout)
{
    return record<LayoutDetailResponse>(get(QStringLiteral("/layouts/") + percentEncoded(layout)));
}

// The limit is always sent, so the query exists by the time the workspace is appended and joins
// with "&". The number goes out as given, without a range check.
HTTPClient::LogListResponse HTTPClient::getProjectLogs(const QString &project, qint64 limit,
                                                       const std::optional<QString> &search, bool errorsOnly,
                                                       const std::optional<QString> &workspace)
{
    QStringList items{QStringLiteral("limit=%1").arg(limit)};
    addItem(items, "search", search);
    // The flag is sent only when true; leaving it out stands for false.
    if (errorsOnly) {
        items.append(QStringLiteral("errors_only=true"));
    }
    const QString path = withQuery(projectPath(project) + QStringLiteral("/logs"), items);
    return record<LogListResponse>(get(appendWorkspaceQuery(path, workspace)));
}

// Goes through send rather than get because get is fixed to the 10-second limit. Minutes and limit
// are always in the query, the other filters only when given.
HTTPClient::DeviceLogsResponse HTTPClient::getDeviceLogs(const std::optional<QString> &device,
                                                         const std::optional<QString> &platform,
                                                         const std::optional<QString> &process,
                                                         const std::optional<QString> &search, bool errorsOnly,
                                                         qint64 minutes, qint64 limit)
{
    QStringList items{QStringLiteral("minutes=%1").arg(minutes), QStringLiteral("limit=%1").arg(limit)};
    addItem(items, "device", device);
    addItem(items, "platform", platform);
    addItem(items, "process", process);
    addItem(items, "search", search);
    if (errorsOnly) {
        items.append(QStringLiteral("errors_only=true"));
    }
    return record<DeviceLogsResponse>(
        send(withQuery(QStringLiteral("/devices/logs"), items), "GET", std::nullopt, deviceTimeout));
}

// Uses the device time-out as getDeviceLogs does, and adds include_system only when it is asked
// for.
HTTPClient::DeviceCrashesResponse HTTPClient::getDeviceCrashes(const std::optional<QString> &device,
                                                               const std::optional<QString> &platform, qint64 minutes,
                                                               bool includeSystem, qint64 limit)
{
    QStringList items{QStringLiteral("minutes=%1").arg(minutes), QStringLiteral("limit=%1").arg(limit)};
    addItem(items, "device", device);
    addItem(items, "platform", platform);
    if (includeSystem) {
        items.append(QStringLiteral("include_system=true"));
    }
    return record<DeviceCrashesResponse>(
        send(withQuery(QStringLiteral("/devices/crashes"), items), "GET", std::nullopt, deviceTimeout));
}

// A POST without a body: the path names the action and the query the workspace. Stop and start
// differ from this only in the last path segment.
HTTPClient::ProjectActionResponse HTTPClient::restartProject(const QString &project,
                                                             const std::optional<QString> &workspace)
{
    return record<ProjectActionResponse>(
        send(appendWorkspaceQuery(projectPath(project) + QStringLiteral("/restart"), workspace), "POST", std::nullopt,
             standardTimeout));
}

HTTPClient::ProjectActionResponse HTTPClient::stopProject(const QString &project,
                                                          const std::optional<QString> &workspace)
{
    return record<ProjectActionResponse>(
        send(appendWorkspaceQuery(projectPath(project) + QStringLiteral("/stop"), workspace), "POST", std::nullopt,
             standardTimeout));
}

HTTPClient::ProjectActionResponse HTTPClient::startProject(const QString &project,
                                                           const std::optional<QString> &workspace)
{
    return record<ProjectActionResponse>(
        send(appendWorkspaceQuery(projectPath(project) + QStringLiteral("/start"), workspace), "POST", std::nullopt,
             standardTimeout));
}

HTTPClient::ProjectLinksResponse HTTPClient::getProjectLinks(const QString &project,
                                                             const std::optional<QString> &workspace)
{
    return record<ProjectLinksResponse>(
        get(appendWorkspaceQuery(projectPath(project) + QStringLiteral("/links"), workspace)));
}

HTTPClient::LinkActionResponse HTTPClient::openLink(const QString &project, const QString &link,
                                                    const std::optional<QString> &workspace)
{
    // Project and link are encoded separately, each as its own segment, and the workspace query is
    // added after the last segment.
    const QString path =
        projectPath(project) + QStringLiteral("/links/") + percentEncoded(link) + QStringLiteral("/open");
    return record<LinkActionResponse>(
        send(appendWorkspaceQuery(path, workspace), "POST", std::nullopt, standardTimeout));
}

HTTPClient::LinkActionResponse HTTPClient::openLinkInBrowser(const QString &project, const QString &link,
                                                             const std::optional<QString> &workspace)
{
    // The same route as openLink except for the ending, "open-browser" instead of "open".
    const QString path =
        projectPath(project) + QStringLiteral("/links/") + percentEncoded(link) + QStringLiteral("/open-browser");
    return record<LinkActionResponse>(
        send(appendWorkspaceQuery(path, workspace), "POST", std::nullopt, standardTimeout));
}

HTTPClient::QuickCommandsResponse HTTPClient::getQuickCommands(const QString &owner, bool isFolder,
                                                               const std::optional<QString> &workspace)
{
    return record<QuickCommandsResponse>(get(appendWorkspaceQuery(quickCommandsPath(owner, isFolder), workspace)));
}

HTTPClient::QuickCommandActionResponse HTTPClient::runQuickCommand(const QString &owner, bool isFolder,
                                                                   const QString &command,
                                                                   const std::optional<QString> &workspace)
{
    // For the project "web" and the command "build" this gives
    // "/projects/web/quick-commands/build/run"; with isFolder set it starts with "/folders/"
    // instead.
    const QString path =
        quickCommandsPath(owner, isFolder) + QLatin1Char('/') + percentEncoded(command) + QStringLiteral("/run");
    return record<QuickCommandActionResponse>(
        send(appendWorkspaceQuery(path, workspace), "POST", std::nullopt, standardTimeout));
}

HTTPClient::LinkActionResponse HTTPClient::addProjectLink(const QString &project, const QString &label,
                                                          const QString &url, const std::optional<QString> &workspace)
{
    // The braces fill the record by position. Both values are strings, so swapping them would
    // still compile.
    const QByteArray body = RecordWriter::writeBody(AddLinkRequest{label, url});
    return record<LinkActionResponse>(
        send(appendWorkspaceQuery(projectPath(project) + QStringLiteral("/links"), workspace), "POST", body,
             standardTimeout));
}

// Addresses the link itself without an action suffix; the DELETE method says what happens to it.
HTTPClient::LinkActionResponse HTTPClient::deleteProjectLink(const QString &project, const QString &link,
                                                             const std::optional<QString> &workspace)
{
    const QString path = projectPath(project) + QStringLiteral("/links/") + percentEncoded(link);
    return record<LinkActionResponse>(
        send(appendWorkspaceQuery(path, workspace), "DELETE", std::nullopt, standardTimeout));
}

HTTPClient::QuickCommandActionResponse HTTPClient::deleteQuickCommand(const QString &owner, bool isFolder,
                                                                      const QString &command,
                                                                      const std::optional<QString> &workspace)
{
    // The same path as for running the command, without "/run".
    const QString path = quickCommandsPath(owner, isFolder) + QLatin1Char('/') + percentEncoded(command);
    return record<QuickCommandActionResponse>(
        send(appendWorkspaceQuery(path, workspace), "DELETE", std::nullopt, standardTimeout));
}

HTTPClient::CreateWorkspaceResponse HTTPClient::createWorkspace(const QString &name,
                                                                const std::optional<QString> &color)
{
    const QByteArray body = RecordWriter::writeBody(CreateWorkspaceRequest{name, color});
    return record<CreateWorkspaceResponse>(send(QStringLiteral("/workspaces"), "POST", body, standardTimeout));
}

// The workspace is required and travels in the body, unlike in addProjectToLayout, where it is
// optional and goes into the query.
HTTPClient::CreateLayoutResponse HTTPClient::createLayout(const QString &name, const QString &workspace,
                                                          const QStringList &projects)
{
    const QByteArray body = RecordWriter::writeBody(CreateLayoutRequest{name, workspace, projects});
    return record<CreateLayoutResponse>(send(QStringLiteral("/layouts"), "POST", body, standardTimeout));
}

// Position is passed on as text without being checked here.
HTTPClient::AddProjectToLayoutResponse HTTPClient::addProjectToLayout(const QString &layout, const QString &project,
                                                                      const QString &position,
                                                                      const std::optional<QString> &workspace)
{
    const QByteArray body = RecordWriter::writeBody(AddProjectToLayoutRequest{project, position});
    const QString path = QStringLiteral("/layouts/") + percentEncoded(layout) + QStringLiteral("/projects");
    return record<AddProjectToLayoutResponse>(
        send(appendWorkspaceQuery(path, workspace), "POST", body, standardTimeout));
}

// The workspace is part of the path and so cannot be left out; the three filters are independent
// of each other.
HTTPClient::TaskListResponse HTTPClient::listTasks(const QString &workspace, const std::optional<QString> &project,
                                                   const std::optional<QString> &column,
                                                   const std::optional<QString> &label)
{
    QStringList items;
    addItem(items, "project", project);
    addItem(items, "column", column);
    addItem(items, "label", label);
    return record<TaskListResponse>(get(withQuery(tasksPath(workspace), items)));
}

// The caller builds the whole request record; here it is only serialised and sent.
HTTPClient::AddTasksResponse HTTPClient::addTasks(const QString &workspace, const AddTasksRequest &request)
{
    return record<AddTasksResponse>(
        send(tasksPath(workspace), "POST", RecordWriter::writeBody(request), standardTimeout));
}

HTTPClient::TaskActionResponse HTTPClient::moveTask(const QString &workspace, const QString &task,
                                                    const QString &column)
{
    const QString path = tasksPath(workspace) + QLatin1Char('/') + percentEncoded(task) + QStringLiteral("/move");
    return record<TaskActionResponse>(
        send(path, "POST", RecordWriter::writeBody(MoveTaskRequest{column}), standardTimeout));
}

HTTPClient::TaskActionResponse HTTPClient::deleteTask(const QString &workspace, const QString &task)
{
    const QString path = tasksPath(workspace) + QLatin1Char('/') + percentEncoded(task);
    return record<TaskActionResponse>(send(path, "DELETE", std::nullopt, standardTimeout));
}

// Posts to the task's "/archive" route, whereas deleteTask sends DELETE to the task itself.
HTTPClient::TaskActionResponse HTTPClient::archiveTask(const QString &workspace, const QString &task)
{
    const QString path = tasksPath(workspace) + QLatin1Char('/') + percentEncoded(task) + QStringLiteral("/archive");
    return record<TaskActionResponse>(send(path, "POST", std::nullopt, standardTimeout));
}

QJsonObject HTTPClient::openFiles(const QStringList &paths, const std::optional<QString> &title,
                                  const std::optional<QString> &sort, const std::optional<QString> &section,
                                  const QString &workingDirectory, const std::optional<QString> &agentSessionId)
{
    // Paths and working directory are always sent. The optional values below are inserted only
    // when present, so an absent one is a missing key rather than a JSON null, and an empty string
    // that is present is still sent.
    QJsonObject body{{QStringLiteral("paths"), QJsonArray::fromStringList(paths)},
                     {QStringLiteral("workingDirectory"), workingDirectory}};
    if (title) {
        body.insert(QStringLiteral("title"), *title);
    }
    if (sort) {
        body.insert(QStringLiteral("sort"), *sort);
    }
    if (section) {
        body.insert(QStringLiteral("section"), *section);
    }
    if (agentSessionId) {
        body.insert(QStringLiteral("agentSessionId"), *agentSessionId);
    }
    return jsonObjectBody(send(QStringLiteral("/files/open"), "POST", compact(body), standardTimeout));
}

QJsonObject HTTPClient::getSidebar(const std::optional<QString> &tab)
{
    QString path = QStringLiteral("/sidebar");
    // An empty tab counts as none here, unlike in addItem, which would send "tab=".
    if (tab && !tab->isEmpty()) {
        path += QStringLiteral("?tab=") + percentEncoded(*tab);
    }
    return jsonObjectBody(get(path));
}

QJsonObject HTTPClient::openChanges(const std::optional<QString> &path, const QString &workingDirectory,
                                    const std::optional<QString> &agentSessionId)
{
    QJsonObject body{{QStringLiteral("workingDirectory"), workingDirectory}};
    if (path) {
        body.insert(QStringLiteral("path"), *path);
    }
    if (agentSessionId) {
        body.insert(QStringLiteral("agentSessionId"), *agentSessionId);
    }
    return jsonObjectBody(send(QStringLiteral("/changes/open"), "POST", compact(body), standardTimeout));
}

QJsonObject HTTPClient::runProjectFromWorktree(const QString &project, const std::optional<QString> &worktree,
                                               const std::optional<QString> &workspace)
{
    // Without a worktree the body is still sent, as the empty object {}.
    QJsonObject body;
    if (worktree) {
        body.insert(QStringLiteral("worktree"), *worktree);
    }
    const QString path = appendWorkspaceQuery(projectPath(project) + QStringLiteral("/run-from"), workspace);
    return jsonObjectBody(send(path, "POST", compact(body), standardTimeout));
}

QJsonObject HTTPClient::getVideo()
{
    return jsonObjectBody(get(QStringLiteral("/video")));
}

QJsonObject HTTPClient::playVideo(const QString &url, bool queue)
{
    // The queue flag is always written, so false is sent explicitly, unlike the query flags above.
    const QJsonObject body{{QStringLiteral("url"), url}, {QStringLiteral("queue"), queue}};
    return jsonObjectBody(send(QStringLiteral("/video/play"), "POST", compact(body), standardTimeout));
}

// Two different identifiers: agentSession selects the route, sessionId is the value reported in
// the body.
QJsonObject HTTPClient::reportAgentSession(const QString &agentSession, const QString &sessionId, bool envVerified)
{
    // getppid() is read at the time of the call and names the process that is then this program's
    // parent. If the one that started it has exited, the number belongs to whichever process
    // adopted this one.
    const QJsonObject body{{QStringLiteral("sessionId"), sessionId},
                           {QStringLiteral("envVerified"), envVerified},
                           {QStringLiteral("agentPid"), static_cast<qint64>(getppid())}};
    const QString path = QStringLiteral("/agent-sessions/") + percentEncoded(agentSession) + QStringLiteral("/session");
    return jsonObjectBody(send(path, "POST", compact(body), standardTimeout));
}

} // namespace bramblet::mcp
