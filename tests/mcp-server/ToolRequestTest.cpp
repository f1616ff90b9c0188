// Each tool against a recording fake of the HTTP API: the exact request that reaches the
// application (method, target with its query, body, token) and the text the agent reads back.

#include "McpTestSupport.h"

#include <QDir>

#include <unistd.h>

using namespace bramblet::mcp;

namespace {

// Drives each table row through the real handlers against the fake HTTP server. The row's
// arguments are parsed and handed to the tool; the handlers use the token and port from the
// fixture's profile folder to send a request, which the fake records and answers with the row's
// canned body. The test then checks the text and error flag that come back and, unless the row
// expects a refusal, the one recorded request. The fake shares the test's thread, so the canned
// answer has to be set before the tool is called, and the recorded request is complete once the
// call returns.
struct ToolCase {
    // Becomes the last part of the test's name, so it must be unique in the table and free of
    // blanks and hyphens, which googletest refuses in such names.
    const char *name;
    // Passed exactly as written. Names are matched with their case, so the row UnknownTool sends
    // Restart_project and gets an error instead of a restart.
    const char *tool;
    // JSON text for the tool's arguments. Types matter: for get_project_logs a limit given as the
    // text "20" is passed over and 50 is sent, while the number 5 goes through as 5. A number
    // where a project name belongs counts as a missing parameter.
    const char *arguments;
    const char *method; // nullptr: no request may be sent
    // The raw request target, path and query together, with percent encoding still in place and
    // the query in the order the client writes it. A name with a slash stays one path segment, as
    // web/api gives /projects/web%2Fapi/stop, and R&D as a workspace gives R%26D, which keeps the
    // ampersand from starting a new parameter.
    const char *target;
    // An empty object is not the same as nullptr: run_project_from_worktree must send {} even
    // without options, whereas stop_project must send nothing.
    const char *body; // nullptr: no body; "$CWD" and "$PPID" stand for the process's own values
    // Served with status 200 in each row, so the errors in this table come from the call itself or
    // from the shape of the answer, as with the array [1] where an object is needed. Rows that
    // expect no request never get to see it.
    const char *answer;
    // The full text, not a fragment, with its line breaks and punctuation. It can mix answer and
    // arguments: the log heading (2/9 entries) takes 2 from the lines in the answer and 9 from its
    // total, and move_task names the column that was asked for when the answer leaves it out.
    const char *text;
    // Left out by rows that succeed. An error doesn't imply that nothing was sent: the
    // report_claude_session row expects both a request and an error, because there the answer is
    // what gets refused.
    bool isError = false;
};

// Must stay in the namespace of ToolCase, where googletest looks it up by the argument's type;
// without it a failing row would be printed as raw bytes.
void PrintTo(const ToolCase &c, std::ostream *os)
{
    *os << c.name;
}

// Turns the table's body text into a document with this process's own values filled in. The
// replacement has to come before parsing, because a bare $PPID is not valid JSON and the text
// would parse to a null document.
QJsonDocument expectedBody(const char *body)
{
    QByteArray text(body);
    // Stands inside quotes in the table, so the path becomes a JSON string: run in /tmp/t, the
    // body for open_changes holds "workingDirectory":"/tmp/t".
    text.replace("$CWD", QDir::currentPath().toUtf8());
    // Stands without quotes, so it becomes a JSON number: with parent process 4321, agentPid is
    // 4321. The handlers run inside the test process, so its parent is the right one to expect.
    text.replace("$PPID", QByteArray::number(getppid()));
    return QJsonDocument::fromJson(text);
}

const char *const project =
    R"({"id":"P1","name":"api","state":"running","hasErrors":false,"canStart":false,"canStop":true,"canRestart":true})";

const ToolCase toolCases[] = {
    {"ListWorkspacesBothForms", "list_workspaces", "{}", "GET", "/workspaces", nullptr,
     R"({"workspaces":[{"id":"1","name":"Shop","projectCount":5,"runningCount":2,"errorCount":0,"color":"x"},{"id":"2","name":"W","projectCount":3,"runningCount":3,"errorCount":1}]})",
     "Workspaces:\n- Shop (2/5 running)\n- W (3 running, 1 errors)"},
    {"ListWorkspacesEmpty", "list_workspaces", "{}", "GET", "/workspaces", nullptr, R"({"workspaces":[]})",
     "No workspaces found."},
    {"ListProjectsFiltersEncoded", "list_projects", R"({"workspace":"My Workspace","state":"running"})", "GET",
     "/projects?workspace_id=My%20Workspace&state=running", nullptr,
     R"({"projects":[{"id":"1","name":"api","state":"running","pid":4711,"workspaceName":"Shop","workingDirectory":"/home/me/shop","runFolder":"/home/me/shop-wt","hasErrors":true,"canStart":false,"canStop":true,"canRestart":true}]})",
     "Projects:\n- api [Shop]: running (PID: 4711) [ERROR] dir=/home/me/shop runs_from=/home/me/shop-wt"},
    {"ListProjectsBareService", "list_projects", "{}", "GET", "/projects", nullptr,
     R"({"projects":[{"id":"a","name":"web","state":"stopped","pid":null,"hasErrors":false,"canStart":true,"canStop":false,"canRestart":false}]})",
     "Projects:\n- web: stopped"},
    {"ListLayoutsEmptyWorkspaceText", "list_layouts", R"({"workspace":""})", "GET", "/layouts?workspace_id=", nullptr,
     R"({"layouts":[{"id":"l","name":"Main","workspaceId":"w","projectIds":["a"],"panelCount":1}]})",
     "Layouts:\n- Main: 1 panels, 1 projects"},
    {"LayoutProjectsSlashStaysOneSegment", "get_layout_projects", R"({"layout":"a/b"})", "GET", "/layouts/a%2Fb",
     nullptr, R"({"layout":{"id":"x","name":"V","projects":[]}})", "Layout \"V\" projects:\n"},
    {"ProjectLogsTextLimitIgnored", "get_project_logs",
     R"({"project":"api","errors_only":true,"workspace":"Web","limit":"20"})", "GET",
     "/projects/api/logs?limit=50&errors_only=true&workspace=Web", nullptr,
     R"({"logs":[{"content":"started","stream":"stdout","isError":false},{"content":"boom","stream":"stderr","isError":true}],"total":9,"hasMore":true,"projectId":"1","projectName":"api"})",
     "Logs for \"api\" (2/9 entries):\nstarted\n[ERR] boom\n... more logs available"},
    {"ProjectLogsSearchEscapesAmpersand", "get_project_logs", R"({"project":"api","search":"a&b","limit":5})", "GET",
     "/projects/api/logs?limit=5&search=a%26b", nullptr,
     R"({"logs":[],"total":0,"hasMore":false,"projectId":"1","projectName":"api"})",
     "No logs found for \"api\" matching \"a&b\"."},
    {"DeviceLogsDefaults", "get_device_logs", "{}", "GET", "/devices/logs?minutes=5&limit=200", nullptr,
     R"({"device":{"platform":"ios","id":"U","name":"iPhone 15","runtime":"iOS 17.2","state":"Booted"},"lines":["a","b","c"],"total":3,"truncated":false})",
     "Device logs from iPhone 15 (iOS 17.2), last 5 min (3/3 lines):\na\nb\nc"},
    {"DeviceLogsFiltersEmpty", "get_device_logs", R"({"process":"Runner","errors_only":true,"search":"x=y+z"})", "GET",
     "/devices/logs?minutes=5&limit=200&process=Runner&search=x%3Dy%2Bz&errors_only=true", nullptr,
     R"({"device":{"platform":"ios","id":"U","name":"iPhone 15","runtime":"iOS 17.2","state":"Booted"},"lines":[],"total":0,"truncated":true})",
     "No device logs from iPhone 15 (iOS 17.2) in the last 5 min, process \"Runner\", matching \"x=y+z\", errors "
     "only."},
    {"DeviceCrashesShowingFewer", "get_device_crashes", "{}", "GET", "/devices/crashes?minutes=60&limit=10", nullptr,
     R"({"crashes":[{"device":{"platform":"ios","id":"U","name":"iPhone 15"},"time":"10:00","process":"Runner","is_app":true,"reason":"SIGABRT","details":["frame0","frame1"],"report":"/tmp/r.ips"}],"total":12,"minutes":60,"errors":["Pixel: adb failed"]})",
     "12 app crashes in the last 60 min, newest first (showing 1):\n\nRunner on iPhone 15 (ios) at 10:00: SIGABRT\n  "
     "frame0\n  frame1\n  Report: /tmp/r.ips\n\nCouldn't check Pixel: adb failed"},
    {"DeviceCrashesSystemNone", "get_device_crashes", R"({"include_system":true,"platform":"ios"})", "GET",
     "/devices/crashes?minutes=60&limit=10&platform=ios&include_system=true", nullptr,
     R"({"crashes":[],"total":0,"minutes":60,"errors":[]})", "No crashes in the last 60 min."},
    {"RestartWorkspaceWithAmpersand", "restart_project", R"({"project":"api","workspace":"R&D"})", "POST",
     "/projects/api/restart?workspace=R%26D", nullptr,
     R"({"message":"m","projectId":"1","projectName":"api","previousState":"running","action":"restart"})",
     "Restarting \"api\" (was running)."},
    {"StopProject", "stop_project", R"({"project":"web/api"})", "POST", "/projects/web%2Fapi/stop", nullptr,
     R"({"message":"m","projectId":"1","projectName":"api","previousState":"running","action":"stop"})",
     "Stopping \"api\" (was running)."},
    {"StartProjectHidesPreviousState", "start_project", R"({"project":"api"})", "POST", "/projects/api/start", nullptr,
     R"({"message":"m","projectId":"1","projectName":"api","previousState":"stopped","action":"start"})",
     "Starting \"api\"."},
    {"ProjectLinksEmpty", "get_project_links", R"({"project":"api"})", "GET", "/projects/api/links", nullptr,
     R"({"links":[],"projectId":"1","projectName":"api"})", "No links configured for \"api\"."},
    {"ProjectLinks", "get_project_links", R"({"project":"api","workspace":"W"})", "GET",
     "/projects/api/links?workspace=W", nullptr,
     R"({"links":[{"id":"1","label":"dev","url":"http://localhost:3000"}],"projectId":"1","projectName":"api"})",
     "Links for \"api\":\n- dev: http://localhost:3000"},
    {"OpenLink", "open_link", R"({"project":"api","link":"docs"})", "POST", "/projects/api/links/docs/open", nullptr,
     R"({"message":"m","linkId":"1","linkLabel":"docs","url":"http://x","projectName":"api"})",
     "Opening \"docs\" (http://x) in default browser."},
    {"OpenBrowser", "open_browser", R"({"project":"api","link":"docs"})", "POST",
     "/projects/api/links/docs/open-browser", nullptr,
     R"({"message":"m","linkId":"1","linkLabel":"docs","url":"http://x","projectName":"api"})",
     "Opened \"docs\" (http://x) in embedded browser panel for \"api\"."},
    {"QuickCommandsOfFolderPathWithInherited", "get_quick_commands", R"({"folder":"/home/me/shop","project":""})",
     "GET", "/folders/%2Fhome%2Fme%2Fshop/quick-commands", nullptr,
     R"({"quickCommands":[{"id":"1","name":"build","command":"make","workingDirectory":"~","icon":"hammer"}],"projectId":"F","projectName":"shop","inheritedProjects":[{"id":"2","name":"mono","quickCommandCount":1,"folder":"/home/me"}]})",
     "Quick commands for project folder \"shop\":\n- build: `make`\n\nThese project folders hold this project folder "
     "and have quick commands of their own that also apply here, nearest first. A project folder's commands run in "
     "that folder's root.\n- \"mono\": 1 quick command, folder=\"/home/me\"\nCall get_quick_commands or "
     "run_quick_command with the folder value shown to list or run them."},
    {"QuickCommandsOfServiceWithParentCount", "get_quick_commands", R"({"project":"api"})", "GET",
     "/projects/api/quick-commands", nullptr,
     R"({"quickCommands":[],"projectId":"1","projectName":"api","parentProjectName":"shop","parentProjectQuickCommandCount":3})",
     "No quick commands configured for service \"api\".\n\nThe project folder \"shop\" has 3 quick commands of its "
     "own, "
     "which run in the folder's root. Call get_quick_commands with folder=\"shop\" to list them."},
    {"RunQuickCommandOfFolder", "run_quick_command", R"({"folder":"Shop","command":"build"})", "POST",
     "/folders/Shop/quick-commands/build/run", nullptr,
     R"({"message":"m","commandId":"1","commandName":"build","command":"make","projectName":"Shop"})",
     "Running quick command \"build\" for \"Shop\".\nCommand: `make`"},
    {"AddLinkLocalhostLabelsDev", "add_project_link", R"({"project":"web","url":"http://localhost:3000"})", "POST",
     "/projects/web/links", R"({"label":"dev","url":"http://localhost:3000"})",
     R"({"message":"m","linkId":"1","linkLabel":"dev","url":"http://localhost:3000","projectName":"web"})",
     "Added link \"dev\" (http://localhost:3000) to \"web\"."},
    {"AddLinkLoopbackNumberLabelsLink", "add_project_link", R"({"project":"web","url":"http://127.0.0.1:3000"})",
     "POST", "/projects/web/links", R"({"label":"link","url":"http://127.0.0.1:3000"})",
     R"({"message":"m","linkId":"1","linkLabel":"link","url":"http://127.0.0.1:3000","projectName":"web"})",
     "Added link \"link\" (http://127.0.0.1:3000) to \"web\"."},
    {"UpdateLinkOnlyUrl", "update_project_link", R"({"project":"web","link":"docs","url":"http://n"})", "PUT",
     "/projects/web/links/docs", R"({"url":"http://n"})",
     R"({"message":"m","linkId":"1","linkLabel":"docs","url":"http://n","projectName":"web"})",
     "Updated link \"docs\" in \"web\"."},
    {"DeleteLink", "delete_project_link", R"({"project":"web","link":"docs","workspace":"W"})", "DELETE",
     "/projects/web/links/docs?workspace=W", nullptr,
     R"({"message":"m","linkId":"1","linkLabel":"docs","url":"http://n","projectName":"web"})",
     "Deleted link \"docs\" from \"web\"."},
    {"AddQuickCommand", "add_quick_command", R"({"project":"api","name":"Test","command":"npm test","workspace":"W"})",
     "POST", "/projects/api/quick-commands?workspace=W", R"({"name":"Test","command":"npm test"})",
     R"({"message":"m","commandId":"1","commandName":"Test","command":"npm test","projectName":"api"})",
     "Added quick command \"Test\" to \"api\".\nCommand: `npm test`"},
    {"UpdateQuickCommandIconOnly", "update_quick_command",
     R"({"project":"api","quick_command":"Test","icon":"hammer"})", "PUT", "/projects/api/quick-commands/Test",
     R"({"icon":"hammer"})",
     R"({"message":"m","commandId":"1","commandName":"Test","command":"npm test","projectName":"api"})",
     "Updated quick command \"Test\" in \"api\"."},
    {"DeleteQuickCommandOfFolder", "delete_quick_command", R"({"folder":"Shop","quick_command":"Test"})", "DELETE",
     "/folders/Shop/quick-commands/Test", nullptr,
     R"({"message":"m","commandId":"1","commandName":"Test","command":"x","projectName":"Shop"})",
     "Deleted quick command \"Test\" from \"Shop\"."},
    {"UpdateProjectEmptyEnvironmentClears", "update_project",
     R"({"project":"api","name":"api2","port":3000,"environment":{}})", "PUT", "/projects/api",
     R"({"name":"api2","port":3000,"environment":{}})",
     R"({"project":{"id":"1","name":"api2","command":"c","workingDirectory":"/w","state":"running"}})",
     "Updated \"api2\" (name, environment, port)."},
    // An environment the API would refuse is refused here: nothing is sent and nothing said to change.
    {"UpdateProjectEnvironmentOfNumbers", "update_project", R"({"project":"api","environment":{"PORT":3000}})", nullptr,
     nullptr, nullptr, nullptr, "Error: environment must be an object whose values are all text", true},
    {"UpdateProjectEnvironmentPartlyText", "update_project", R"({"project":"api","environment":{"A":"1","B":true}})",
     nullptr, nullptr, nullptr, nullptr, "Error: environment must be an object whose values are all text", true},
    {"UpdateProjectEnvironmentNotAnObject", "update_project", R"({"project":"api","environment":"A=1"})", nullptr,
     nullptr, nullptr, nullptr, "Error: environment must be an object whose values are all text", true},
    {"CreateProjectEnvironmentOfNumbers", "create_project",
     R"({"name":"web","command":"x","working_directory":"/srv","environment":{"PORT":3000}})", nullptr, nullptr,
     nullptr, nullptr, "Error: environment must be an object whose values are all text", true},
    {"CreateWorkspace", "create_workspace", R"({"name":"New"})", "POST", "/workspaces", R"({"name":"New"})",
     R"({"id":"W1","name":"New","message":"m"})", "Created workspace \"New\" (ID: W1)."},
    {"CreateProjectDetectsCommand", "create_project", R"({"name":"web","working_directory":"/srv/web"})", "POST",
     "/projects", R"({"name":"web","command":"","workingDirectory":"/srv/web"})",
     R"({"projectId":"P","projectName":"web","workspaceId":"W","workspaceName":"Shop","message":"m","command":"npm run dev"})",
     "Created project \"web\" in workspace \"Shop\" (ID: P). Detected command: npm run dev"},
    {"CreateProjectAlreadyExisted", "create_project",
     R"({"name":"web","working_directory":"/srv/web","command":"make","workspace":"Shop"})", "POST", "/projects",
     R"({"name":"web","command":"make","workingDirectory":"/srv/web","workspace":"Shop"})",
     R"({"projectId":"P","projectName":"web","workspaceId":"W","workspaceName":"Shop","message":"m","alreadyExisted":true})",
     "Project \"web\" in workspace \"Shop\" already runs this command in this folder (ID: P). Nothing was created."},
    {"CreateLayoutWithoutServices", "create_layout", R"({"name":"L","workspace":"W","projects":[]})", "POST",
     "/layouts", R"({"name":"L","workspace":"W","projects":[]})",
     R"({"id":"1","name":"L","projectCount":1,"message":"m"})", "Created layout \"L\" with 1 projects."},
    {"AddProjectToLayoutDefaultsRight", "add_project_to_layout", R"({"layout":"L","project":"api"})", "POST",
     "/layouts/L/projects", R"({"project":"api","position":"right"})",
     R"({"layoutId":"1","layoutName":"L","projectId":"2","projectName":"api","message":"m"})",
     "Added project \"api\" to layout \"L\"."},
    {"RunFromWorktreeEmptyBody", "run_project_from_worktree", R"({"project":"web"})", "POST", "/projects/web/run-from",
     "{}", R"({"projectName":"web","runFolder":"/wt/feature"})", "\"web\" already runs from /wt/feature."},
    {"OpenChangesSendsFolderAndSession", "open_changes", "{}", "POST", "/changes/open",
     R"({"workingDirectory":"$CWD","agentSessionId":"AGENT-1"})", "{}",
     "Opened the Changes tab for the checkout in Bramblet's sidebar."},
    {"OpenInSidebarOneText", "open_in_sidebar", R"({"paths":"a.png"})", "POST", "/files/open",
     R"({"paths":["a.png"],"workingDirectory":"$CWD","agentSessionId":"AGENT-1"})",
     R"({"paths":["a.png","b.png","c.png"]})", "Opened 3 files in Bramblet's sidebar."},
    {"PlayYoutubeQueued", "play_youtube", R"({"url":"u","queue":true})", "POST", "/video/play",
     R"({"url":"u","queue":true})", R"({"action":"queued","position":2})",
     "Added to the queue in Bramblet's YouTube player at position 2."},
    {"SidebarTabEncoded", "get_sidebar", R"({"tab":"a-b é"})", "GET", "/sidebar?tab=a-b%20%C3%A9", nullptr,
     R"({"visible":false,"tabs":[]})", "Bramblet's sidebar is hidden.\nNo tabs are open."},
    {"YoutubePlayerNothing", "get_youtube_player", "{}", "GET", "/video", nullptr, "{}",
     "Now playing: nothing\nQueue: empty"},
    {"ReportSessionUsesEnvironment", "report_session", R"({"session_id":"S1","agent_session_id":"IGNORED"})", "POST",
     "/agent-sessions/AGENT-1/session", R"({"sessionId":"S1","envVerified":true,"agentPid":$PPID})", "{}",
     "\u2713 Session saved for resume support.\n\nYou can now use commands like:\n- `mcp__bramblet__run_quick_command "
     "project=\"<name>\" command=\"<cmd>\"`\n- `mcp__bramblet__restart_project project=\"<name>\"`\n- "
     "`mcp__bramblet__browser_screenshot project=\"<name>\"`"},
    {"ListTasksNoneWithFilters", "list_tasks", R"({"workspace":"Shop","project":"web","label":"urgent"})", "GET",
     "/workspaces/Shop/tasks?project=web&label=urgent", nullptr,
     R"({"tasks":[],"workspaceName":"Shop","columns":["Backlog","Done"],"labels":["urgent"]})",
     "No tasks found in \"Shop\" for project \"web\" with label \"urgent\".\n\nAvailable columns: Backlog, Done\n"
     "Available labels: urgent"},
    {"AddTask", "add_task", R"({"workspace":"Shop","title":"T","labels":["a"],"due_date":"2026-01-31"})", "POST",
     "/workspaces/Shop/tasks", R"({"title":"T","labels":["a"],"due_date":"2026-01-31"})",
     R"({"message":"m","taskId":"T1","taskTitle":"T","workspaceName":"Shop","column":"Backlog","projectName":"web"})",
     "Created task \"T\" in \"Shop\", project \"web\" \u2192 Backlog (ID: T1)."},
    {"AddTasksSkipsNonObjects", "add_tasks",
     R"({"workspace":"Shop","tasks":["x",{"title":"A"},{"title":"B","labels":["x"]}]})", "POST",
     "/workspaces/Shop/tasks", R"({"tasks":[{"title":"A"},{"title":"B","labels":["x"]}]})",
     R"({"message":"m","workspaceName":"Shop","tasks":[{"message":"m","taskId":"ABCDEFGHIJ","taskTitle":"A","workspaceName":"Shop"},{"message":"m","taskId":"T2","taskTitle":"B","workspaceName":"Shop","column":"Doing"}]})",
     "Created 2 tasks in \"Shop\":\n- A [ABCDEFGH]\n- B \u2192 Doing [T2]\n"},
    {"UpdateTaskClearDueDateOnly", "update_task", R"({"workspace":"Shop","task":"T1","clear_due_date":true})", "PUT",
     "/workspaces/Shop/tasks/T1", R"({"clear_due_date":true})",
     R"({"message":"m","taskId":"T1","taskTitle":"T","workspaceName":"Shop"})",
     "Updated task \"T\" (cleared due date)."},
    {"MoveTaskFallsBackToAskedColumn", "move_task", R"({"workspace":"Shop","task":"T1","column":"Done"})", "POST",
     "/workspaces/Shop/tasks/T1/move", R"({"column":"Done"})",
     R"({"message":"m","taskId":"T1","taskTitle":"T","workspaceName":"Shop"})", "Moved task \"T\" \u2192 Done."},
    {"DeleteTask", "delete_task", R"({"workspace":"Shop","task":"T1"})", "DELETE", "/workspaces/Shop/tasks/T1", nullptr,
     R"({"message":"m","taskId":"T1","taskTitle":"T","workspaceName":"Shop"})", "Deleted task \"T\"."},
    {"ArchiveTask", "archive_task", R"({"workspace":"Shop","task":"T1"})", "POST", "/workspaces/Shop/tasks/T1/archive",
     nullptr, R"({"message":"m","taskId":"T1","taskTitle":"T","workspaceName":"Shop"})", "Archived task \"T\"."},
    {"JobNameStaysOneSegment", "get_job", R"({"job":"a/b c"})", "GET", "/jobs/a%2Fb%20c", nullptr, "{\n  \"id\": 1\n}",
     "{\n  \"id\": 1\n}"},
    {"JobItemsQueryInOrder", "list_job_items", R"({"limit":10,"status":"open,new","workspace":"W&X"})", "GET",
     "/jobs/items?workspace=W%26X&status=open%2Cnew&limit=10", nullptr, "[]", "[]"},
    {"RunJobBodyOnlyTest", "run_job", R"({"job":"J","input":3,"other":1})", "POST", "/jobs/J/runs", R"({"test":false})",
     "{}", "{}"},
    {"UpdateJobLeavesOutJob", "update_job", R"({"job":"J","name":"n"})", "PATCH", "/jobs/J", R"({"name":"n"})", "{}",
     "{}"},
    {"DismissJobItemSendsNoBody", "dismiss_job_item", R"({"item":"I","note":"x"})", "POST", "/jobs/items/I/dismiss",
     nullptr, "{}", "{}"},
    {"JobRunWithToolResults", "get_job_run", R"({"run":"R","toolResults":true})", "GET",
     "/jobs/runs/R?toolResults=true", nullptr, "{}", "{}"},
    {"ThemeNameStaysOneSegment", "get_theme", R"({"theme":"My Theme/1"})", "GET", "/themes/My%20Theme%2F1", nullptr,
     "{}", "{}"},
    {"SetThemeSendsEveryArgument", "set_theme", R"({"theme":"default","view":"V","extra":[1]})", "POST",
     "/themes/apply", R"({"theme":"default","view":"V","extra":[1]})", "{\"previous\":\"x\"}", "{\"previous\":\"x\"}"},
    {"DeleteTheme", "delete_theme", R"({"theme":"Harbour"})", "DELETE", "/themes/Harbour", nullptr, "{}", "{}"},
    // Failures: arguments refused before any request, and answers the client refuses.
    {"MissingRequiredArgument", "get_layout_projects", "{}", nullptr, nullptr, nullptr, "{}",
     "Error: Missing required parameter: layout", true},
    {"NumberIsNotAText", "restart_project", R"({"project":7})", nullptr, nullptr, nullptr, "{}",
     "Error: Missing required parameter: project", true},
    {"UnknownTool", "Restart_project", "{}", nullptr, nullptr, nullptr, "{}", "Error: Unknown tool: Restart_project",
     true},
    {"QuickCommandOwnerBoth", "get_quick_commands", R"({"project":"a","folder":"b"})", nullptr, nullptr, nullptr, "{}",
     "Error: Pass either project (a service's quick commands) or folder (a project folder's own quick commands), not "
     "both.",
     true},
    {"AddTasksEmpty", "add_tasks", R"({"workspace":"W","tasks":[]})", nullptr, nullptr, nullptr, "{}",
     "Error: Missing required parameter: tasks (array must not be empty)", true},
    {"AddTasksUntitled", "add_tasks", R"({"workspace":"W","tasks":[{"title":"A"},{}]})", nullptr, nullptr, nullptr,
     "{}", "Error: Missing required parameter: title (in tasks array)", true},
    {"EmptyJobIdentifier", "get_job", R"({"job":""})", nullptr, nullptr, nullptr, "{}",
     "Error: Missing required parameter: job", true},
    {"PortOutOfRange", "update_project", R"({"project":"api","port":70000})", nullptr, nullptr, nullptr, "{}",
     "Error: port must be a number from 0 to 65535", true},
    {"ReportSessionAnswerNotObject", "report_claude_session", R"({"claude_session_id":"C"})", "POST",
     "/agent-sessions/AGENT-1/session", R"({"sessionId":"C","envVerified":true,"agentPid":$PPID})", "[1]",
     "Error: API error: Invalid response format", true},
};

// McpApiFixture already derives from googletest's Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base. Each row gets a new fixture
// object, with its own profile folder, its own server and an empty list of requests.
class ToolRequests : public McpApiFixture, public ::testing::WithParamInterface<ToolCase> {};

// Checks first what the agent sees and then what the application received. A refused row ends
// after the first half and the proof that nothing was sent.
TEST_P(ToolRequests, ReachTheRouteAndWordTheAnswer)
{
    const ToolCase &c = GetParam();
    // Must come before the call: the fake answers while call() is waiting, and without a handler
    // it would reply with an empty object. The same answer is served whatever the route, so a
    // wrong target still gets a reply and is caught by the comparison below.
    server.answerAlways(200, c.answer);
    // Blocks until the answer has been read or the call has been refused. The fake records a
    // request before it answers, so the list is settled when this returns.
    const MCPToolCallResult result = call(c.tool, c.arguments);

    // textOf() turns a result with more or less than one content item into a fixed placeholder
    // that no row expects, so this line checks the number of items as well.
    EXPECT_EQ(textOf(result), QString::fromUtf8(c.text));
    // The flag is optional, and a missing one counts as success, just like an explicit false.
    EXPECT_EQ(result.isError.value_or(false), c.isError);
    // Selects the rows that are refused before sending. An update_project with port 70000, above
    // the limit of 65535, ends here, and so does add_tasks when its second task has no title.
    if (c.method == nullptr) {
        // No partial work is allowed: in AddTasksUntitled the first task is complete, yet it must
        // not be sent on its own.
        EXPECT_TRUE(server.requests().isEmpty()) << "a refused call must not reach the application";
        return;
    }
    // Exactly one, so a repeated or an additional preparatory request fails too. ASSERT ends the
    // test here, since first() must not be called on an empty list.
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest &request = server.requests().first();
    // Tells apart tools that share a path: get_theme and delete_theme both use /themes/ and a
    // name, one with GET and the other with DELETE.
    EXPECT_EQ(request.method, QByteArray(c.method));
    // Compared as bytes and without decoding. After decoding, a%2Fb and a/b would look alike,
    // although the second is two path segments.
    EXPECT_EQ(request.target, QByteArray(c.target));
    // The fixture writes the token file with a line feed at its end, and that must not get into
    // the header. The lookup uses lower case because the fake stores header names that way,
    // however the client spells them.
    EXPECT_EQ(request.headers.value("authorization"), QByteArray("Bearer 0123abcd"));
    // Two forms count as no body: no Content-Length at all, or a length of 0. The fake keeps them
    // apart, as an absent and an empty value, but the rows do not.
    if (c.body == nullptr) {
        // The message reads the body only if the check fails, and then a body is known to exist,
        // so requests without one never reach the dereference.
        EXPECT_TRUE(!request.body || request.body->isEmpty()) << request.body->constData();
    } else {
        // Has to stop the test, because the next line dereferences the body.
        ASSERT_TRUE(request.body.has_value());
        // Both sides are parsed, so the order of members and the spacing don't count, but a member
        // too many or too few does. For run_job the arguments input and other must be gone and
        // test must be there as false, although the agent didn't give it; set_theme, on the other
        // hand, passes its argument extra through.
        EXPECT_EQ(QJsonDocument::fromJson(*request.body), expectedBody(c.body)) << request.body->constData();
        EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/json"));
    }
}

// Makes one test of each row, with the row's name at the end, so a single case can be picked with
// a filter such as *StopProject.
INSTANTIATE_TEST_SUITE_P(EveryTool, ToolRequests, ::testing::ValuesIn(toolCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
