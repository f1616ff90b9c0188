// The text of the `help` tool: an overview with every tool, or one of the topics "tools", "setup"
// and "permissions". Fixed text; nothing is asked of the application.

#include "MCPHandlers.h"

namespace bramblet::mcp {

namespace {

// Answers a help request with Markdown text compiled into the program. The texts are plain UTF-8
// constants private to this file, and the one public function turns the chosen one into a QString,
// so a call keeps no state and calls may come in any order. The tool list serves two answers:
// alone when its topic is asked for, and as the middle part of the general answer. It is written
// by hand and not built from the tool definitions, so a tool that is added, renamed or removed
// there has to be changed here as well.
const char *const toolsText = R"~(## Available Tools

**Workspaces & Projects**
- `list_workspaces` - List all workspaces with project counts and status
- `list_projects` - List projects, optionally filter by workspace or state
- `list_layouts` - List all layouts/views configured in Bramblet
- `get_layout_projects` - Get all projects in a specific layout
- `create_workspace` / `create_project` / `create_layout` / `add_project_to_layout` - Create a workspace, project or layout, or add a project to a layout, only when the user explicitly asks

**Project Control**
- `start_project` - Start a stopped project by name
- `stop_project` - Stop a running project by name
- `restart_project` - Restart a project by name
- `restart_layout` - Restart all projects in a layout
- `update_project` - Update project properties (name, command, working directory, etc.)

**Links**
- `get_project_links` - Get all links for a project (localhost URLs, docs, etc.)
- `add_project_link` - Add a new link to a project
- `update_project_link` - Update an existing link
- `delete_project_link` - Delete a link

**Quick Commands**
- `get_quick_commands` - Get the quick commands of a service (`project`) or of a project folder (`folder`)
- `run_quick_command` - Run a quick command (build, test, etc.)
- `add_quick_command` - Add a new quick command
- `update_quick_command` - Update an existing quick command
- `delete_quick_command` - Delete a quick command
- Each takes `project` (a service) or `folder` (a project folder name, id or a path inside it, such as your working directory). A folder's own commands run in the folder's root.

**Tasks (Kanban Board)**
- `list_tasks` - List tasks in a workspace, filter by project/column/label
- `add_task` - Create a new task on the kanban board
- `add_tasks` - Create multiple tasks in a single call
- `update_task` - Update task title, description, labels, or due date
- `move_task` - Move a task to a different column
- `delete_task` - Permanently delete a task
- `archive_task` - Archive a task

**Files**
- `open_in_sidebar` - Open one file or several in Bramblet's sidebar for the user to read or view (text, Markdown, SVG, images, video, audio). Several media files, or a folder of them, share one grid tab the user can swipe through. A grid tab is found by its title, and each call adds a section to it at the top, named by `section` or headed with the time; a section name the tab already has replaces that section's files, a file that changed since another section showed it moves to the new section, and a tab keeps 20 sections. At most 10 file tabs and 100 grid items per call
- `get_sidebar` - List the sidebar's tabs, with each grid tab's sections and paths and who added them (`addedBy: user` for files the user dropped into the sidebar), and the files each section lists as replaced. Pass `tab` with a grid tab's title for every path in it

**Worktrees**
- `open_changes` - Open the Changes tab in Bramblet's sidebar, where the user reads a checkout's uncommitted changes and everything since its branch left the default branch
- `run_project_from_worktree` - Run a service and the services it requires from a worktree of its repository, or from its project folder again. Create and remove worktrees with `git worktree`; Bramblet lists them by itself

**YouTube Player**
- `play_youtube` - Play a YouTube video or playlist in the player at the bottom of Bramblet's sidebar, or add the video or playlist to the queue
- `get_youtube_player` - Get what the player is playing and what is queued, with links and titles

**Scheduled Jobs**
- `list_jobs` / `get_job` - Jobs: an agent CLI that runs a prompt in a folder on a schedule and returns a result
- `create_job` / `update_job` / `delete_job` - Set up a job. The schedule starts off and turns on only after a test run with no denied tools
- `run_job` - Start a run now; `test: true` records a test run, `input` gives the run text for this run only
- `list_job_runs` / `get_job_run` / `stop_job_run` - Read a run's result, denied tools and, with toolResults, what each tool returned, or stop it
- `list_job_items` / `get_job_item` - Rows with a key that jobs filed, with their actions and the rows their action runs filed
- `run_job_action` - Start one of an item's actions, with an optional note
- `complete_job_item` - Mark an item done after you did its work yourself
- `dismiss_job_item` - Close an item that needs no work, so the same key doesn't open it again
- `get_report_format` - The report blocks a job's items can carry, and the form of a saved report layout

**Themes**
- `list_themes` / `get_theme` - Bramblet's built-in and saved themes, and which theme the app, each workspace and each view uses
- `save_theme` - Save a theme you wrote: window colors and terminal colors as hex. Only when the user asks
- `set_theme` - Use a theme for the app, one workspace or one view. Only when the user asks
- `delete_theme` - Delete a saved theme

**Sessions**
- `report_session` / `report_claude_session` - Report your session ID to Bramblet so Bramblet can resume the session

**Debugging**
- `get_project_logs` - Get recent logs from a project (supports search and error filtering)
- `get_device_logs` - Get an iOS simulator's device log or an Android device's logcat (filter by process, text, errors)
- `get_device_crashes` - Get app crashes on iOS simulators and Android devices, with the exception and stack
- `check_errors` - Scan all running projects for server and browser errors, and running devices for app crashes

**Browser (Bramblet's built-in browser panels)**
- `browser_tabs` - List, open, switch or close tabs
- `browser_navigate` - Load a URL, go back/forward, reload
Pass `working_directory` (the absolute path of your folder) to `browser_tabs` and `browser_navigate`: the browser opens in the view that shows the project holding that folder, not in the view the user has on screen.
- `browser_read_page` / `browser_find` / `browser_get_text` - Page structure with element refs, search, text
- `browser_screenshot` - Image of the viewport, an element, or the full page
- `browser_inspect` - Box model, computed styles, matching CSS rules, HTML
- `browser_click` / `browser_hover` / `browser_type` / `browser_press_key` / `browser_form_input` / `browser_scroll` / `browser_upload` - Interact; the user sees a cursor
- `browser_wait_for` - Wait for text, an element, or DOM idle
- `browser_evaluate` - Run JavaScript in the page
- `browser_console` / `browser_network` / `browser_dialog` - Console messages, fetch/XHR history, JS dialogs
- `browser_resize` / `browser_storage` - Device emulation, localStorage/sessionStorage/cookies
- `browser_record` - Record the tab as a product video: the window as video, the cursor's moves and clicks as a timeline for the edit
Clicking, typing, opening other sites and running JavaScript can need the user's approval in Bramblet.

**Devices (any running iOS simulator or Android emulator/device, shown in Bramblet or not)**
- `device_screenshot` - Image of the screen, upright for the device's rotation
- `device_tap` / `device_swipe` - Touch at screenshot pixel coordinates; long press with duration_ms
- `device_type` / `device_press_key` - Text into the focused field, keys with modifiers; Android's back and app_switch keys
- `device_home` / `device_rotate` / `device_open_url` - Home screen, rotation, deep links
- `device_fold` - Fold or unfold an zAvodo Zud (closed, half, open), which switches its screen
- `device_ui_tree` - The screen's elements (role, label, id) with their centers in screenshot pixels; `query` filters
- `device_settings` - Dark mode, text size, simulated location, clean status bar for screenshots
- `device_app` - List apps; launch, restart, grant/revoke/reset permissions, clear data (Android), uninstall, push (iOS)
Pass `device` (name or id) or `platform` when more than one device is running.)~";

// The pattern `mcp__bramblet__*` depends on the name the server is registered under: Claude Code
// names MCP tools by server and then tool, and the setup text registers this server as `bramblet`.
// If that name changes in one text, the pattern here must change too, or the rule an agent's user
// copies matches no tool. The JSON sample can hold plain quotes because this is a raw string,
// which ends only at a closing parenthesis, a tilde and a quote in a row.
const char *const permissionsText = R"~(## Allowing Bramblet Commands

To skip confirmation prompts for Bramblet tools, add the tool pattern to your agent's allowed tools.

**Claude Code**
Run `/permissions` and allow `mcp__bramblet__*`, or add to `~/.claude/settings.json`:
```json
{
  "permissions": {
    "allow": ["mcp__bramblet__*"]
  }
}
```

**Codex, Copilot and pi**
Refer to your agent's documentation for configuring allowed MCP tools.)~";

// The port, the menu path and the binary's location are literal words, not values read from
// settings, so a change to a default elsewhere doesn't reach this text. The binary path occurs
// once by itself and again in each of the four register commands; change them together. The line
// breaks and the shell comments inside the literal are part of what the agent receives, so source
// formatting must not re-indent them.
const char *const setupText = R"~(## Setup Guide

**Requirements**
- Bramblet must be running with its HTTP API on (port 9847 unless changed in its settings)
- An MCP-compatible agent CLI installed (Claude Code, Codex, GitHub Copilot CLI or pi)

**Installation**
1. Open Bramblet
2. Click Set Up in Getting Started, or turn on Settings > Advanced > MCP Integration > MCP API server and reopen Bramblet, which registers the server at launch
3. Restart your agent CLI session

**Manual Installation**
```bash
# The MCP binary is installed to:
~/.bramblet/bin/bramblet-mcp

# Register with your agent:
claude mcp add -s user bramblet -- ~/.bramblet/bin/bramblet-mcp
codex mcp add bramblet -- ~/.bramblet/bin/bramblet-mcp
copilot mcp add bramblet -- ~/.bramblet/bin/bramblet-mcp
pi mcp add bramblet -- ~/.bramblet/bin/bramblet-mcp
```

**Verify Installation**
```bash
# Claude Code:
claude mcp list
# Codex:
codex mcp list
```)~";

} // namespace

// Picks the answer by comparing the topic with three known words and falls through to the general
// answer for everything else. A missing topic, an empty one and an unknown one such as "themes"
// therefore all give the same general text and not an error, so an agent that guesses a topic
// still learns which ones exist from the closing lines.
QString mcpHelpText(const std::optional<QString> &topic)
{
    // A missing topic becomes an empty string, so one set of comparisons covers both cases.
    // Lowercasing makes "Setup" and "SETUP" find the setup guide. Spaces are not trimmed: " setup"
    // matches nothing below and gets the general answer.
    const QString chosen = topic.value_or(QString()).toLower();
    // The topic words here must stay lowercase, since the value compared has been lowercased; a
    // word with a capital could never match. Each word is also named in the closing lines of the
    // general answer, so a new topic needs a branch here and a line there.
    if (chosen == QLatin1String("tools")) {
        return QString::fromUtf8(toolsText);
    }
    if (chosen == QLatin1String("setup")) {
        return QString::fromUtf8(setupText);
    }
    // The last topic with a text of its own. The comparisons are exact and the words differ, so
    // the order of the three branches doesn't affect the result.
    if (chosen == QLatin1String("permissions")) {
        return QString::fromUtf8(permissionsText);
    }
    // The general answer is a title with one sentence, the full tool list, and a list of topics
    // after a horizontal rule. The constants neither start nor end with a line break, so the blank
    // lines between the parts come from the breaks in these two literals. In Markdown a line of
    // dashes directly under text would turn that text into a heading, which is why the rule needs
    // the empty line before it.
    return QStringLiteral("# Bramblet MCP Server\n\nControl your dev environment from any AI coding agent - start, "
                          "stop, restart projects and view logs.\n\n") +
        QString::fromUtf8(toolsText) +
        QStringLiteral("\n\n---\n\nUse `help` with topic parameter for more details:\n- `topic: \"tools\"` - "
                       "Detailed tool descriptions\n- `topic: \"setup\"` - Installation and setup guide\n- `topic: "
                       "\"permissions\"` - How to allow tools without prompts");
}

} // namespace bramblet::mcp
