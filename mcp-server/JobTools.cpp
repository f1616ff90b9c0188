// The fifteen job tools: their catalogue, and the runner that turns one call into one request on
// the application's /jobs routes and hands the answer to the agent unchanged. The runner checks
// only the identifiers it puts into paths; every other rule is the application's.

#include "CatalogueBuilder.h"
#include "Errors.h"
#include "MCPHandlers.h"
#include "ToolCatalogues.h"
#include "UrlEncoding.h"

#include <QJsonDocument>

namespace bramblet::mcp {

using namespace catalogue;

namespace {

// Describes the job tools to the agent and carries out their calls over HTTP. Shared property
// entries feed the tool definitions, the definitions give the set of tool names, and the runner
// matches a name with its route in a chain of comparisons. Definitions and runner are tied
// together only by the spelling of tool and argument names, so both sides have to change together.
// The catalogue parts are built on first use and kept for the life of the process, while a call
// itself leaves nothing behind: it reads its arguments, sends one request and returns the body as
// text.
const std::pair<QString, JSONSchemaProperty> &jobReferenceProperty()
{
    // The key "job" is the same word that the runner looks up and removes from request bodies, so
    // renaming it here alone would make the calls that need a job fail with a missing parameter.
    // The runner doesn't resolve a name to an id: it passes on whichever string it got.
    static const std::pair<QString, JSONSchemaProperty> entry{
        QStringLiteral("job"), text(u8("The job's id, or its name when no other job has that name"))};
    return entry;
}

// One entry for the tools that work on a single item, so that they share the key and its
// description. The key "item" must match the one the runner reads for the path and leaves out of
// the body.
const std::pair<QString, JSONSchemaProperty> &jobItemReferenceProperty()
{
    static const std::pair<QString, JSONSchemaProperty> entry{QStringLiteral("item"),
                                                              text(u8("The item's id, from list_job_items"))};
    return entry;
}

// The settings that create_job and update_job have in common, so a setting added here appears in
// both tools. Nothing in this list is marked as required, because the two tools differ there:
// creating asks for four arguments, while updating asks only for the job.
const Properties &jobSettingsProperties()
{
    // Limits such as 1 to 240 minutes stand only in the descriptions; the entries give a type, and
    // some a list of allowed words. The runner passes the values on as they came, so a
    // timeoutMinutes of 500 still goes into the request. Arrays of objects declare just that their
    // elements are objects, which leaves the description as the only place where the agent reads
    // an entry's form. Note that dataSchema is text holding JSON, while reportLayout is a JSON
    // object.
    static const Properties properties{
        {"name", text(u8(R"~(The job's name, e.g. "SEO weekly")~"))},
        {"folder",
         text(u8("The folder the agent runs in: the id, name or path of one of the workspace's folders "
                 "(list_projects shows them as parentProjectName)"))},
        {"agent",
         text(u8("The agent CLI that runs the job: claude (default), codex, grok, opencode, copilot or pi, or "
                 "another agent whose harness file has a headless block"))},
        {"prompt",
         text(u8("What the agent does on each run. Bramblet adds a note that nobody is watching, and asks for "
                 "the standard result object"))},
        {"schedule",
         property(
             "object",
             u8(R"~({"kind": "manual"}, {"kind": "everyHours", "hours": 6, "minute": 0} (hours 1, 2, 3, 4, 6, 8 or 12), {"kind": "daily", "times": ["09:00", "17:00"]} or {"kind": "weekly", "weekdays": [2, 4], "time": "09:00"} (weekdays 1 = Sunday to 7 = Saturday))~"))},
        {"settings",
         property(
             "object",
             u8(R"~(Claude: model, effort, permissionMode (default, acceptEdits, auto, bypassPermissions; default denies anything that would ask), allowedTools and disallowedTools (arrays of permission rules such as "Bash(git status *)", "Edit(docs/**)", "mcp__seo__*"). Codex: model, reasoningEffort, sandboxMode (read-only, workspace-write, danger-full-access). Grok: model, effort, permissionMode (default runs as dontAsk), allowedTools and disallowedTools. OpenCode: model, effort (a provider variant), permissionMode (default, auto). Copilot: model, effort, permissionMode (default, allowAllTools, allowAll). pi: model, effort, permissionMode (default, readOnly). null removes a setting. Changing agent clears the settings)~"))},
        {"dataSchema",
         text(u8("Optional JSON schema text for a data property the agent fills in next to the standard "
                 "result, for scripts. Codex needs every property required. Empty or null removes it"))},
        {"reportLayout",
         property("object", u8(R"~(The report layout every later run must fill: {"blocks": [...]} with each block's kind, title, metrics or columns. get_report_format shows the form. null removes the layout. A change waits for the user's Review)~"))},
        {"timeoutMinutes", property("integer", u8("Stop a run after this many minutes, 1 to 240 (default 30)"))},
        {"dailyAutomaticLimit",
         property("integer",
                  u8("Action runs Run automatically may start for this job per day, 1 to 200 (default 20). "
                     "You may lower it; only the user raises it, in Bramblet"))},
        {"maxBudgetUSD", property("number", u8("Claude only: stop a run when it has cost this much. null = no limit"))},
        {"runsMissedSlot",
         property("boolean",
                  u8("Run once when a slot was missed while the computer slept or Bramblet "
                     "was closed (default true)"))},
        {"notify", text(u8("When a run sends a notification"), QStringList{"attentionOrFailure", "always", "never"})},
        {"extraArguments",
         property("array", u8("Extra CLI arguments, added before the prompt"), std::nullopt, stringItems())},
        {"actions",
         property(
             "array",
             u8(R"~(The job's actions, replacing the list: [{"name", "description", "prompt", "folder", "settings"}]. A run of the job names actions on the rows they apply to; the user starts one from a row in Bramblet, or you start it with run_job_action. Each action runs its own agent in its own folder with its own settings: "folder" is the id, name or path of a folder of any workspace, and null is the job's folder. A name that folders of several other workspaces use is refused: pass the path or id. An entry with the id or name of an existing action edits it; an action left out is removed. Only the user turns on runsAutomatically, in Bramblet; "runsAutomatically": false turns it off. get_job shows each run action's record (approved, edited, rejected, failed runs) and runAutomaticallyGate. Worktree actions: "usesWorktree": true runs the agent in a new git worktree on a job/ branch in the OS sandbox, with "testCommand" (one line, run with no network after Bramblet commits) "networkHosts" (host names the agent can reach; empty = none) and "testFirst" (default true: the agent writes a failing test first and runs the full suite; false: the agent makes the smallest change the item asks for and runs testCommand only when the action has one, for work with no natural failing test such as text edits) and "copyIgnoredPaths" (default []: paths git ignores, relative to the top of the repository, such as ["node_modules"], that Bramblet copies from the checkout into the new worktree before the agent starts; environment files and keys are refused, and a path the checkout doesn't have is skipped and reported on the item). Each run files a diff item that only the user marks reviewed or rejects, in Bramblet. Nothing is pushed. Closing calls: "kind": "call" with "call": {"form": "command", "program": "/usr/local/bin/sentry-cli", "arguments": ["issues", "mute", "--id", "{fields.issueId}"], "textInput": null} runs that program once, without a shell, when the user approves it in Bramblet; a run action may have a call too, made with the approved text of the drafts it files ("textInput": "stdin" or "argument" with a {text} argument). program is a full path outside the workspace's folders. An argument that is exactly {url}, {path}, {text} or {fields.<name>} is filled from the item. "environment": ["SENTRY_AUTH_TOKEN"] names variables the program gets from the user's login environment. An MCP tool call instead: "call": {"form": "mcp", "server": "linear", "tool": "update_issue", "arguments": {"id": "{fields.issueId}"}} on a stdio or HTTP server in ~/.claude.json, with no environment; Bramblet copies the server when saving and refuses the call if its settings change. Mail tools on a mail server are refused. No tool makes a call, and a changed call waits for the user's Review)~"), std::nullopt,
             JSONSchemaItems{QStringLiteral("object"), std::nullopt})},
        {"fields",
         property(
             "array",
             u8(R"~(Declared fields the job's rows carry, replacing the list: [{"name": "shortId", "kind": "identifier"}], kind one of number, identifier, url, text; optional "pattern" (a regular expression))~"),
             std::nullopt, JSONSchemaItems{QStringLiteral("object"), std::nullopt})},
        {"linkHosts",
         property(
             "array",
             u8(R"~(Host names a row's url may point to, e.g. "myorg.sentry.io"; "*.sentry.io" matches hosts under sentry.io. IP addresses are refused. A host name that points at this computer or your network is still reachable, so list only hosts you trust)~"),
             std::nullopt, stringItems())},
        {"mcpServers",
         property(
             "array",
             u8(R"~(Claude only: the MCP servers the job's runs get, by name from the user's ~/.claude.json (not a folder's .mcp.json). null = every server Claude loads (default); [] = none. Bramblet saves each server's program, arguments, variable names and address; a run stops when the server's settings change after that. An mcp__<server>__ allow rule must name a listed server. A change waits for the user's Review. An action takes "mcpServers" the same way; a worktree action without it gets none)~"),
             std::nullopt, stringItems())},
        {"commands", property("array", u8(R"~(Shell commands Bramblet runs in order before the agent, replacing the list: [{"label": "Sync Search Console", "command": "npm run seo:sync", "workingDirectory": null, "timeoutMinutes": 10}]. Each runs in the user's login shell with the user's environment, no sandbox. workingDirectory: null = the job's folder, or a path relative to it; timeoutMinutes 1 to 240 (default 10); up to 20 commands. Bramblet adds each command's output to the end of the prompt under its label with its exit code; output past 100 KB per command is cut and the prompt names the file that holds all of it. [] or null removes the commands. A job with commands runs only after the user confirms it in Bramblet, and a change to commands waits for the user's Review)~"), std::nullopt, JSONSchemaItems{QStringLiteral("object"), std::nullopt})},
        {"agentStart",
         text(u8("With commands: when the agent runs after them. always (default); whenOutput: only when a command "
                 "printed something or failed, else the run ends without the agent; manually: the run waits in "
                 "Bramblet's Waiting for You until the user picks Run Agent or Dismiss; never: commands only, and a "
                 "failed command makes the run failed"),
              QStringList{"always", "whenOutput", "manually", "never"})},
        {"commandFailure",
         text(u8("With commands: what a failed command (exit code other than 0, or past its time limit) does. stop "
                 "(default): the run fails and no later command or agent runs; passToAgent: the later commands run "
                 "and the agent gets the error output"),
              QStringList{"stop", "passToAgent"})},
        {"memoryKeys",
         property(
             "array",
             u8(R"~(Memory keys the job's runs read and write between runs, replacing the list: [{"key": "lastChecked", "kind": "timestamp"}], kind one of number, identifier, url, timestamp, text. Each run gets the values in its prompt and sets them in its result's memory array; get_job shows the values. Only the job's runs and the user change values)~"),
             std::nullopt, JSONSchemaItems{QStringLiteral("object"), std::nullopt})},
    };
    return properties;
}

// Joins the common settings with the arguments only one tool has: the workspace for create_job,
// the job and isScheduleOn for update_job. The extra entries come after the settings. Nothing
// looks for a key that is in both lists, so an extra entry must not reuse the name of a setting.
Properties withSettings(Properties extra)
{
    // This has to be a copy. The settings list is one shared object, and appending to it directly
    // would put one tool's extra arguments into the other tool's definition.
    Properties all = jobSettingsProperties();
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

// Makes a compact JSON body from the call's arguments, without the one that already stands in the
// path. For update_job, {"job": "7", "timeoutMinutes": 45} with "job" excluded becomes
// {"timeoutMinutes":45}. The other arguments are neither checked nor filtered, so a null stays in
// the body, where it differs from a setting that was left out: the descriptions use null to remove
// a value.
QByteArray bodyExcluding(const ToolArguments &arguments, const QString &excluded = {})
{
    // The arguments come in as a const reference and still belong to the caller, so the key is
    // removed from a copy.
    ToolArguments body = arguments;
    // An empty name means that nothing is left out. create_job uses this default, because its path
    // holds no identifier and the whole argument object is the body.
    if (!excluded.isEmpty()) {
        body.remove(excluded);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Decodes the answer as UTF-8 without parsing it. The agent sees the application's JSON with its
// own field order and spacing, and a field added to an answer needs no change here.
QString bodyText(const QByteArray &body)
{
    return QString::fromUtf8(body);
}

} // namespace

// Gives the argument's string or throws, so a caller never gets an empty result. It stands outside
// the unnamed namespace and can be called from other source files, unlike the helpers above.
QString requiredStringArgument(const QString &name, const ToolArguments &arguments)
{
    const auto value = argumentValue(arguments, name).stringValue();
    // An argument that yields no string and an empty string count as the same error. For a path
    // this matters: an empty job id would turn /jobs/<id>/runs into /jobs//runs, which names no
    // job. A string of spaces isn't empty and passes.
    if (!value || value->isEmpty()) {
        throw MCPError::missingParam(name);
    }
    return *value;
}

// Builds the tool list once and returns a reference to it, so callers share one list and must not
// expect a fresh copy. The initialisation of a local static runs once even when several threads
// make the first call together.
const QList<ToolDefinition> &jobToolDefinitions()
{
    // The names in the last list of a definition are the arguments the agent is told it must pass.
    // The runner itself insists only on those that become part of a path: for run_job_action it
    // demands the item, but a missing action is sent on and left to the application. Descriptions
    // also tell the agent about confirmations and refusals; no code here enforces them. Each tool
    // in the list needs a branch of the same name in the runner.
    static const QList<ToolDefinition> tools{
        tool(
            "get_report_format",
            u8("Get the report blocks a job's items can carry: each block's fields, when to use the block, an example, "
               "the limits, and the form of a saved reportLayout. Read this before writing a job prompt that asks "
               "for a particular report."),
            Properties{}),
        tool("list_jobs",
             u8("List Bramblet's scheduled jobs: an agent CLI that runs a prompt headless in a folder on a schedule "
                "and returns a result. Each job shows its schedule, whether the schedule is on, whether it can be "
                "turned on (scheduleGate), confirmedOnThisMac, nextStep (what the user has to do in Bramblet before "
                "the job runs on its schedule, or null), the next run and the last run."),
             Properties{{"workspace", text(u8("Only this workspace's jobs, by name or id"))}}),
        tool("get_job",
             u8("Get one job with all its settings (commands, agentStart and commandFailure among them), its "
                "scheduleGate, confirmedOnThisMac, nextStep and its last run. When nextStep isn't null, tell the user "
                "what it says."),
             Properties{jobReferenceProperty()}, QStringList{"job"}),
        tool("create_job",
             u8("Create a scheduled job. The schedule is always off on create. A job made here waits for the user to "
                "confirm it in Bramblet (confirmedOnThisMac: false): until then no run starts, test runs included, "
                "and run_job is refused. Tell the user the response's nextStep: confirming the job in Bramblet "
                "\u2192 Jobs \u2192 the job \u2192 Review. Once confirmed, start a test run with run_job (test: "
                "true), read it with get_job_run, fix denied tools with update_job and test again. The schedule can "
                "turn on only after a test run passes, and only the user turns it on, in Bramblet."),
             withSettings({{"workspace", text(u8("The workspace, by name or id"))}}),
             QStringList{"workspace", "name", "folder", "prompt"}),
        tool("update_job",
             u8("Change a job. Only the fields you pass change. A change made here waits for the user to confirm it in "
                "Bramblet (confirmedOnThisMac: false); until then no run of the job starts, test runs included, and "
                "Bramblet skips its scheduled runs. After changing a job, tell the user to confirm the change in "
                "Bramblet: the response's nextStep says where (Jobs \u2192 Waiting for You \u2192 Review when the "
                "schedule is on). A change to the settings also needs a new test run (run_job, test: true), once the "
                "user has confirmed the change, before the schedule can turn on. isScheduleOn: false turns the "
                "schedule off. isScheduleOn: true is refused: only the user turns the schedule on, in Bramblet, and "
                "accepts a test run's denied tools there."),
             withSettings({jobReferenceProperty(),
                           {"isScheduleOn",
                            property("boolean",
                                     u8("false turns the schedule off. true is refused: only "
                                        "the user turns it on, in Bramblet"))}}),
             QStringList{"job"}),
        tool("delete_job",
             u8("Delete a job and its run history on this computer. An active run is stopped. Ask the user first."),
             Properties{jobReferenceProperty()}, QStringList{"job"}),
        tool("run_job",
             u8("Start a run of a job now. Runs, test runs included, start only once the user has confirmed the job's "
                "current settings in Bramblet (get_job shows confirmedOnThisMac); before that the start is refused "
                "and the answer says where the user confirms. Returns the run id straight away; the run waits in a "
                "queue when other runs use the folder or the limit. Pass test: true for a test run, which is what "
                "lets the schedule be turned on. Read the run with get_job_run."),
             Properties{jobReferenceProperty(),
                        {"test", property("boolean", u8("Record the run as a test run"))},
                        {"input",
                         text(u8("Text for this run only, up to 32 KB, such as an issue id to check. The agent "
                                 "gets it after the job's prompt, between markers, as information about the "
                                 "task: it can't widen what the prompt allows"))}},
             QStringList{"job"}),
        tool("list_job_items",
             u8("List the lasting items that jobs filed (rows with a key), newest change first: status (new, waiting, "
                "running, done, dismissed, failed), title, fields, and the actions the item offers."),
             Properties{
                 {"workspace", text(u8("Only this workspace's items, by name or id"))},
                 jobReferenceProperty(),
                 {"status", text(u8("open (new, waiting, running) or one status, or several separated by commas"))},
                 {"limit", property("integer", u8("How many items (default 100)"))}}),
        tool("get_job_item",
             u8("Get one item: its fields and text, the actions it offers, the rows its action runs filed (children), "
                "and the runs that filed it or ran on it."),
             Properties{jobItemReferenceProperty()}, QStringList{"item"}),
        tool(
            "run_job_action",
            u8("Start one of an item's actions, such as Fix on a Sentry row. The action's agent gets the item's fields "
               "between markers and runs with the action's own settings. Returns the run id; read it with "
               "get_job_run, and its new rows with get_job_item. Refused while another action runs on the item, for "
               "closing calls, which the user approves in Bramblet, and for any action until the user has confirmed "
               "the job's current settings in Bramblet (get_job shows confirmedOnThisMac)."),
            Properties{jobItemReferenceProperty(),
                       {"action", text(u8("The action's name, one of the item's actions"))},
                       {"note",
                        text(u8("Text for this run only, up to 8 KB. The agent gets it as information about the "
                                "task: it can't widen what the action's prompt allows"))},
                       {"test", property("boolean", u8("Record the run as a test run"))}},
            QStringList{"item", "action"}),
        tool("dismiss_job_item",
             u8("Dismiss an item: its row closes, and a later run that files the same key doesn't open it again unless "
                "the job gives it a new key. Refused while an action runs on the item, and refused for a diff item: "
                "the user marks it reviewed or rejects it in Bramblet."),
             Properties{jobItemReferenceProperty()}, QStringList{"item"}),
        tool(
            "complete_job_item",
            u8(R"~(Mark an item done after you did its work yourself, outside its actions. The row moves to Done with "Done by an agent" and your note. Dismiss is for an item that needs no work. Refused while an action runs on the item, for a diff item and for a question that holds a worktree: the user closes those in Bramblet.)~"),
            Properties{
                jobItemReferenceProperty(),
                {"note",
                 text(u8(
                     R"~(What you did, one line of at most 200 characters, such as "Fixed in a3f9c21 and resolved in Sentry". The Done row shows it)~"))}},
            QStringList{"item", "note"}),
        tool("list_job_runs",
             u8("List a job's runs, newest first: trigger and triggerLabel, state, status (ok, attention, failed, "
                "running, queued, skipped, stopped), headline, denied tool count, cost when the agent reports one, and "
                "for a job with commands commandOutcome, commands and commandsFailed."),
             Properties{jobReferenceProperty(), {"limit", property("integer", u8("How many runs (default 20)"))}},
             QStringList{"job"}),
        tool(
            "get_job_run",
            u8(R"~(Get a run's full record: the trigger and triggerLabel, the result object, denied tools with their input, the command, cost, tokens, errors, and the session id of its conversation. For a job with commands: commandResults (label, exit code, duration per command), commandOutcome (agentRan, noOutput, waitingForAgent, dismissed, commandsOnly, commandFailed) and commandOutputs (the first 32 KB of each command's standard output and standard error, and the files that hold all of it). While the run is active, its latest activity lines and runningCommand, such as "Running 2 of 4: Sync Search Console". A job's own agent finds its run id in BRAMBLET_JOB_RUN_ID. With toolResults: true, also toolResults: each tool call the run's agent made, in order, with its input and the first 16 KB of what the tool returned (outputIsCut when there was more), and eventsFile, the file that holds all of it. Use it to read the originals an item came from.)~"),
            Properties{{"run", text(u8("The run id"))},
                       {"toolResults",
                        property("boolean",
                                 u8("Also return each tool call the run made and what the "
                                    "tool returned"))}},
            QStringList{"run"}),
        tool("stop_job_run", u8("Stop a queued or running run. It is recorded as stopped."),
             Properties{{"run", text(u8("The run id"))}}, QStringList{"run"}),
    };
    return tools;
}

// Lets a caller test whether a name belongs to the job tools before handing the call to the
// runner. Being in the set doesn't prove that the runner has a branch for the name, since the set
// comes from the definitions alone.
const QSet<QString> &jobToolNames()
{
    // The lambda is called on the spot, so the set is filled completely before the static is
    // initialised and stays const afterwards. Reading the names from the definitions means a new
    // tool gets into the set without a second list to maintain. The call to jobToolDefinitions
    // also makes sure that its own static exists first.
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const ToolDefinition &definition : jobToolDefinitions()) {
            set.insert(definition.name);
        }
        return set;
    }();
    return names;
}

// Compares the name with each tool in turn and returns from the first branch that matches. Names
// are compared exactly, case included, and no two branches share one, so their order is free.
// Reading tools use get, and tools that change something use send with a method, a body or none,
// and the timeout. A missing path identifier throws before any request goes out.
QString runJobTool(const QString &name, const ToolArguments &arguments, HTTPClient &http)
{
    // Given to each send call below. The get calls pass no timeout of their own, so changing this
    // number affects only the requests that create, change, start, stop or delete something.
    constexpr double timeout = 10;
    // For identifiers that go into a path: required, then percent-encoded, so that a job given by
    // name can stand in a URL. "SEO weekly" becomes SEO%20weekly. Without the encoding, a space or
    // a question mark in a name would break or cut short the path.
    const auto id = [&](const char *argument) {
        return percentEncoded(requiredStringArgument(QString::fromLatin1(argument), arguments));
    };
    // For optional strings. The result is not encoded, because run_job puts it into a JSON body;
    // branches that build a query encode it themselves. Inside this function the name hides the
    // catalogue helper text, which builds a schema property.
    const auto text = [&](const char *argument) {
        return argumentValue(arguments, QString::fromLatin1(argument)).stringValue();
    };

    if (name == QLatin1String("list_jobs")) {
        // Without a workspace the query is left out altogether, which asks for the jobs of all
        // workspaces and not for those of a workspace with an empty name.
        const auto workspace = text("workspace");
        return bodyText(http.get(workspace ? QStringLiteral("/jobs?workspace=") + percentEncoded(*workspace)
                                           : QStringLiteral("/jobs")));
    }
    if (name == QLatin1String("get_report_format")) {
        return bodyText(http.get(QStringLiteral("/jobs/report-format")));
    }
    if (name == QLatin1String("get_job")) {
        return bodyText(http.get(QStringLiteral("/jobs/") + id("job")));
    }
    if (name == QLatin1String("create_job")) {
        // The workspace travels in the body here, although list_jobs sends it in the query. None
        // of the four arguments the definition requires is checked at this point.
        return bodyText(http.send(QStringLiteral("/jobs"), "POST", bodyExcluding(arguments), timeout));
    }
    if (name == QLatin1String("update_job")) {
        // Reading the job first makes a missing one fail before a body is built. The job then
        // selects the path and is left out of the body, so the PATCH holds only the fields to
        // change. {"job": "7", "isScheduleOn": false} is sent to /jobs/7 as
        // {"isScheduleOn":false}.
        const QString job = id("job");
        return bodyText(http.send(QStringLiteral("/jobs/") + job, "PATCH",
                                  bodyExcluding(arguments, QStringLiteral("job")), timeout));
    }
    if (name == QLatin1String("delete_job")) {
        return bodyText(http.send(QStringLiteral("/jobs/") + id("job"), "DELETE", std::nullopt, timeout));
    }
    if (name == QLatin1String("run_job")) {
        const QString job = id("job");
        // This body is put together field by field, unlike that of update_job, so arguments other
        // than test and input are not passed on. The test flag is written even when the agent left
        // it out: {"job": "7"} sends {"test":false} to /jobs/7/runs, which makes an ordinary run
        // the explicit default.
        QJsonObject body{
            {QStringLiteral("test"), argumentValue(arguments, QStringLiteral("test")).boolValue().value_or(false)}};
        // The input key is added only when there is a string for it, so the application can tell a
        // run without extra text from one that has some. The 32 KB limit in the description isn't
        // measured here.
        if (const auto input = text("input")) {
            body.insert(QStringLiteral("input"), *input);
        }
        return bodyText(http.send(QStringLiteral("/jobs/") + job + QStringLiteral("/runs"), "POST",
                                  QJsonDocument(body).toJson(QJsonDocument::Compact), timeout));
    }
    if (name == QLatin1String("list_job_items")) {
        // Collects the query parts first, because each filter is optional and the separators
        // depend on how many there are. The job is just one more filter here, not a path
        // identifier, so leaving it out is no error and lists the items of all jobs.
        QStringList items;
        // These keys serve both as argument names and as query names, so they must be spelled as
        // in the tool's definition and as the route expects them. Only the values are encoded; the
        // keys are plain lowercase words.
        for (const char *key : {"workspace", "job", "status"}) {
            if (const auto value = text(key)) {
                items.append(QLatin1String(key) + QLatin1Char('=') + percentEncoded(*value));
            }
        }
        // The limit is read as an integer, apart from the string filters, and needs no encoding.
        // One that can't be read as an integer is dropped without an error, and the application's
        // default then applies. Zero and negative numbers are passed on as they are.
        if (const auto limit = argumentValue(arguments, QStringLiteral("limit")).intValue()) {
            items.append(QStringLiteral("limit=%1").arg(*limit));
        }
        const QString path = QStringLiteral("/jobs/items");
        // The question mark is added only when there is at least one filter. With job "7", status
        // "open" and limit 5 the path is /jobs/items?job=7&status=open&limit=5; with no arguments
        // it is just /jobs/items.
        return bodyText(http.get(items.isEmpty() ? path : path + QLatin1Char('?') + items.join(QLatin1Char('&'))));
    }
    if (name == QLatin1String("get_job_item")) {
        return bodyText(http.get(QStringLiteral("/jobs/items/") + id("item")));
    }
    if (name == QLatin1String("run_job_action")) {
        // The item goes into the path and the rest, such as action, note and test, into the body.
        // In contrast to run_job, an absent test flag stays absent, because the arguments are
        // forwarded and not rebuilt.
        const QString item = id("item");
        return bodyText(http.send(QStringLiteral("/jobs/items/") + item + QStringLiteral("/actions"), "POST",
                                  bodyExcluding(arguments, QStringLiteral("item")), timeout));
    }
    if (name == QLatin1String("dismiss_job_item")) {
        // The path says everything this request needs, so it has no body. A note passed to this
        // tool by mistake is not sent, while complete_job_item does forward its note.
        return bodyText(http.send(QStringLiteral("/jobs/items/") + id("item") + QStringLiteral("/dismiss"), "POST",
                                  std::nullopt, timeout));
    }
    if (name == QLatin1String("complete_job_item")) {
        // The tool is called complete, but its route ends in /done. The note is left in the body,
        // and neither its presence nor its length of at most 200 characters is checked before
        // sending.
        const QString item = id("item");
        return bodyText(http.send(QStringLiteral("/jobs/items/") + item + QStringLiteral("/done"), "POST",
                                  bodyExcluding(arguments, QStringLiteral("item")), timeout));
    }
    if (name == QLatin1String("list_job_runs")) {
        // The job is a path identifier again, so a missing one throws, whereas list_job_items
        // accepts a call without it. With job "7" and limit 5 the result is /jobs/7/runs?limit=5.
        QString path = QStringLiteral("/jobs/") + id("job") + QStringLiteral("/runs");
        if (const auto limit = argumentValue(arguments, QStringLiteral("limit")).intValue()) {
            path += QStringLiteral("?limit=%1").arg(*limit);
        }
        return bodyText(http.get(path));
    }
    if (name == QLatin1String("get_job_run")) {
        QString path = QStringLiteral("/jobs/runs/") + id("run");
        // Only a true value adds the query. False, a missing value and one that isn't a boolean
        // all ask for the plain record, so the larger answer with tool output comes only on
        // request.
        if (argumentValue(arguments, QStringLiteral("toolResults")).boolValue().value_or(false)) {
            path += QStringLiteral("?toolResults=true");
        }
        return bodyText(http.get(path));
    }
    if (name == QLatin1String("stop_job_run")) {
        // Runs are addressed by their own id under /jobs/runs, without the job they belong to. The
        // run id that run_job returns is therefore enough to read or stop the run.
        return bodyText(http.send(QStringLiteral("/jobs/runs/") + id("run") + QStringLiteral("/stop"), "POST",
                                  std::nullopt, timeout));
    }
    // Reached when no branch matched. That includes a tool that was added to the definitions but
    // not to this function: agents would see it listed, and each call to it would end here.
    throw MCPError::unknownTool(name);
}

} // namespace bramblet::mcp
