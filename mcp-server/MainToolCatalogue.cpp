// The 42 main tools: workspaces, services, views, logs, links, quick commands, configuration,
// task boards, the sidebar, worktree runs, the video player and session reports. Texts that several
// tools share are defined once below.

#include "CatalogueBuilder.h"
#include "ToolCatalogues.h"

namespace bramblet::mcp {

using namespace catalogue;

namespace {

// Written as a raw string so that the quotes around "project/service" need no escapes. It is read
// only through service(), which may put more words straight after it, so it ends without a full
// stop: with " to restart" the agent reads "... or working directory path to restart". A full stop
// here would cut that phrase in the five tools that pass a suffix. The same five ways to name a
// service are spelled out again in ownerServiceText, so a change to them belongs in both texts.
const char *const serviceText =
    R"~(Service name, ID, "project/service", project name (when it has one service), or working directory path)~";
// Stands beside service() in each of the 11 tools that call it, and none of them lists workspace
// as required. It matters when a name is not unique: if two workspaces each have a service "api",
// the name alone fits both and the workspace settles which one is meant.
const char *const serviceWorkspaceText = "Workspace name or ID to disambiguate services with the same name";
// For tools where the workspace says where to act and does not merely settle a doubtful name:
// create_layout and the seven task tools. All eight list it as required, unlike the tools that use
// serviceWorkspaceText.
const char *const workspaceText = "Workspace name or ID";
// Shared by restart_layout and add_project_to_layout, which both require the layout.
// get_layout_projects has its own wording that also gives the purpose.
const char *const layoutText = "Layout name or ID";
// For the two listing tools, list_projects and list_layouts, where the argument only narrows the
// answer. Their handlers take it as an optional, so an absent workspace stays distinct from an
// empty text.
const char *const workspaceFilterText = "Filter by workspace name or ID";

// Pairs with ownerFolderText: each text names the other argument and says not to give both. The
// required lists of the quick command tools name neither "project" nor "folder", because either
// one may be the owner, so in this catalogue the rule is told to the agent in these words alone.
// The two texts mention the argument names literally; renaming a property in the owner helper
// means rewording both.
const char *const ownerServiceText =
    R"~(The service whose quick commands to use: service name, ID, "project/service", project name (when it has one service), or working directory path. Give this or folder, not both.)~";
// The pieces are joined into one text with nothing between them, so each piece that breaks in
// mid-sentence ends with its own space. Without it, "such as " and "your" would run together. The
// last sentence says "project" because that is the property's name, although the value there is a
// service; "folder" is the property that takes a project folder.
const char *const ownerFolderText =
    "The project folder whose own quick commands to use: project name, ID, or a path inside the folder (such as "
    "your working directory). These commands run in the folder's root, for example to build a repo that has no "
    "service. Give this or project, not both.";
// Differs from serviceWorkspaceText because the owner of a quick command can be a service or a
// project folder, and either kind of name can occur in more than one workspace. It is optional in
// the five tools built with the owner helper.
const char *const ownerWorkspaceText =
    "Workspace name or ID to disambiguate services or project folders with the same name";

// Shared by report_session and report_claude_session, where agent_session_id is optional and only
// the agent's own session ID is required. It can be left out because MCPHandlers::Options takes
// the panel's ID from the environment when the handlers are created. The wording discourages
// passing it, so keep that if the text changes.
const char *const agentSessionText =
    "Optional: the Bramblet agent session ID (UUID). Normally omitted - the panel is identified automatically.";
// Used twice for open_in_sidebar: in the middle of the tool's description and again in the text of
// its "section" argument, so the agent meets the rule in both places. It therefore has to make
// sense after either lead-in, and it starts and ends without a space because both users add one on
// each side. It covers two cases: a run whose results should stay beside earlier ones needs new
// files and a new section name, while a run that updates shown files writes over them and passes
// their present section.
const char *const onDiskPassage =
    R"~(Bramblet shows the files on disk and copies nothing: a file that a run writes over shows its new content, and the earlier picture is gone. When this run's result should stay next to the earlier results, write the run to new files and pass a new section name (for example "Run 3"). When this run only updates files the tab already shows, write over the files and pass the name of the section they are in: Bramblet shows the new content there and adds no section. Bramblet leaves out files that have not changed since another section showed them, and moves a changed file from its earlier section to the new one.)~";

// Builds the description of a "project" argument that means a service, so that the 11 tools taking
// one accept the same forms in the same words. The suffix adds the purpose and has to bring its
// own leading space, since nothing is put between the parts: " to stop" gives "... working
// directory path to stop", while "to stop" would give "pathto stop". With no argument the suffix
// is empty and the shared text stands alone, as in get_project_logs.
QString service(const char *suffix = "")
{
    // u8 is called as a function here and throughout the catalogue, and its results are used as
    // QString. The parentheses matter: written directly before a quote, u8 would be the language's
    // own prefix for UTF-8 literals and the function would not be called.
    return u8(serviceText) + u8(suffix);
}

// Returns the first 13 definitions, built afresh on each call; mainToolDefinitions() calls it once
// and keeps the result. A definition only describes a tool. Its name and property names are the
// strings that arrive in a call and by which the arguments are read, so renaming one here without
// the reading side breaks that tool. In this group, the four tools that restart, stop or start
// something tell the agent to wait for an explicit request; the others only read and carry no such
// sentence.
QList<ToolDefinition> workspaceServiceAndLogTools()
{
    // The values accepted for "platform" in get_device_logs and get_device_crashes, held once so
    // that the two tools agree. The descriptions also name ios and android in words, so another
    // value would have to be added there too. The "state" filter of list_projects works
    // differently: its choices are given in its text alone.
    const QStringList platforms{QStringLiteral("ios"), QStringLiteral("android")};
    // Defaults and ranges such as "default: 50" or "1-60" are only words in a description; the
    // property itself gets a type and that text. The handlers take limit and minutes as plain
    // numbers, so a default is filled in before they are called, and changing one there means
    // changing the sentence here. std::nullopt in place of Properties marks a tool without
    // arguments, as for list_workspaces. When no argument is mandatory, as in check_errors, the
    // list of required names is left off.
    return {
        tool("list_workspaces", u8("List all workspaces in Bramblet with their project counts and status"),
             std::nullopt),
        tool("list_projects",
             u8("List all services (called projects in these tools) with their current status, the project folder "
                "that groups them (parentProjectName), and the worktree folder a service was moved to (runs_from). "
                "Optionally filter by workspace or state."),
             Properties{{"workspace", text(u8(workspaceFilterText))},
                        {"state", text(u8("Filter by state: running, stopped, starting, stopping, failed, crashed"))}}),
        tool("list_layouts", u8("List all layouts (views) configured in Bramblet"),
             Properties{{"workspace", text(u8(workspaceFilterText))}}),
        tool("get_layout_projects", u8("Get all projects in a specific layout/view by name"),
             Properties{{"layout", text(u8("Layout name or ID to get projects for"))}}, QStringList{"layout"}),
        tool("get_project_logs", u8("Get recent logs from a project. Use this to debug issues or check output."),
             Properties{{"project", text(service())},
                        {"limit", property("integer", u8("Number of log lines to fetch (default: 50)"))},
                        {"search", text(u8("Search query to filter logs"))},
                        {"errors_only", property("boolean", u8("Only show error logs (stderr)"))},
                        {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"project"}),
        tool(
            "get_device_logs",
            u8("Get recent device logs: an iOS simulator's unified log (native errors, crashes, os_log/NSLog output) "
               "or an Android emulator's or device's logcat (crashes, exceptions, Log.* output). The app's "
               "print/console output and build errors are in get_project_logs for the service running `flutter "
               "run`, Metro or the run command."),
            Properties{
                {"device",
                 text(u8("Device name or id: an iOS simulator's UDID, an Android AVD name or adb serial. "
                         "Defaults to the running device"))},
                {"platform", text(u8("ios or android, when both are running"), platforms)},
                {"process",
                 text(u8(
                     R"~(Only this app. iOS: the process name, e.g. "Runner" for a Flutter app. Android: the package name, e.g. com.example.app, which must be running. Recommended: without it the log includes the whole system)~"))},
                {"search", text(u8("Only messages containing this text (case-insensitive)"))},
                {"errors_only", property("boolean", u8("Only errors and faults"))},
                {"minutes", property("integer", u8("How far back to read, 1-60 (default: 5)"))},
                {"limit", property("integer", u8("Number of newest lines to return (default: 200, max 2000)"))}}),
        tool("get_device_crashes",
             u8("Get app crashes on iOS simulators and Android emulators and devices, newest first, with the "
                "exception and the crashing thread's stack: iOS crash reports, and Android's crash log (uncaught "
                "Java/Kotlin exceptions and native crashes). Without device, checks every running device. A Dart or "
                "JavaScript exception that doesn't end the app isn't a crash; look in get_project_logs for those."),
             Properties{{"device",
                         text(u8("Device name or id: an iOS simulator's UDID, an Android AVD name or adb serial. "
                                 "Default: every running device"))},
                        {"platform", text(u8("Only ios or android devices"), platforms)},
                        {"minutes", property("integer", u8("How far back to look, 1-1440 (default: 60)"))},
                        {"include_system",
                         property("boolean",
                                  u8("Also crashes of the device's own system processes "
                                     "(default: only installed apps)"))},
                        {"limit", property("integer", u8("Number of newest crashes (default: 10, max 200)"))}}),
        tool("restart_project",
             u8("Restart a running project by name, ID, or working directory path. Only use when the user explicitly "
                "asks to restart a project."),
             Properties{{"project", text(service(" to restart"))}, {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"project"}),
        tool("stop_project",
             u8("Stop a running project by name, ID, or working directory path. Only use when the user explicitly "
                "asks to stop a project."),
             Properties{{"project", text(service(" to stop"))}, {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"project"}),
        tool("start_project",
             u8("Start a stopped project by name, ID, or working directory path. Only use when the user explicitly "
                "asks to start a project."),
             Properties{{"project", text(service(" to start"))}, {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"project"}),
        tool("restart_layout",
             u8("Restart all projects in a layout/view. Only use when the user explicitly asks to restart all "
                "projects in a layout."),
             Properties{{"layout", text(u8(layoutText))}}, QStringList{"layout"}),
        tool("check_errors",
             u8("Scan all running projects for error logs, and running iOS simulators and Android devices for app "
                "crashes in the last 30 minutes, and report issues"),
             Properties{{"limit", property("integer", u8("Number of error lines per project (default: 10)"))}}),
        tool("help",
             u8("Get help with Bramblet MCP - lists available tools, setup instructions, and how to configure "
                "permissions"),
             Properties{{"topic",
                         text(u8("Topic to get help on: 'tools', 'setup', or 'permissions'. Leave empty for "
                                 "overview."))}}),
    };
}

// Returns the next 14 definitions: links, quick commands, and the creation and update of
// workspaces, projects and layouts. Links belong to a service alone and use service() with
// serviceWorkspaceText. Quick commands belong to a service or a project folder, so those five
// tools get their common arguments from the owner helper. Apart from get_project_links and
// get_quick_commands, each tool in this group changes or runs something and tells the agent to
// wait for the user's explicit request; a new tool of that kind needs the same sentence.
QList<ToolDefinition> linkQuickCommandAndConfigurationTools()
{
    // Wraps a tool's own arguments in the ones all quick command tools share: project and folder
    // come first, workspace last. For run_quick_command, the single entry "command" becomes
    // project, folder, command, workspace; an empty list, as for get_quick_commands, leaves the
    // three shared ones. Entries are appended and never merged, so middle must not contain one of
    // the three shared names, or that name would be listed twice. The lambda needs no capture
    // because the texts it uses are constants at namespace scope.
    const auto owner = [](Properties middle) {
        Properties all{{"project", text(u8(ownerServiceText))}, {"folder", text(u8(ownerFolderText))}};
        all.insert(all.end(), middle.begin(), middle.end());
        all.emplace_back("workspace", text(u8(ownerWorkspaceText)));
        return all;
    };
    // The argument "command" has two meanings in this list. In run_quick_command it is the name or
    // ID of an existing quick command; in add_quick_command and update_quick_command it is the
    // command text to run, and the existing entry is named by "quick_command" when updating or
    // deleting. In the same way, "link" picks an existing link while "label" and "url" carry its
    // new values. "workspace" also varies: it settles a doubtful name in most tools, but in
    // create_project it is the place for the new project, hence the separate text there.
    return {
        tool("get_project_links", u8("Get all links configured for a project (e.g., localhost URLs, documentation)"),
             Properties{{"project", text(service())}, {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"project"}),
        tool("get_quick_commands", u8("Get the quick commands of a service (project) or of a project folder (folder)"),
             owner({})),
        tool("run_quick_command",
             u8("Run a quick command of a service (project) or of a project folder (folder). Only use when the user "
                "explicitly asks to run a quick command."),
             owner({{"command", text(u8("Quick command name or ID to run"))}}), QStringList{"command"}),
        tool("add_project_link",
             u8("Add a new link to a project (e.g., localhost URL, documentation). Only use when the user explicitly "
                "asks."),
             Properties{{"project", text(service())},
                        {"label", text(u8("Display label for the link (defaults to 'dev' for localhost URLs)"))},
                        {"url", text(u8("URL of the link"))},
                        {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"project", "url"}),
        tool("update_project_link", u8("Update an existing project link. Only use when the user explicitly asks."),
             Properties{{"project", text(service())},
                        {"link", text(u8("Link label or ID to update"))},
                        {"label", text(u8("New label for the link"))},
                        {"url", text(u8("New URL for the link"))},
                        {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"project", "link"}),
        tool("delete_project_link", u8("Delete a link from a project. Only use when the user explicitly asks."),
             Properties{{"project", text(service())},
                        {"link", text(u8("Link label or ID to delete"))},
                        {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"project", "link"}),
        tool("add_quick_command",
             u8("Add a quick command to a service (project) or to a project folder (folder). Only use when the user "
                "explicitly asks."),
             owner({{"name", text(u8("Display name for the command"))},
                    {"command", text(u8("The command to run"))},
                    {"working_directory",
                     text(u8("Working directory: ~ (the default) means the service's folder or the project folder's "
                             "root; a relative path is inside that folder"))},
                    {"icon", text(u8("Symbol icon name (defaults to terminal)"))}}),
             QStringList{"name", "command"}),
        tool("update_quick_command",
             u8("Update a quick command of a service (project) or of a project folder (folder). Only use when the "
                "user explicitly asks."),
             owner({{"quick_command", text(u8("Quick command name or ID to update"))},
                    {"name", text(u8("New name for the command"))},
                    {"command", text(u8("New command to run"))},
                    {"working_directory", text(u8("New working directory"))},
                    {"icon", text(u8("New symbol icon name"))}}),
             QStringList{"quick_command"}),
        tool("delete_quick_command",
             u8("Delete a quick command from a service (project) or from a project folder (folder). Only use when the "
                "user explicitly asks."),
             owner({{"quick_command", text(u8("Quick command name or ID to delete"))}}), QStringList{"quick_command"}),
        tool("update_project",
             u8("Update project properties (name, command, working_directory, etc.). Only use when the user "
                "explicitly asks to update project settings."),
             Properties{{"project", text(service(" to update"))},
                        {"name", text(u8("New name for the project"))},
                        {"command", text(u8("New command to run"))},
                        {"working_directory", text(u8("New working directory path"))},
                        {"environment", property("object", u8("New environment variables (replaces existing)"))},
                        {"port", property("integer", u8("New port number"))},
                        {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"project"}),
        tool("create_workspace",
             u8("Create a new workspace in Bramblet. Only use when the user explicitly asks to create a new "
                "workspace."),
             Properties{{"name", text(u8("Name for the new workspace"))},
                        {"color", text(u8("Hex color for the workspace (e.g., '667eea')"))}},
             QStringList{"name"}),
        tool("create_project",
             u8("Create a new project in a workspace. Without a workspace it goes to the workspace that already has a "
                "project containing working_directory. A workspace that does not exist is an error; it is never "
                "created. Only use when the user explicitly asks to create a new project."),
             Properties{
                 {"name", text(u8("Name for the project"))},
                 {"command",
                  text(u8("Command to run (e.g., 'npm run dev'). Leave it out to detect it from the folder, as adding "
                          "the folder in Bramblet does: package.json scripts, Cargo.toml, go.mod and others, and for "
                          "an Xcode, Gradle, Flutter, Expo or React Native app a command that runs it on a simulator "
                          "or emulator"))},
                 {"working_directory", text(u8("Working directory path"))},
                 {"workspace",
                  text(u8("Existing workspace name or ID (see list_workspaces). Leave it out to use the "
                          "workspace whose project contains working_directory. Not the project's "
                          "name."))},
                 {"environment", property("object", u8("Environment variables as key-value pairs"))},
                 {"port", property("integer", u8("Port number the project listens on (for conflict detection)"))}},
             QStringList{"name", "working_directory"}),
        tool("create_layout",
             u8("Create a new layout (view) with specified projects. Layout type is auto-determined: 1 project = "
                "single, 2-3 = columns, 4+ = grid. Only use when the user explicitly asks to create a new layout."),
             Properties{{"name", text(u8("Name for the layout"))},
                        {"workspace", text(u8(workspaceText))},
                        {"projects", property("array", u8("Array of project names or IDs to include"))}},
             QStringList{"name", "workspace", "projects"}),
        tool("add_project_to_layout",
             u8("Add a project to an existing layout. Rejects duplicates. Only use when the user explicitly asks to "
                "add a project to a layout."),
             Properties{{"layout", text(u8(layoutText))},
                        {"project", text(service(" to add"))},
                        {"position", text(u8("Where to add: 'right', 'bottom', 'left', 'top' (default: 'right')"))},
                        {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"layout", "project"}),
    };
}

// Puts together the description of open_in_sidebar from three parts: what the sidebar shows and
// how grid tabs and sections work, the shared onDiskPassage, and the limits of one call. It is a
// function of its own because of its length. The limit of 100 media files is repeated in the text
// of the tool's "sort" argument, so both must change together. By that limit, a call that passes
// 130 images shows the first 100 in the order given and reports 30 as left out.
QString openInSidebarDescription()
{
    // The parts hold no space at their ends, so one is added on each side of the passage; without
    // them the last word of one sentence would touch the first of the next. The first part has to
    // come before the passage, because it explains what a grid tab and a section are and the
    // passage relies on both words.
    return u8(R"~(Open files in Bramblet's sidebar, the panel to the right of the user's panes, so the user can see them. Use it when the user asks to open, show or view something in Bramblet, and to show what you made, such as a report, generated images, screenshots or screen recordings. Pass one path or several; each can be a file of any kind or a folder. Markdown is shown rendered, and links in it to other files open those files in the sidebar. SVG is drawn, with a switch to its source. Images are shown, and video and audio play. Other text files open in an editor. Each file gets its own tab, except that two or more images, videos or audio files share one tab: a grid of thumbnails. The user clicks an image or video to see it over the whole window and swipes or uses the arrow keys to go through the rest; clicking an audio file plays it in a player at the bottom of the grid. A folder adds the images, video and audio directly in it to that grid, sorted by name, or newest first with sort "newest". A grid tab is found by its title: media passed with the title of a grid tab that is open go into that tab, and media without a title go into the tab with the default title. Each call adds its media to the grid tab as a section at the top, headed with the time the call was made. Pass section to name the call's media instead.)~") + QLatin1Char(' ') +
        u8(onDiskPassage) + QLatin1Char(' ') +
        u8(R"~(A grid tab keeps 20 sections and drops the oldest when a 21st is added. A file tab opened again shows the tab that is already open. Call get_sidebar to see what the sidebar holds. One call opens at most 10 file tabs and puts at most 100 images, videos and audio files in the grid, the first ones in the order you pass them; the result says how many were left out. For a folder with more media than that, pick what the user asked for: pass the files themselves (find them with ls or a glob in your shell), a subfolder, or sort "newest" for the most recent. Never list a large folder into your context to choose; the user's tokens pay for it.)~");
}

// Returns the last 15 definitions: task boards, sidebar, worktree runs, video player and session
// reports. "project" changes meaning within this group. In the task tools it is a project folder,
// and a service given there stands for the folder it belongs to. In run_project_from_worktree it
// is again a service, described through service(). Using service() for a task argument would tell
// the agent the wrong thing, so the task tools have their own wording.
QList<ToolDefinition> taskSidebarVideoAndSessionTools()
{
    // Used by list_tasks alone. add_task, add_tasks and update_task explain the same rule in their
    // own sentences, since there the project is where a task goes and not a filter. If the
    // accepted forms change, all four texts have to follow. Given "shop/api", for example, the
    // filter means the project that service belongs to, so the tasks listed are those of the whole
    // project and not of one service.
    const QString projectFilter = u8(
        R"~(Filter by project: project name or ID, or a service name, ID or "project/service", which means the project that service belongs to)~");
    // Only "paths" in open_in_sidebar passes stringItems() to describe its elements; the
    // std::nullopt before it fills the preceding parameter, so it cannot be dropped. The fields of
    // each entry in add_tasks are described in the text alone, and a field added to a task must be
    // named there for the agent to know of it. The two report tools differ in the name of their
    // required argument, session_id or claude_session_id, so their required lists are not
    // interchangeable.
    return {
        tool("list_tasks",
             u8("List tasks on the kanban board for a workspace. Optionally filter by project, column, or label. "
                "Returns tasks grouped by column."),
             Properties{{"workspace", text(u8(workspaceText))},
                        {"project", text(projectFilter)},
                        {"column", text(u8("Filter by column name (e.g., Backlog, To-Do, In Progress, Done)"))},
                        {"label", text(u8("Filter by label name (e.g., Bug, Feature, Improvement, Urgent)"))}},
             QStringList{"workspace"}),
        tool(
            "add_task",
            u8("Create a new task on the kanban board. IMPORTANT: Do NOT add tasks unless the user explicitly asks "
               "you to create one. Never add tasks proactively."),
            Properties{
                {"workspace", text(u8(workspaceText))},
                {"title", text(u8("Task title"))},
                {"project",
                 text(u8(
                     R"~(A task belongs to a project (a folder). Project name or ID, or a service name, ID or "project/service", which means the project that service belongs to. Optional when the workspace has one project; with several, leave it out and Bramblet answers with the list of project names)~"))},
                {"description", text(u8("Task description (optional)"))},
                {"column", text(u8("Column name to place the task in (defaults to Backlog)"))},
                {"labels", property("array", u8(R"~(Array of label names to apply (e.g., ["Bug", "Urgent"]))~"))},
                {"due_date", text(u8("Due date in ISO 8601 format (e.g., 2026-04-20 or 2026-04-20T15:00:00Z)"))}},
            QStringList{"workspace", "title"}),
        tool(
            "add_tasks",
            u8("Create multiple tasks on the kanban board in a single call. Use this instead of calling add_task "
               "repeatedly when you need to create several tasks at once. IMPORTANT: Do NOT add tasks unless the "
               "user explicitly asks you to create them. Never add tasks proactively."),
            Properties{
                {"workspace", text(u8(workspaceText))},
                {"tasks",
                 property(
                     "array",
                     u8(R"~(Array of task objects, each with: title (required), project, description, column, labels, due_date. project is the task's project: project name or ID, or a service name, ID or "project/service", which means that service's project. project is optional when the workspace has one project. If one task fails, Bramblet adds none of them)~"))}},
            QStringList{"workspace", "tasks"}),
        tool(
            "update_task",
            u8("Update an existing task's properties. Only use when the user explicitly asks to update a task."),
            Properties{
                {"workspace", text(u8(workspaceText))},
                {"task", text(u8("Task ID to update (use list_tasks to find IDs)"))},
                {"title", text(u8("New title"))},
                {"description", text(u8("New description"))},
                {"project",
                 text(u8(
                     R"~(Move the task to this project: project name or ID, or a service name, ID or "project/service", which means the project that service belongs to)~"))},
                {"labels", property("array", u8("New labels (replaces existing labels)"))},
                {"due_date", text(u8("New due date in ISO 8601 format"))},
                {"clear_due_date", property("boolean", u8("Set to true to remove the due date"))}},
            QStringList{"workspace", "task"}),
        tool("move_task",
             u8("Move a task to a different column on the kanban board. Only use when the user explicitly asks to "
                "move a task."),
             Properties{{"workspace", text(u8(workspaceText))},
                        {"task", text(u8("Task ID to move"))},
                        {"column", text(u8("Target column name (e.g., Backlog, To-Do, In Progress, Done)"))}},
             QStringList{"workspace", "task", "column"}),
        tool("delete_task",
             u8("Permanently delete a task from the kanban board. Only use when the user explicitly asks to delete a "
                "task."),
             Properties{{"workspace", text(u8(workspaceText))}, {"task", text(u8("Task ID to delete"))}},
             QStringList{"workspace", "task"}),
        tool("archive_task",
             u8("Archive a task (removes from the board but keeps it in the archive). Only use when the user "
                "explicitly asks to archive a task."),
             Properties{{"workspace", text(u8(workspaceText))}, {"task", text(u8("Task ID to archive"))}},
             QStringList{"workspace", "task"}),
        tool(
            "open_in_sidebar", openInSidebarDescription(),
            Properties{
                {"paths",
                 property("array",
                          u8("Files or folders, in the order to show them, preferably absolute; a relative "
                             "path is looked up from your working directory"),
                          std::nullopt, stringItems())},
                {"title",
                 text(u8(
                     R"~(Name for the grid's tab, such as "Onboarding screenshots" (default: the folder's name when all the media is in one folder, else "Media"). Other tabs are named after their file. A grid tab with this title that is already open gets the media as a new section.)~"))},
                {"section",
                 text(
                     u8(R"~(Name of the section the media go in, shown as the section's heading in the grid tab, such as "Run 3" or "Dark mode".)~") +
                     QLatin1Char(' ') + u8(onDiskPassage) + QLatin1Char(' ') +
                     u8("Without it, the media get a new section headed with the time. With a section, a single "
                        "image, video or audio file goes into the grid tab too."))},
                {"sort",
                 text(
                     u8(R"~(Order of a folder's media in the grid: "name" (default) or "newest", by modification date, newest first. With more than 100 media files in a folder, "newest" shows the 100 most recent.)~"),
                     QStringList{"name", "newest"})}},
            QStringList{"paths"}),
        tool("get_sidebar", u8(R"~(Get what Bramblet's sidebar holds: whether the sidebar is visible, which tab is shown, and every tab in order with its kind (file, grid, changes or job) and title. A file tab gives its path and a changes tab its folder. A grid tab gives its sections, newest first, each with its name (absent for a section headed with the time), when it was added, who added it (addedBy "agent", or "user" for files the user dropped into the sidebar), its file count and its paths. A section that lost changed files to a later section lists them under replaced, each with the section that got it (replacedIn, absent for a section headed with the time) and when that section was added (replacedAt). Without tab, at most 50 paths per grid tab are listed, newest section first, and a section past that gives pathsOmitted: true. Pass tab with a grid tab's title to get every path in that tab. Use it before adding to a grid tab, to see which sections and files it already has, and to find files the user dropped into the sidebar for you.)~"),
             Properties{{"tab", text(u8("Title of a grid tab, to get that tab with every path"))}}),
        tool("open_changes",
             u8("Open the Changes tab in Bramblet's sidebar, where the user reads a git checkout's diff: uncommitted "
                "changes, and everything since the branch left the default branch. Use it when the user asks to "
                "review or see what changed. To read a diff yourself, run git diff."),
             Properties{{"path",
                         text(u8("A folder in the checkout, such as a worktree's folder (default: your "
                                 "working directory)"))}}),
        tool("run_project_from_worktree",
             u8("Run a service (called project in these tools) from a worktree of its repository, with the same "
                "command, port and links. Bramblet moves the service and the services it requires, and restarts the "
                "ones that are running. Only one copy runs. Create and remove worktrees with git worktree; Bramblet "
                "lists them by itself. Only use when the user asks to run a service from a worktree."),
             Properties{{"project", text(service())},
                        {"worktree",
                         text(u8("The worktree's branch, folder name or absolute path. Leave it out to "
                                 "run the service from its project folder again"))},
                        {"workspace", text(u8(serviceWorkspaceText))}},
             QStringList{"project"}),
        tool("play_youtube",
             u8("Play a YouTube video or playlist in the player at the bottom of Bramblet's sidebar, or add it to the "
                "player's queue. Use it when the user asks you to play, show or queue a video or music. Bramblet "
                "can't search YouTube; find the link yourself (for example with web search) and pass it. Accepts "
                "watch, youtu.be, shorts, live, embed and playlist links. Playing now puts what was playing back at "
                "the front of the queue, so nothing the user queued is lost."),
             Properties{{"url", text(u8("Link to a YouTube video or playlist"))},
                        {"queue",
                         property("boolean",
                                  u8("Add it to the end of the queue instead of playing it now "
                                     "(default: false). When nothing is playing or queued, it "
                                     "plays now either way."))}},
             QStringList{"url"}),
        tool("get_youtube_player",
             u8("Get what Bramblet's YouTube player is playing and what is queued after it, with links and titles. "
                "Use it before adding things, to see what the user is listening to or watching."),
             std::nullopt),
        tool("report_session",
             u8("Report your session ID to Bramblet for session resume support. Call this when starting a new session "
                "in a Bramblet agent pane. The panel identity is taken from the environment automatically; only pass "
                "agent_session_id if explicitly instructed to."),
             Properties{{"agent_session_id", text(u8(agentSessionText))}, {"session_id", text(u8("Your session ID"))}},
             QStringList{"session_id"}),
        tool("report_claude_session",
             u8("Report your Claude session ID to Bramblet for session resume support. Call this when starting a new "
                "session in a Bramblet agent pane. The panel identity is taken from the environment automatically; "
                "only pass agent_session_id if explicitly instructed to."),
             Properties{{"agent_session_id", text(u8(agentSessionText))},
                        {"claude_session_id", text(u8("Your Claude session ID"))}},
             QStringList{"claude_session_id"}),
    };
}

} // namespace

// Gives callers the whole catalogue by reference, without copying it. The list is built on the
// first call and stays unchanged until the process ends, so a reference or a pointer to a
// definition may be kept after the call, though not used once static objects are being destroyed.
// A tool added to one of the three group functions shows up here without further work.
const QList<ToolDefinition> &mainToolDefinitions()
{
    // The lambda is called on the spot, which lets the list be filled in steps and still be const
    // afterwards. Because the variable is a function-local static, the language runs this once
    // even when several threads make the first call together; the others wait until it is done. It
    // must not call mainToolDefinitions() itself, since entering the same initialisation again is
    // undefined behaviour.
    static const QList<ToolDefinition> tools = [] {
        // The order of these steps is the order of the tools in the finished list. The groups add
        // up as 13, then 27, then 42, and the appends do not look for duplicates, so a name used
        // in two groups would be listed twice.
        QList<ToolDefinition> all = workspaceServiceAndLogTools();
        all += linkQuickCommandAndConfigurationTools();
        all += taskSidebarVideoAndSessionTools();
        return all;
    }();
    return tools;
}

} // namespace bramblet::mcp
