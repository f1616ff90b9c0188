// This program's own copies of the HTTP API's records, nested in HTTPClient. Each lists its members
// once, in `visit`, with the JSON key of each (see JsonRecord.h for the reading rules). Names ending
// in Request are bodies this program writes; the others are answers it reads.

#pragma once

#include "HTTPClient.h"
#include "JsonRecord.h"

namespace bramblet::mcp {

// Maps the JSON bodies of the HTTP API onto plain structs for workspaces, projects, logs, links,
// quick commands, layouts, tasks and devices. A visitor handed to `visit` is called once per key
// with a reference to the matching member, so one listing can serve both filling a record and
// writing it out. Records nest, so a visitor also meets lists, maps, optionals and other records,
// and has to descend into those itself. The structs share no state and check nothing; a member
// left out of `visit` stays invisible to the visitor and keeps its initial value when read.
struct HTTPClient::WorkspaceDTO {
    QString id;
    QString name;
    // Integers and bools carry initialisers because a default-initialised record would otherwise
    // hold indeterminate values in them; the Qt strings and lists start out empty on their own.
    qint64 projectCount = 0;
    qint64 runningCount = 0;
    qint64 errorCount = 0;
    template<class V>
    void visit(V &&v)
    {
        // Members are passed as non-const lvalues, so the visitor may assign to them, and `visit`
        // cannot be called on a const record. The commas run the calls left to right, so keys
        // arrive in the order listed. `v` is called as an lvalue, so one visitor object sees the
        // whole chain and can keep state between calls.
        v("id", id), v("name", name), v("projectCount", projectCount), v("runningCount", runningCount),
            v("errorCount", errorCount);
    }
};
struct HTTPClient::WorkspaceListResponse {
    QList<WorkspaceDTO> workspaces;
    template<class V>
    void visit(V &&v)
    {
        v("workspaces", workspaces);
    }
};
struct HTTPClient::CreateWorkspaceRequest {
    QString name;
    // Unset and set to an empty string are two different states here; a plain QString member such
    // as `name` has no way to say "not given".
    std::optional<QString> color;
    template<class V>
    void visit(V &&v)
    {
        v("name", name), v("color", color);
    }
};
struct HTTPClient::CreateWorkspaceResponse {
    QString id;
    QString name;
    QString message;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("name", name), v("message", message);
    }
};

struct HTTPClient::ProjectDTO {
    QString id;
    QString name;
    QString state;
    // Unset stands for "no pid", so 0 needs no special meaning. Test it before using `*`, which is
    // undefined on an empty optional.
    std::optional<qint32> pid;
    std::optional<QString> workspaceId;
    std::optional<QString> workspaceName;
    std::optional<QString> workingDirectory;
    std::optional<QString> runFolder;
    // These four flags start false, so a record that has not been filled claims no error and
    // offers no action. They are carried beside `state`, and nothing here derives one from the
    // other or keeps them in agreement.
    bool hasErrors = false;
    bool canStart = false;
    bool canStop = false;
    bool canRestart = false;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("name", name), v("state", state), v("pid", pid), v("workspaceId", workspaceId),
            v("workspaceName", workspaceName), v("workingDirectory", workingDirectory), v("runFolder", runFolder),
            v("hasErrors", hasErrors), v("canStart", canStart), v("canStop", canStop), v("canRestart", canRestart);
    }
};
struct HTTPClient::ProjectListResponse {
    QList<ProjectDTO> projects;
    template<class V>
    void visit(V &&v)
    {
        v("projects", projects);
    }
};
// Carries the state before the action but has no field for the one after it; that has to come from
// a record with a `state` member, such as ProjectDTO.
struct HTTPClient::ProjectActionResponse {
    QString message;
    QString projectId;
    QString projectName;
    QString previousState;
    QString action;
    template<class V>
    void visit(V &&v)
    {
        v("message", message), v("projectId", projectId), v("projectName", projectName),
            v("previousState", previousState), v("action", action);
    }
};
// `name` and `workingDirectory` are plain strings, so they have a value even if the caller never
// sets them, namely an empty one. The optionals can be left unset instead.
struct HTTPClient::CreateProjectRequest {
    QString name;
    std::optional<QString> command;
    QString workingDirectory;
    std::optional<QString> workspace;
    // An unset map and an empty map are distinct. QMap holds one value per key, so inserting a
    // name twice keeps the last value, and iteration goes in key order rather than insertion
    // order.
    std::optional<QMap<QString, QString>> environment;
    // Holds 0 to 65535. Check the range before converting from a wider integer: 70000 would wrap
    // to 4464 without an error.
    std::optional<quint16> port;
    template<class V>
    void visit(V &&v)
    {
        v("name", name), v("command", command), v("workingDirectory", workingDirectory), v("workspace", workspace),
            v("environment", environment), v("port", port);
    }
};
struct HTTPClient::CreateProjectResponse {
    QString projectId;
    QString projectName;
    QString workspaceId;
    QString workspaceName;
    QString message;
    // Has three states: unset, false and true. `if (alreadyExisted)` tests only that a value is
    // present, so it also passes for false; use `value_or(false)` or dereference after the test.
    std::optional<bool> alreadyExisted;
    std::optional<QString> command;
    template<class V>
    void visit(V &&v)
    {
        v("projectId", projectId), v("projectName", projectName), v("workspaceId", workspaceId),
            v("workspaceName", workspaceName), v("message", message), v("alreadyExisted", alreadyExisted),
            v("command", command);
    }
};
// Each member is optional so that a partial change can be expressed: setting just `port` leaves
// the other four unset, which differs from setting them to empty values.
struct HTTPClient::UpdateProjectRequest {
    std::optional<QString> name;
    std::optional<QString> command;
    std::optional<QString> workingDirectory;
    std::optional<QMap<QString, QString>> environment;
    std::optional<quint16> port;
    template<class V>
    void visit(V &&v)
    {
        v("name", name), v("command", command), v("workingDirectory", workingDirectory), v("environment", environment),
            v("port", port);
    }
};
// Differs from ProjectDTO: `command` and `workingDirectory` are plain strings here, and there is
// no pid, run folder or set of flags. Code that handles one type cannot take the other.
struct HTTPClient::UpdatedProjectDTO {
    QString id;
    QString name;
    QString command;
    QString workingDirectory;
    QString state;
    std::optional<QString> workspaceId;
    std::optional<QString> workspaceName;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("name", name), v("command", command), v("workingDirectory", workingDirectory), v("state", state),
            v("workspaceId", workspaceId), v("workspaceName", workspaceName);
    }
};
struct HTTPClient::UpdateProjectResponse {
    // Held by value, so UpdatedProjectDTO must be fully defined above this struct.
    UpdatedProjectDTO project;
    template<class V>
    void visit(V &&v)
    {
        v("project", project);
    }
};

struct HTTPClient::LogEntryDTO {
    QString content;
    QString stream;
    bool isError = false;
    template<class V>
    void visit(V &&v)
    {
        v("content", content), v("stream", stream), v("isError", isError);
    }
};
struct HTTPClient::LogListResponse {
    QList<LogEntryDTO> logs;
    // Read as its own key, not counted from `logs`, so nothing here makes it equal to
    // `logs.size()`. The same goes for `hasMore`, which starts false.
    qint64 total = 0;
    bool hasMore = false;
    QString projectId;
    QString projectName;
    template<class V>
    void visit(V &&v)
    {
        v("logs", logs), v("total", total), v("hasMore", hasMore), v("projectId", projectId),
            v("projectName", projectName);
    }
};
struct HTTPClient::BrowserConsoleLogDTO {
    QString id;
    QString timestamp;
    QString level;
    QString message;
    std::optional<QString> source;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("timestamp", timestamp), v("level", level), v("message", message), v("source", source);
    }
};
// Has the same list, `total` and `hasMore` layout as LogListResponse, but its entries are a
// different type: they carry a `level` string where LogEntryDTO has `stream` and `isError`.
struct HTTPClient::BrowserConsoleResponse {
    QList<BrowserConsoleLogDTO> logs;
    qint64 total = 0;
    bool hasMore = false;
    QString sessionId;
    QString projectId;
    QString projectName;
    QString url;
    template<class V>
    void visit(V &&v)
    {
        v("logs", logs), v("total", total), v("hasMore", hasMore), v("sessionId", sessionId), v("projectId", projectId),
            v("projectName", projectName), v("url", url);
    }
};

struct HTTPClient::ProjectLinkDTO {
    QString id;
    QString label;
    QString url;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("label", label), v("url", url);
    }
};
struct HTTPClient::ProjectLinksResponse {
    QList<ProjectLinkDTO> links;
    QString projectId;
    QString projectName;
    template<class V>
    void visit(V &&v)
    {
        v("links", links), v("projectId", projectId), v("projectName", projectName);
    }
};
// Both members are QString, so swapping them in a positional brace initialiser compiles without
// complaint. Reordering the declarations would silently change the meaning of such initialisers.
struct HTTPClient::AddLinkRequest {
    QString label;
    QString url;
    template<class V>
    void visit(V &&v)
    {
        v("label", label), v("url", url);
    }
};
// The optional counterpart of AddLinkRequest, with the same two keys, so either one can be set
// without the other.
struct HTTPClient::UpdateLinkRequest {
    std::optional<QString> label;
    std::optional<QString> url;
    template<class V>
    void visit(V &&v)
    {
        v("label", label), v("url", url);
    }
};
struct HTTPClient::LinkActionResponse {
    QString message;
    QString linkId;
    QString linkLabel;
    QString url;
    QString projectName;
    template<class V>
    void visit(V &&v)
    {
        v("message", message), v("linkId", linkId), v("linkLabel", linkLabel), v("url", url),
            v("projectName", projectName);
    }
};

struct HTTPClient::QuickCommandDTO {
    QString id;
    QString name;
    QString command;
    QString workingDirectory;
    QString icon;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("name", name), v("command", command), v("workingDirectory", workingDirectory), v("icon", icon);
    }
};
struct HTTPClient::InheritedQuickCommandProject {
    QString id;
    QString name;
    // Only the number of commands is held for such a project; the commands themselves are not part
    // of this record.
    qint64 quickCommandCount = 0;
    QString folder;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("name", name), v("quickCommandCount", quickCommandCount), v("folder", folder);
    }
};
struct HTTPClient::QuickCommandsResponse {
    QList<QuickCommandDTO> quickCommands;
    QString projectId;
    QString projectName;
    // The three parent members are separate optionals, so one being set does not prove that the
    // others are. Test each before use.
    std::optional<QString> parentProjectId;
    std::optional<QString> parentProjectName;
    std::optional<qint64> parentProjectQuickCommandCount;
    // An unset list and an empty list are different states, so check for a value before iterating.
    std::optional<QList<InheritedQuickCommandProject>> inheritedProjects;
    template<class V>
    void visit(V &&v)
    {
        v("quickCommands", quickCommands), v("projectId", projectId), v("projectName", projectName),
            v("parentProjectId", parentProjectId), v("parentProjectName", parentProjectName),
            v("parentProjectQuickCommandCount", parentProjectQuickCommandCount),
            v("inheritedProjects", inheritedProjects);
    }
};
struct HTTPClient::AddQuickCommandRequest {
    QString name;
    QString command;
    std::optional<QString> workingDirectory;
    std::optional<QString> icon;
    template<class V>
    void visit(V &&v)
    {
        v("name", name), v("command", command), v("workingDirectory", workingDirectory), v("icon", icon);
    }
};
// Offers the same four keys as AddQuickCommandRequest, but `name` and `command` are optional too.
// A key added to one of these records usually has to be considered for the other.
struct HTTPClient::UpdateQuickCommandRequest {
    std::optional<QString> name;
    std::optional<QString> command;
    std::optional<QString> workingDirectory;
    std::optional<QString> icon;
    template<class V>
    void visit(V &&v)
    {
        v("name", name), v("command", command), v("workingDirectory", workingDirectory), v("icon", icon);
    }
};
struct HTTPClient::QuickCommandActionResponse {
    QString message;
    QString commandId;
    QString commandName;
    QString command;
    QString projectName;
    template<class V>
    void visit(V &&v)
    {
        v("message", message), v("commandId", commandId), v("commandName", commandName), v("command", command),
            v("projectName", projectName);
    }
};

struct HTTPClient::LayoutDTO {
    QString id;
    QString name;
    QString workspaceId;
    std::optional<QString> workspaceName;
    QStringList projectIds;
    // A separate number from the answer; it is not computed from `projectIds`, so do not use it as
    // a bound when indexing that list.
    qint64 panelCount = 0;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("name", name), v("workspaceId", workspaceId), v("workspaceName", workspaceName),
            v("projectIds", projectIds), v("panelCount", panelCount);
    }
};
struct HTTPClient::LayoutListResponse {
    QList<LayoutDTO> layouts;
    template<class V>
    void visit(V &&v)
    {
        v("layouts", layouts);
    }
};
// Holds full ProjectDTO elements where LayoutDTO has only their ids, and in turn has no workspace
// members or panel count.
struct HTTPClient::LayoutDetailDTO {
    QString id;
    QString name;
    QList<ProjectDTO> projects;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("name", name), v("projects", projects);
    }
};
struct HTTPClient::LayoutDetailResponse {
    LayoutDetailDTO layout;
    template<class V>
    void visit(V &&v)
    {
        v("layout", layout);
    }
};
struct HTTPClient::CreateLayoutRequest {
    QString name;
    QString workspace;
    // A plain list, so "no projects" can be expressed only as an empty list, unlike the optional
    // lists in the task requests.
    QStringList projects;
    template<class V>
    void visit(V &&v)
    {
        v("name", name), v("workspace", workspace), v("projects", projects);
    }
};
struct HTTPClient::CreateLayoutResponse {
    QString id;
    QString name;
    qint64 projectCount = 0;
    QString message;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("name", name), v("projectCount", projectCount), v("message", message);
    }
};
struct HTTPClient::AddProjectToLayoutRequest {
    QString project;
    QString position;
    template<class V>
    void visit(V &&v)
    {
        v("project", project), v("position", position);
    }
};
struct HTTPClient::AddProjectToLayoutResponse {
    QString layoutId;
    QString layoutName;
    QString projectId;
    QString projectName;
    QString message;
    template<class V>
    void visit(V &&v)
    {
        v("layoutId", layoutId), v("layoutName", layoutName), v("projectId", projectId), v("projectName", projectName),
            v("message", message);
    }
};

struct HTTPClient::TaskDTO {
    QString id;
    QString title;
    QString description;
    QString projectId;
    QString projectName;
    QString column;
    QString columnId;
    QStringList labels;
    // Kept as text; no date is parsed or checked here. It is optional, while `createdAt` and
    // `updatedAt` are plain strings that stay empty when not filled.
    std::optional<QString> dueDate;
    QString createdAt;
    QString updatedAt;
    template<class V>
    void visit(V &&v)
    {
        v("id", id), v("title", title), v("description", description), v("projectId", projectId),
            v("projectName", projectName), v("column", column), v("columnId", columnId), v("labels", labels),
            v("dueDate", dueDate), v("createdAt", createdAt), v("updatedAt", updatedAt);
    }
};
struct HTTPClient::TaskListResponse {
    QList<TaskDTO> tasks;
    QString workspaceName;
    QStringList columns;
    QStringList labels;
    template<class V>
    void visit(V &&v)
    {
        v("tasks", tasks), v("workspaceName", workspaceName), v("columns", columns), v("labels", labels);
    }
};
struct HTTPClient::AddTaskRequest {
    QString title;
    std::optional<QString> description;
    std::optional<QString> project;
    std::optional<QString> column;
    std::optional<QStringList> labels;
    std::optional<QString> dueDate;
    template<class V>
    void visit(V &&v)
    {
        // The key is `due_date` here, though the member is `dueDate` and TaskDTO reads the same
        // member name under `dueDate`. Making the two spellings match would change the request's
        // JSON.
        v("title", title), v("description", description), v("project", project), v("column", column),
            v("labels", labels), v("due_date", dueDate);
    }
};
struct HTTPClient::AddTasksRequest {
    // Repeats the members and keys of AddTaskRequest as a separate type, so a change to one does
    // not reach the other and both must be edited together.
    struct AddTaskItem {
        QString title;
        std::optional<QString> description;
        std::optional<QString> project;
        std::optional<QString> column;
        std::optional<QStringList> labels;
        std::optional<QString> dueDate;
        template<class V>
        void visit(V &&v)
        {
            v("title", title), v("description", description), v("project", project), v("column", column),
                v("labels", labels), v("due_date", dueDate);
        }
    };
    QList<AddTaskItem> tasks;
    template<class V>
    void visit(V &&v)
    {
        v("tasks", tasks);
    }
};
struct HTTPClient::TaskActionResponse {
    QString message;
    QString taskId;
    QString taskTitle;
    QString workspaceName;
    std::optional<QString> column;
    std::optional<QString> projectId;
    std::optional<QString> projectName;
    template<class V>
    void visit(V &&v)
    {
        v("message", message), v("taskId", taskId), v("taskTitle", taskTitle), v("workspaceName", workspaceName),
            v("column", column), v("projectId", projectId), v("projectName", projectName);
    }
};
struct HTTPClient::AddTasksResponse {
    QString message;
    // Each element is a whole TaskActionResponse with its own `message` and `workspaceName`,
    // distinct from the outer members of the same names.
    QList<TaskActionResponse> tasks;
    QString workspaceName;
    template<class V>
    void visit(V &&v)
    {
        v("message", message), v("tasks", tasks), v("workspaceName", workspaceName);
    }
};
// Has no `column` member; a change of column is expressed by MoveTaskRequest instead.
struct HTTPClient::UpdateTaskRequest {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> project;
    std::optional<QStringList> labels;
    std::optional<QString> dueDate;
    // Needed because an unset `dueDate` cannot tell "leave it alone" from "remove it". Nothing
    // here stops both members from being set at once, so the code filling the record has to
    // choose. Its key is `clear_due_date`.
    std::optional<bool> clearDueDate;
    template<class V>
    void visit(V &&v)
    {
        v("title", title), v("description", description), v("project", project), v("labels", labels),
            v("due_date", dueDate), v("clear_due_date", clearDueDate);
    }
};
struct HTTPClient::MoveTaskRequest {
    QString column;
    template<class V>
    void visit(V &&v)
    {
        v("column", column);
    }
};

struct HTTPClient::DeviceDTO {
    QString platform;
    QString id;
    QString name;
    QString runtime;
    QString state;
    template<class V>
    void visit(V &&v)
    {
        v("platform", platform), v("id", id), v("name", name), v("runtime", runtime), v("state", state);
    }
};
struct HTTPClient::DeviceLogsResponse {
    // Held by value, which requires the complete DeviceDTO above.
    DeviceDTO device;
    QStringList lines;
    qint64 total = 0;
    bool truncated = false;
    template<class V>
    void visit(V &&v)
    {
        v("device", device), v("lines", lines), v("total", total), v("truncated", truncated);
    }
};
struct HTTPClient::DeviceCrashDTO {
    // A narrower type than DeviceDTO, without `runtime` and `state`. Being nested, it is named
    // DeviceCrashDTO::Device, and the two types do not convert to each other.
    struct Device {
        QString platform;
        QString id;
        QString name;
        template<class V>
        void visit(V &&v)
        {
            v("platform", platform), v("id", id), v("name", name);
        }
    };
    Device device;
    QString time;
    QString process;
    std::optional<QString> app;
    bool isApp = false;
    QString reason;
    QStringList details;
    std::optional<QString> report;
    template<class V>
    void visit(V &&v)
    {
        // `isApp` travels as `is_app`, the one key in this record that differs from its member's
        // name. It is also separate from the optional `app`, so a true flag does not guarantee
        // that `app` holds a value.
        v("device", device), v("time", time), v("process", process), v("app", app), v("is_app", isApp),
            v("reason", reason), v("details", details), v("report", report);
    }
};
struct HTTPClient::DeviceCrashesResponse {
    QList<DeviceCrashDTO> crashes;
    qint64 total = 0;
    qint64 minutes = 0;
    // Sits beside `crashes` in the same record, so an answer can hold both results and errors. An
    // empty `crashes` should be read together with this list.
    QStringList errors;
    template<class V>
    void visit(V &&v)
    {
        v("crashes", crashes), v("total", total), v("minutes", minutes), v("errors", errors);
    }
};

} // namespace bramblet::mcp
