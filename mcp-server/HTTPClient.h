// The client of the application's local HTTP API, the only way this program reaches Bramblet.
//
// Where it connects: always 127.0.0.1. The port is the one the application publishes, looked up
// again for every request: the environment variable BRAMBLET_API_PORT when it is set, else the
// file "api-port" beside the token file (so ~/.bramblet/profiles/default/api-port by default),
// holding the port in decimal, which Bramblet writes while its API runs. When neither exists the API is
// off and nothing is sent; a port that cannot be read is an error too, never a reason to fall back to
// the usual port: the token must not go to whatever else listens there.
//
// The bearer token is read for every request from BRAMBLET_API_TOKEN_FILE when that is set and not
// empty, else from ~/.bramblet/profiles/default/api-token; a missing, unreadable or blank file
// sends the request without "Authorization" and the application answers 401.
//
// Requests are blocking: the tool handlers run one call at a time on the thread that reads
// standard input, and each request waits in a local event loop until its answer, its own time-out
// or the end of the tool call's wait limit (setDeadline), whichever comes first. A 2xx answer gives
// the body bytes; any other status throws MCPError::apiError with "HTTP <status>: <body>".

#pragma once

#include "JsonValue.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace bramblet::mcp {

QString apiTokenFilePath();
std::optional<QString> readAPIToken();
QString apiPortFilePath();
// Throws MCPError when a published port cannot be read, TransportError (apiOff) when none is published.
quint16 apiPort();

class HTTPClient {
public:
    // The API's records, as this program reads and writes them (ApiRecords.h).
    struct WorkspaceListResponse;
    struct WorkspaceDTO;
    struct CreateWorkspaceRequest;
    struct CreateWorkspaceResponse;
    struct ProjectListResponse;
    struct ProjectDTO;
    struct ProjectActionResponse;
    struct CreateProjectRequest;
    struct CreateProjectResponse;
    struct UpdateProjectRequest;
    struct UpdateProjectResponse;
    struct UpdatedProjectDTO;
    struct LogListResponse;
    struct LogEntryDTO;
    struct BrowserConsoleResponse;
    struct BrowserConsoleLogDTO;
    struct ProjectLinksResponse;
    struct ProjectLinkDTO;
    struct AddLinkRequest;
    struct UpdateLinkRequest;
    struct LinkActionResponse;
    struct QuickCommandsResponse;
    struct QuickCommandDTO;
    struct InheritedQuickCommandProject;
    struct AddQuickCommandRequest;
    struct UpdateQuickCommandRequest;
    struct QuickCommandActionResponse;
    struct LayoutListResponse;
    struct LayoutDTO;
    struct LayoutDetailResponse;
    struct LayoutDetailDTO;
    struct CreateLayoutRequest;
    struct CreateLayoutResponse;
    struct AddProjectToLayoutRequest;
    struct AddProjectToLayoutResponse;
    struct TaskListResponse;
    struct TaskDTO;
    struct AddTaskRequest;
    struct AddTasksRequest;
    struct AddTasksResponse;
    struct UpdateTaskRequest;
    struct MoveTaskRequest;
    struct TaskActionResponse;
    struct DeviceDTO;
    struct DeviceLogsResponse;
    struct DeviceCrashesResponse;
    struct DeviceCrashDTO;

    HTTPClient();
    ~HTTPClient();
    HTTPClient(const HTTPClient &) = delete;
    HTTPClient &operator=(const HTTPClient &) = delete;

    // GET with a 10-second time-out and no content type.
    QByteArray get(const QString &path);
    // Any method, with "Content-Type: application/json" and the body when one is given.
    QByteArray send(const QString &path, const QByteArray &method, const std::optional<QByteArray> &body,
                    double timeoutSeconds);

    // The end of the current tool call's wait limit; requests stop there with ToolTimedOut.
    void setDeadline(std::optional<QDeadlineTimer> deadline) { m_deadline = deadline; }

    // Typed operations, one per route the tool handlers use as a unit.
    WorkspaceListResponse listWorkspaces();
    ProjectListResponse listProjects(const std::optional<QString> &workspace, const std::optional<QString> &state);
    LayoutListResponse listLayouts(const std::optional<QString> &workspace);
    LayoutDetailResponse getLayout(const QString &layout);
    LogListResponse getProjectLogs(const QString &project, qint64 limit, const std::optional<QString> &search,
                                   bool errorsOnly, const std::optional<QString> &workspace);
    DeviceLogsResponse getDeviceLogs(const std::optional<QString> &device, const std::optional<QString> &platform,
                                     const std::optional<QString> &process, const std::optional<QString> &search,
                                     bool errorsOnly, qint64 minutes, qint64 limit);
    DeviceCrashesResponse getDeviceCrashes(const std::optional<QString> &device, const std::optional<QString> &platform,
                                           qint64 minutes, bool includeSystem, qint64 limit);
    ProjectActionResponse restartProject(const QString &project, const std::optional<QString> &workspace);
    ProjectActionResponse stopProject(const QString &project, const std::optional<QString> &workspace);
    ProjectActionResponse startProject(const QString &project, const std::optional<QString> &workspace);
    ProjectLinksResponse getProjectLinks(const QString &project, const std::optional<QString> &workspace);
    LinkActionResponse openLink(const QString &project, const QString &link, const std::optional<QString> &workspace);
    LinkActionResponse openLinkInBrowser(const QString &project, const QString &link,
                                         const std::optional<QString> &workspace);
    QuickCommandsResponse getQuickCommands(const QString &owner, bool isFolder,
                                           const std::optional<QString> &workspace);
    QuickCommandActionResponse runQuickCommand(const QString &owner, bool isFolder, const QString &command,
                                               const std::optional<QString> &workspace);
    LinkActionResponse addProjectLink(const QString &project, const QString &label, const QString &url,
                                      const std::optional<QString> &workspace);
    LinkActionResponse deleteProjectLink(const QString &project, const QString &link,
                                         const std::optional<QString> &workspace);
    QuickCommandActionResponse deleteQuickCommand(const QString &owner, bool isFolder, const QString &command,
                                                  const std::optional<QString> &workspace);
    CreateWorkspaceResponse createWorkspace(const QString &name, const std::optional<QString> &color);
    CreateLayoutResponse createLayout(const QString &name, const QString &workspace, const QStringList &projects);
    AddProjectToLayoutResponse addProjectToLayout(const QString &layout, const QString &project,
                                                  const QString &position, const std::optional<QString> &workspace);
    TaskListResponse listTasks(const QString &workspace, const std::optional<QString> &project,
                               const std::optional<QString> &column, const std::optional<QString> &label);
    AddTasksResponse addTasks(const QString &workspace, const AddTasksRequest &request);
    TaskActionResponse moveTask(const QString &workspace, const QString &task, const QString &column);
    TaskActionResponse deleteTask(const QString &workspace, const QString &task);
    TaskActionResponse archiveTask(const QString &workspace, const QString &task);
    QJsonObject openFiles(const QStringList &paths, const std::optional<QString> &title,
                          const std::optional<QString> &sort, const std::optional<QString> &section,
                          const QString &workingDirectory, const std::optional<QString> &agentSessionId);
    QJsonObject getSidebar(const std::optional<QString> &tab);
    QJsonObject openChanges(const std::optional<QString> &path, const QString &workingDirectory,
                            const std::optional<QString> &agentSessionId);
    QJsonObject runProjectFromWorktree(const QString &project, const std::optional<QString> &worktree,
                                       const std::optional<QString> &workspace);
    QJsonObject getVideo();
    QJsonObject playVideo(const QString &url, bool queue);
    QJsonObject reportAgentSession(const QString &agentSession, const QString &sessionId, bool envVerified);

private:
    QByteArray perform(const QString &path, const QByteArray &method, const std::optional<QByteArray> &body,
                       double timeoutSeconds, bool jsonContentType);

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::optional<QDeadlineTimer> m_deadline;
};

// Path helpers shared by the endpoint operations and the handlers.
QString appendWorkspaceQuery(const QString &path, const std::optional<QString> &workspace);
QString quickCommandsPath(const QString &owner, bool isFolder);
// The answer body read as a JSON object; an array or other value is "Invalid response format".
QJsonObject jsonObjectBody(const QByteArray &body);

} // namespace bramblet::mcp
