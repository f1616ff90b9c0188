#pragma once

// The JSON records of the HTTP API: every answer and every request body. bramblet-mcp reads the
// same records with its own copies, so key names, types and presence are a contract: a key that
// is always present never goes missing, an optional one is left out (never null), ids are
// upper-case UUID text and dates whole-second UTC text ("2024-05-01T12:00:00Z").
//
// Answers are values with toJson(); the builders (make) turn model records into them. Requests
// have decode(), which gives nothing for a body that is not the record: a missing required key,
// a wrong type (also under an optional key), or bytes that are no JSON object.

#include "model/KanbanBoard.h"
#include "model/Layout.h"
#include "model/ProcessState.h"
#include "model/Project.h"
#include "model/ProjectLink.h"
#include "model/QuickCommand.h"
#include "model/Service.h"
#include "model/Workspace.h"
#include "processes/LogEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet::api {

QString dateText(const QDateTime &date);

struct ErrorResponse {
    QString error;
    std::optional<QString> code;
    QJsonObject toJson() const;
    bool operator==(const ErrorResponse &) const = default;
};

struct HealthResponse {
    QString status = QStringLiteral("ok");
    QString version;
    double uptime = 0;
    QJsonObject toJson() const;
};

struct WorkspaceDTO {
    QUuid id;
    QString name;
    QString color;
    QDateTime createdAt;
    QDateTime updatedAt;
    int projectCount = 0;
    int runningCount = 0;
    int errorCount = 0;
    static WorkspaceDTO make(const Workspace &workspace);
    QJsonObject toJson() const;
    bool operator==(const WorkspaceDTO &) const = default;
};

struct QuickCommandDTO {
    QUuid id;
    QString name;
    QString command;
    QString workingDirectory;
    QString icon;
    static QuickCommandDTO make(const QuickCommand &command);
    QJsonObject toJson() const;
    bool operator==(const QuickCommandDTO &) const = default;
};

struct ProjectDTO {
    QUuid id;
    QString name;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString state;
    std::optional<qint32> pid;
    std::optional<QUuid> workspaceId;
    std::optional<QString> workspaceName;
    QString command;
    QString workingDirectory;
    std::optional<QString> runFolder;
    bool hasErrors = false;
    bool canStart = false;
    bool canStop = false;
    bool canRestart = false;
    std::optional<QUuid> parentProjectId;
    std::optional<QString> parentProjectName;
    std::optional<QString> parentProjectRoot;
    QList<QUuid> requires_;

    static ProjectDTO make(const Service &service, const std::optional<QUuid> &workspaceId = {},
                           const std::optional<QString> &workspaceName = {}, const std::optional<Project> &parent = {},
                           const std::optional<QString> &runFolder = {});
    QJsonObject toJson() const;
    bool operator==(const ProjectDTO &) const = default;
};

// The folder a service belongs to among its workspace's folders: the one its projectId names,
// else the deepest whose root holds its working directory (/a/b holds /a/b/c, not /a/bc).
std::optional<Project> parentFolder(const Service &service, const Workspace &workspace);

struct WorkspaceDetailDTO {
    WorkspaceDTO base; // counts unused: the detail carries no counts
    QList<ProjectDTO> projects;
    QList<QuickCommandDTO> quickCommands;
    static WorkspaceDetailDTO make(const Workspace &workspace);
    QJsonObject toJson() const;
};

struct ProjectActionResponse {
    QString message;
    QUuid projectId;
    QString projectName;
    QString previousState;
    QString action;
    QJsonObject toJson() const;
};

struct InheritedQuickCommandProjectDTO {
    QUuid id;
    QString name;
    int quickCommandCount = 0;
    QString folder;
    // `folder` is the name when no other folder of any workspace has it (ignoring case) and it is
    // not UUID text; otherwise the id.
    static InheritedQuickCommandProjectDTO make(const Project &project, const QList<Project> &allFolders);
    QJsonObject toJson() const;
    bool operator==(const InheritedQuickCommandProjectDTO &) const = default;
};

struct QuickCommandsResponse {
    QList<QuickCommandDTO> quickCommands;
    QUuid projectId;
    QString projectName;
    std::optional<QUuid> parentProjectId;
    std::optional<QString> parentProjectName;
    std::optional<int> parentProjectQuickCommandCount;
    QList<InheritedQuickCommandProjectDTO> inheritedProjects;
    QJsonObject toJson() const;
};

struct QuickCommandActionResponse {
    QString message;
    QUuid commandId;
    QString commandName;
    QString command;
    QString projectName;
    QJsonObject toJson() const;
};

struct QuickCommandRunRejectedResponse {
    QString message = QStringLiteral("Quick command rejected");
    QString reason = QStringLiteral("concurrency_limit");
    int active = 0;
    int limit = 0;
    QUuid commandId;
    QString commandName;
    QString projectName;
    QJsonObject toJson() const;
};

struct ProjectLinkDTO {
    QUuid id;
    QString label;
    QString url;
    static ProjectLinkDTO make(const ProjectLink &link);
    QJsonObject toJson() const;
};

struct ProjectLinksResponse {
    QList<ProjectLinkDTO> links;
    QUuid projectId;
    QString projectName;
    QJsonObject toJson() const;
};

struct LinkActionResponse {
    QString message;
    QUuid linkId;
    QString linkLabel;
    QString url;
    QString projectName;
    QJsonObject toJson() const;
};

struct LayoutDTO {
    QUuid id;
    QString name;
    QString icon;
    std::optional<QString> color;
    QDateTime createdAt;
    QDateTime updatedAt;
    QUuid workspaceId;
    std::optional<QString> workspaceName;
    QList<QUuid> projectIds;
    QList<QUuid> agentSessionIds;
    QList<QUuid> browserSessionIds;
    int panelCount = 0;
    static LayoutDTO make(const Layout &layout, const std::optional<QString> &workspaceName = {});
    QJsonObject toJson() const;
};

struct LayoutDetailDTO {
    LayoutDTO base; // projectIds unused: the detail lists `projects`
    QList<ProjectDTO> projects;
    static LayoutDetailDTO make(const Layout &layout, QList<ProjectDTO> projects,
                                const std::optional<QString> &workspaceName = {});
    QJsonObject toJson() const;
};

struct LogEntryDTO {
    QUuid id;
    QDateTime timestamp;
    QString content;
    bool isError = false;
    static LogEntryDTO make(const LogEntry &entry);
    QJsonObject toJson() const;
};

struct LogListResponse {
    QList<LogEntryDTO> logs;
    int total = 0;
    bool hasMore = false;
    QUuid projectId;
    QString projectName;
    QJsonObject toJson() const;
    // The bytes jsontext::pretty(toJson()) gives, written straight from the fields: a long log
    // answer costs a fraction of building its object tree first.
    QByteArray prettyText() const;
};

struct BrowserConsoleLogDTO {
    QUuid id;
    QDateTime timestamp;
    QString level; // "log", "warn", "error", "info" or "debug"
    QString message;
    std::optional<QString> source;
    QJsonObject toJson() const;
};

struct BrowserConsoleResponse {
    QList<BrowserConsoleLogDTO> logs;
    int total = 0;
    bool hasMore = false;
    std::optional<QUuid> sessionId; // empty text when the service has no browser session
    QUuid projectId;
    QString projectName;
    QString url;
    QJsonObject toJson() const;
};

struct ScreenshotResponse {
    QByteArray imageData; // raw bytes; written as Base64
    QString mimeType;
    QString url;
    QJsonObject toJson() const;
};

struct CreateWorkspaceResponse {
    QUuid id;
    QString name;
    QString message;
    QJsonObject toJson() const;
};

struct CreateProjectResponse {
    QUuid projectId;
    QString projectName;
    QUuid workspaceId;
    QString workspaceName;
    QString message;
    bool alreadyExisted = false;
    std::optional<QString> command;
    QJsonObject toJson() const;
};

struct CreateLayoutResponse {
    QUuid id;
    QString name;
    int projectCount = 0;
    QString message;
    QJsonObject toJson() const;
};

// The list and detail wrappers.
QJsonObject workspaceListResponse(const QList<WorkspaceDTO> &workspaces);
QJsonObject workspaceDetailResponse(const WorkspaceDetailDTO &workspace);
QJsonObject projectListResponse(const QList<ProjectDTO> &projects);
QJsonObject projectDetailResponse(const ProjectDTO &project);
QJsonObject layoutListResponse(const QList<LayoutDTO> &layouts);
QJsonObject layoutDetailResponse(const LayoutDetailDTO &layout);

// Request bodies.

struct CreateWorkspaceRequest {
    QString name;
    std::optional<QString> color;
    static std::optional<CreateWorkspaceRequest> decode(const QByteArray &body);
};

struct CreateProjectRequest {
    QString name;
    std::optional<QString> command;
    QString workingDirectory;
    std::optional<QString> workspace;
    std::optional<QMap<QString, QString>> environment;
    std::optional<quint16> port;
    static std::optional<CreateProjectRequest> decode(const QByteArray &body);
};

struct UpdateProjectRequest {
    std::optional<QString> name;
    std::optional<QString> command;
    std::optional<QString> workingDirectory;
    std::optional<QMap<QString, QString>> environment;
    std::optional<quint16> port;
    std::optional<QStringList> requires_;
    static std::optional<UpdateProjectRequest> decode(const QByteArray &body);
};

struct AddQuickCommandRequest {
    QString name;
    QString command;
    std::optional<QString> workingDirectory;
    std::optional<QString> icon;
    static std::optional<AddQuickCommandRequest> decode(const QByteArray &body);
};

struct UpdateQuickCommandRequest {
    std::optional<QString> name;
    std::optional<QString> command;
    std::optional<QString> workingDirectory;
    std::optional<QString> icon;
    static std::optional<UpdateQuickCommandRequest> decode(const QByteArray &body);
};

struct AddLinkRequest {
    QString label;
    QString url;
    static std::optional<AddLinkRequest> decode(const QByteArray &body);
};

struct UpdateLinkRequest {
    std::optional<QString> label;
    std::optional<QString> url;
    static std::optional<UpdateLinkRequest> decode(const QByteArray &body);
};

struct CreateLayoutRequest {
    QString name;
    QString workspace;
    QStringList projects;
    static std::optional<CreateLayoutRequest> decode(const QByteArray &body);
};

struct AddProjectToLayoutRequest {
    QString project;
    std::optional<QString> position;
    static std::optional<AddProjectToLayoutRequest> decode(const QByteArray &body);
};

// One active card of a task board as the task routes show it.
struct TaskDTO {
    QUuid id;
    QString title;
    QString description;
    QUuid projectId;
    QString projectName;
    QString column; // "Unknown" when the card's column is gone
    QUuid columnId;
    QStringList labels; // names; ids naming no label are left out
    std::optional<QDateTime> dueDate;
    QDateTime createdAt;
    QDateTime updatedAt;
    static TaskDTO make(const KanbanCard &card, const KanbanBoard &board, const QString &projectName);
    QJsonObject toJson() const;
};

struct TaskListResponse {
    QList<TaskDTO> tasks;
    QString workspaceName;
    QStringList columns; // by ascending order
    QStringList labels;
    QJsonObject toJson() const;
};

// The answer about one task after an action, and each entry of a batch answer. `taskId` is
// upper-case UUID text for an added task and the path's text for the other actions.
struct TaskActionResponse {
    QString message;
    QString taskId;
    QString taskTitle;
    QString workspaceName;
    std::optional<QString> column;
    std::optional<QUuid> projectId;
    std::optional<QString> projectName;
    QJsonObject toJson() const;
};

struct AddTasksResponse {
    QString message;
    QList<TaskActionResponse> tasks;
    QString workspaceName;
    QJsonObject toJson() const;
};

// Due dates travel under the snake-case key "due_date" in requests.
struct AddTaskRequest {
    QString title;
    std::optional<QString> description;
    std::optional<QString> project;
    std::optional<QString> column;
    std::optional<QStringList> labels;
    std::optional<QString> dueDate;
    static std::optional<AddTaskRequest> decode(const QByteArray &body);
};

struct AddTasksRequest {
    QList<AddTaskRequest> tasks;
    static std::optional<AddTasksRequest> decode(const QByteArray &body);
};

struct UpdateTaskRequest {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> project;
    std::optional<QStringList> labels;
    std::optional<QString> dueDate;
    std::optional<bool> clearDueDate;
    static std::optional<UpdateTaskRequest> decode(const QByteArray &body);
};

struct MoveTaskRequest {
    QString column;
    static std::optional<MoveTaskRequest> decode(const QByteArray &body);
};

// What a task route answers when a request names something the board does not have.
struct TaskRequestError {
    QString message;
    int status = 404;
};

// A due date in a request: internet date-time with or without fractional seconds, or a calendar
// day "yyyy-MM-dd" taken as local midnight. Nothing for any other text.
std::optional<QDateTime> parseTaskDueDate(const QString &text);

// Label ids or names to ids, one per text and in order; the first text naming no label throws
// TaskRequestError("Label not found: <text>", status).
QList<QUuid> resolveTaskLabels(const std::optional<QStringList> &texts, const KanbanBoard &board, int status);

} // namespace bramblet::api
