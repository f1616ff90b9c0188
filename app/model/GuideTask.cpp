/*
 * Holds the content of the getting-started guide and answers questions about each step from it. A
 * GuideTask is little more than a number, and that number is the row of the step in one static
 * table, so the text, shortcuts, buttons and prompt of a step are found by position. The stored
 * names come from the same table, which also feeds the name list used for JSON. Grouping is
 * separate: tasksInSection builds its lists from enumerator ranges and one written-out list, so a
 * new step has to be fitted into both the table and the grouping.
 */
#include "model/GuideTask.h"

#include "model/Json.h"

#include <vector>

namespace bramblet {

namespace {

using S = GuideTask::Section;
using A = GuideTask::Action;
using K = ShortcutAction;

// One row of the guide. The text fields point at string literals, which live as long as the
// program, so a row owns no text and copying one never copies the words. The accessors below turn
// the literals into QString when asked. The fields are filled by position in the table, so a
// change of their order here has to be made in each row too.
struct TaskData {
    // Treat this as a file format: it is what gets written to the settings, and GuideSettings
    // drops names it doesn't know. Renaming a row would therefore forget that the step was
    // completed or skipped. Title and body can be reworded freely, since neither is stored.
    const char *name; // the stored text
    // This answers section() for a single step, while tasksInSection works from enumerator ranges
    // and its own list and doesn't read this field. Both must agree, or a step would be listed
    // under one heading and report another. Moving a step to another section means changing both
    // places.
    S section;
    const char *title;
    // Order matters where the body refers to it: the splitPane text says that the first shortcut
    // splits to the right and the second below, which matches splitPaneRight followed by
    // splitPaneDown. Empty means that the step has no shortcut. One action may serve several
    // steps, as toggleSidebar does for openProjectMenu and hideSidebar, so a shortcut doesn't
    // identify a step.
    QList<K> shortcuts;
    // Empty for a step that is done by hand. A step can have more than one: voiceInput offers both
    // enabling and skipping dictation.
    QList<A> actions;
    // Markdown, with ** around the words to stress, and UTF-8, because some texts hold characters
    // such as an arrow or an ellipsis. Adjacent literals are joined without a separator, so each
    // piece that breaks between words needs its own space at the end.
    const char *body;
    // Text meant for an agent. It is separate from the body, which speaks to the user: in askAgent
    // the body says to click Send to Agent, while the prompt asks for the bullet list. A step can
    // belong to the agents section and still have none, as agentQuickActions does.
    const char *prompt; // nullptr: none
};

// The guide speaks of this computer's keys and words: Ctrl for Command, Alt for Option.
const QList<TaskData> &table()
{
    // Row order must equal the order of the GuideTask::Value enumerators, counted from 0, because
    // data() uses the value as the index. Row 0 is openProjectMenu and row 39 is openSettings. A
    // row inserted in one place but not the other shifts each later step onto its neighbour's text
    // without a compile error. The list is built on the first call and never changes afterwards,
    // so references to its rows stay valid.
    static const QList<TaskData> data{
        {"openProjectMenu",
         S::firstSteps,
         "Open the project menu",
         {K::toggleSidebar},
         {},
         "Click the **project menu button** at the top left of the window.",
         nullptr},
        {"addProject",
         S::firstSteps,
         "Add a project",
         {},
         {A::addSampleProject},
         "Click **+** next to **Projects** and pick a folder. To try Bramblet without a project of your own, "
         "click **Use a Sample Project**: Bramblet writes a small to-do list web app to the folder "
         "**bramblet-sample** in your home folder and adds that folder as a project with a service. The service "
         "runs the app with **npm** when npm is installed, and with **Python** otherwise.",
         nullptr},
        {"addService",
         S::firstSteps,
         "Add a service",
         {},
         {},
         "A service is a command Bramblet keeps running, like a dev server. Bramblet adds one when it finds a "
         "**run command** in the project. To add one yourself, right-click the project and choose **Add Service**.",
         nullptr},
        {"startService",
         S::firstSteps,
         "Start the service",
         {},
         {},
         "Click the **start button** in the service's pane header.",
         nullptr},
        {"addLink",
         S::firstSteps,
         "Add a link to a service",
         {},
         {},
         "When the service prints a localhost address, click **Add** in the banner above the log. If your project "
         "has no web page, skip this step.",
         nullptr},
        {"openBrowser",
         S::firstSteps,
         "Open a browser pane",
         {},
         {},
         "**Click the link** in the service's pane header. Without a link, pick **Browser** in an empty pane.",
         nullptr},
        {"stackPanes",
         S::firstSteps,
         "Move the service's pane under the browser",
         {},
         {},
         "**Drag the service's pane by its header** onto the **bottom edge** of the browser pane. The browser pane "
         "is then above the service's pane in one column. If your project has no web page, skip this step.",
         nullptr},
        {"collapsePane",
         S::firstSteps,
         "Collapse the service's pane",
         {},
         {},
         "**Click the header** of the service's pane. The pane becomes one row and the browser pane fills the rest "
         "of the column. Click the header again to see the log. If your project has no web page, skip this step.",
         nullptr},
        {"hideSidebar",
         S::firstSteps,
         "Hide the project menu",
         {K::toggleSidebar},
         {},
         "Hides the project menu, which leaves more width for the agent's pane. The same shortcut shows the project "
         "menu again.",
         nullptr},
        {"connectAgents",
         S::firstSteps,
         "Connect your agents to Bramblet",
         {},
         {A::setUpAgents},
         "Click **Set Up**. Bramblet adds its **MCP server** to Claude Code, Codex, Copilot and pi, so agents can "
         "start your services, read their logs and use your browser panes.",
         nullptr},
        {"openAgent",
         S::firstSteps,
         "Open an agent",
         {K::commandPalette},
         {},
         "Press the shortcut, type the agent's name, like **Claude Code**, and press Return. Bramblet runs your own "
         "agent CLI, with your settings and subscription.",
         nullptr},
        {"voiceInput",
         S::firstSteps,
         "Set up voice input",
         {K::toggleVoiceRecording},
         {A::enableDictation, A::skipDictation},
         "Optional. Click **Set Up Voice Input**, keep **On this computer** chosen, choose a speech model and click "
         "**Download and Turn On**: Bramblet downloads the model, 59 MB to 574 MB, and your recordings stay on your "
         "computer. Then press the shortcut to start recording and again to stop: Bramblet inserts the "
         "transcription at the cursor, in an agent, a terminal or a text field in a browser.",
         nullptr},
        {"askAgent",
         S::firstSteps,
         "Ask the agent what it can do",
         {},
         {},
         "Click **Send to Agent**. The agent writes the list to a Markdown file and opens the file as a new tab in "
         "this **sidebar**. Click the **Getting Started** tab to return to this guide.",
         "Summarize in a bullet list what you can do with the Bramblet MCP. Write the list to a Markdown file and "
         "open the file in the Bramblet sidebar with open_in_sidebar."},
        {"splitPane",
         S::firstSteps,
         "Split the agent's pane",
         {K::splitPaneRight, K::splitPaneDown},
         {},
         "Hover the agent's pane and press a shortcut. The first splits the pane **vertically**, with an **empty "
         "pane** on the right. The second splits the pane **horizontally**, with an empty pane below.",
         nullptr},
        {"openTerminal",
         S::firstSteps,
         "Open a terminal in the new pane",
         {},
         {},
         "In the empty pane, choose **Terminal**, then the project's folder.",
         nullptr},
        {"showTabRows",
         S::firstSteps,
         "Show the tab rows",
         {K::toggleZenMode},
         {},
         "Exits Zen Mode: press the shortcut, or click the **Zen Mode button** at the right end of the title bar. "
         "Bramblet shows the **workspace row**, the **row of views** and the **status bar**. Workspaces and views "
         "are tabs in the two rows.",
         nullptr},
        {"addToFocus",
         S::basics,
         "Add a view to Focus",
         {},
         {},
         "**Drag a view's tab onto Focus** in the workspace row, or right-click the tab and choose **Add to "
         "Focus**. Focus shows views from every workspace in one row.",
         nullptr},
        {"switchWorkspace",
         S::basics,
         "Switch workspaces",
         {},
         {},
         "Click a tab in the **workspace row**. Alt+1 opens Focus, Alt+2 and up open your workspaces in order.",
         nullptr},
        {"browserInspector",
         S::basics,
         "Open the browser inspector",
         {K::toggleDevTools},
         {},
         "Opens the **inspector** beside the page in a browser pane.",
         nullptr},
        {"closeBrowserInspector",
         S::basics,
         "Close the browser inspector",
         {K::toggleDevTools},
         {},
         "**Press the shortcut again**, or click the **inspector button** in the browser pane's header. The browser "
         "pane then shows the page at the pane's full width.",
         nullptr},
        {"browserFullscreen",
         S::basics,
         "Turn on browser full screen",
         {K::toggleBrowserFullscreen},
         {},
         "Shows the view's browser pane over the whole view.",
         nullptr},
        {"exitBrowserFullscreen",
         S::basics,
         "Turn off browser full screen",
         {K::toggleBrowserFullscreen},
         {},
         "**Press the shortcut again**, or click the **inward arrows** in the browser pane's header, to go back to "
         "the view's other panes.",
         nullptr},
        {"addQuickCommand",
         S::basics,
         "Add a quick command",
         {},
         {A::addSampleQuickCommand},
         "A quick command belongs to a **service**: a build, a test run or a migration you run on demand. Choose "
         "**Add Quick Command** in the menu of the service's pane header. Bramblet shows the command as a button "
         "under the service's log. Agents can add quick commands through the MCP server.",
         nullptr},
        {"commandPalette",
         S::basics,
         "Run the quick command from the command palette",
         {K::commandPalette},
         {},
         "Press the shortcut, type the name of the **quick command** you added and press Return.",
         nullptr},
        {"sessionRestore",
         S::basics,
         "Restart Bramblet",
         {},
         {},
         "Restart at any time to free up memory: choose **Bramblet → Restart Bramblet**, or quit and open it again. "
         "Views, services, agents and browser tabs are **restored** where they were.",
         nullptr},
        {"agentScreenshot",
         S::firstSteps,
         "Ask the agent for a screenshot of your app",
         {},
         {},
         "Click **Send to Agent**. The agent takes one screenshot of the page in the **browser pane** and opens the "
         "screenshot in this **sidebar**. If your project has no web page, skip this step.",
         "Take one screenshot of the top of my app's first page in the Bramblet browser, without scrolling. Then "
         "open the screenshot in the Bramblet sidebar with open_in_sidebar."},
        {"agentBrowse",
         S::agents,
         "Let the agent use the browser",
         {},
         {},
         "Agents can **navigate, click and type** in browser panes, and read the console and network requests. "
         "Pages on localhost and on your services' links need no approval. On any other page, an **approval card** "
         "at the top of the window names the agent before the agent clicks or types.",
         "Click through my app in the Bramblet browser and tell me what breaks."},
        {"agentRecord",
         S::agents,
         "Have the agent record a demo video of your app",
         {},
         {A::allowScreenRecording},
         "Agents can **record a video** of a browser pane while they use the page. The agent clicks and types in "
         "your app, and the video shows the agent's cursor move to each control and click. Bramblet saves the "
         "video to **~/Videos/Bramblet Recordings**.",
         "Record a demo video of my app in the Bramblet browser with browser_record: a presentation of what the app "
         "does, made by using the app with the mouse cursor. Before you start the recording, open the app's first "
         "page, read the page with browser_read_page and plan 5 to 8 actions that show the app's main features. "
         "Then start the recording and do every action with browser_click and browser_type, so the video shows the "
         "cursor move to each control and click. Use the controls the page has: buttons, fields, checkboxes, menus "
         "and links. Don't type an address, don't change the page with JavaScript, and don't delete data or send "
         "anything outside the app. Wait about 2 seconds after each action so a viewer sees the result. Then stop "
         "the recording and open the video in the Bramblet sidebar with open_in_sidebar."},
        {"agentQuickActions",
         S::agents,
         "Change the agent's model or effort",
         {},
         {},
         "Click the **bolt** in an agent's pane header. The menu sends a command to the agent: switch the **model** "
         "or **effort**, rename the session, check usage or clear the session. **Add Quick Action…** saves prompts "
         "of your own.",
         nullptr},
        {"agentFileChanges",
         S::agents,
         "See what the agent changed in a file",
         {},
         {},
         "When an open file changes on disk, a notice above it counts the lines added and removed. **Show Changes** "
         "lists them, removed lines in red and added ones in green.",
         "Write what you would fix in my app to a Markdown file with links to the pages, and show me the file in "
         "the Bramblet sidebar. Then add how you would fix each item to the same file."},
        {"agentGallery",
         S::agents,
         "Have the agent show media in the sidebar",
         {},
         {},
         "Several images, videos or audio files open as one tab of **thumbnails**. Click an image or video to see "
         "it over the whole window, and move through the rest with the **arrow keys** or a two-finger swipe. Click "
         "an audio file to play it in the grid.",
         "Show me up to 12 of this project's images in the Bramblet sidebar. Stop looking once you have 12, and "
         "pass only the paths: don't open the images yourself."},
        {"agentAddTasks",
         S::agents,
         "Have the agent add tasks",
         {K::toggleDashboard},
         {},
         "Agents can **add, move and archive** tasks on the To-Do board. Press the shortcut to see the board.",
         "Add what is most worth fixing in my app to the Bramblet board."},
        {"agentDevice",
         S::agents,
         "Let the agent use your phone app",
         {},
         {},
         "For iPhone and Android apps (see **Run an iPhone or Android app** below). Agents can **tap, swipe and "
         "type** in the app, switch the device to dark mode or a larger text size, and read its log and crash "
         "reports.",
         "Tap through my app on the simulator and tell me what you see."},
        {"openDashboard",
         S::more,
         "Open the dashboard",
         {K::toggleDashboard},
         {},
         "Shows the **To-Do** board, your **Voice** history, usage **Statistics** and **Jobs** over the whole "
         "window. In Jobs, an agent runs a prompt in a folder on a schedule and you read its result. **Drag a tab** "
         "along the tab row to put the ones you use most first; while the dashboard is open, Ctrl+1 to Ctrl+4 open "
         "the tabs in that order. Press the shortcut again to close it.",
         nullptr},
        {"openFile",
         S::more,
         "Open a file",
         {K::commandPalette},
         {},
         "Press the shortcut and **type a file name**, like README.md. Text and Markdown files open in this "
         "sidebar, with Markdown shown rendered.",
         nullptr},
        {"runPhoneApp",
         S::more,
         "Run an iPhone or Android app",
         {},
         {},
         "Add the folder of an **Xcode, Android, Flutter, Expo or React Native** app as a project. The service's run "
         "command names a **simulator or emulator**; when the service starts, Bramblet boots that device and shows "
         "the device's screen in a pane above the log. Xcode and Gradle apps run with **bramblet-run**, which "
         "builds, installs and launches the app. Nothing is added to the repository.",
         nullptr},
        {"addJob",
         S::more,
         "Add a job",
         {K::toggleDashboard},
         {A::newPackageCheckJob},
         "A job has an agent run a prompt in one of your folders on a schedule. What the agent finds is a "
         "**checklist** on the job's page: press the shortcut to open the dashboard and pick the **Jobs** tab. "
         "**New Package Check** fills in a starter: every Monday at 09:00, the agent lists the folder's packages "
         "that have a security advisory or a new major version, and changes no files. Save the job, click **Run "
         "Now** to test it, then turn its schedule on.",
         nullptr},
        {"quickAddTask",
         S::more,
         "Add a task",
         {K::quickAddTask},
         {},
         "Adds a task to the **board** from anywhere in the app.",
         nullptr},
        {"toggleRightSidebar",
         S::more,
         "Hide and show this sidebar",
         {K::toggleFileDrawer},
         {},
         "Press the shortcut to hide the sidebar on the right, with this guide and your open files, and press it "
         "again to show the sidebar. The **sidebar button** at the right end of the row of views does the same.",
         nullptr},
        {"openSettings",
         S::more,
         "Look through Settings",
         {},
         {},
         "**Settings** (Ctrl+,) has more than this guide shows: themes and colors under **Appearance**, every "
         "shortcut under **Shortcuts**, the agents Bramblet offers under **Agents** and **Harnesses**, plus "
         "Notifications, Log Patterns, Voice and Sync.",
         nullptr},
    };
    return data;
}

// The single way from a task to its row, used by the accessors below and by enumNames. The
// reference points into the static table, so it may be kept.
const TaskData &data(GuideTask task)
{
    // There is no search and no fallback: the value is the row number, and at() requires it to be
    // inside the table. A task made from an arbitrary integer would break that precondition, so
    // casts to Value must stay between 0 and openSettings.
    return table().at(static_cast<int>(GuideTask::Value(task)));
}

} // namespace

const QString &GuideTask::id() const
{
    // Built once because id() returns a reference, and a QString made inside the call would be
    // gone when it returns. The list follows the table's row order, so m_value indexes both alike:
    // value 1 gives "addProject". fromLatin1 is enough here since the names are plain ASCII.
    static const QList<QString> ids = [] {
        QList<QString> all;
        for (const TaskData &d : table()) {
            all.append(QString::fromLatin1(d.name));
        }
        return all;
    }();
    return ids.at(m_value);
}

GuideTask::Section GuideTask::section() const
{
    // Taken from the row, not worked out from the value. agentScreenshot shows the difference: its
    // row stands after the basics rows and before the agents rows, yet it reports firstSteps.
    return data(*this).section;
}

QString GuideTask::title() const
{
    // Decoded anew on each call, so callers get a string of their own.
    return QString::fromUtf8(data(*this).title);
}

QString GuideTask::body() const
{
    // fromUtf8 is needed, unlike for the names: read as Latin-1, the arrow in the restart step
    // would turn into three wrong characters.
    return QString::fromUtf8(data(*this).body);
}

QList<ShortcutAction> GuideTask::shortcutActions() const
{
    // Returns a copy, but QList shares its data until one side is modified, so this costs little
    // and a caller can't alter the table. The order is that of the row, which the step's text may
    // depend on.
    return data(*this).shortcuts;
}

QList<GuideTask::Action> GuideTask::stepActions() const
{
    // The same shared copy as for the shortcuts; an empty list means that the step has no action
    // to offer.
    return data(*this).actions;
}

std::optional<QString> GuideTask::agentPrompt() const
{
    // The null pointer is turned into an empty optional instead of an empty string, so a caller
    // can tell that a step has no prompt without comparing text. openTerminal gives none, while
    // agentBrowse gives its sentence.
    const char *prompt = data(*this).prompt;
    return prompt != nullptr ? std::optional<QString>(QString::fromUtf8(prompt)) : std::nullopt;
}

const QList<GuideTask::Section> &GuideTask::allSections()
{
    // A written-out list, so a new section is missing from it until it is added here. It holds
    // each section once, and callers that walk it get the sections in this order.
    static const QList<Section> sections{Section::firstSteps, Section::basics, Section::agents, Section::more};
    return sections;
}

QList<GuideTask> GuideTask::tasksInSection(Section section)
{
    // This section can't be a range, because agentScreenshot has a later value than the other
    // steps here. The 17 steps are therefore listed by hand, in the order they are to be done: a
    // new first step that has only a table row would not appear in the result. The other sections
    // are contiguous runs of enumerators and are handled below.
    if (section == Section::firstSteps) {
        // Not declaration order: the screenshot task sits between asking the agent and splitting.
        return {openProjectMenu, addProject,      addService,  startService,  addLink,    openBrowser,
                stackPanes,      collapsePane,    hideSidebar, connectAgents, openAgent,  voiceInput,
                askAgent,        agentScreenshot, splitPane,   openTerminal,  showTabRows};
    }
    int first = 0;
    int last = 0;
    // Each case names the first and last step of its run, both included. basics runs from row 16
    // to row 24, which makes 9 steps, and agents from row 26 to row 32, which makes 7. Row 25,
    // agentScreenshot, lies between them and belongs to neither. A step added at either end of a
    // run needs the matching bound changed; one added in the middle is picked up by itself.
    switch (section) {
    case Section::basics:
        first = addToFocus;
        last = sessionRestore;
        break;
    case Section::agents:
        first = agentBrowse;
        last = agentDevice;
        break;
    // Serves the section called more, since firstSteps has already returned. A newly added section
    // would also land here and get these same steps until it has a case of its own.
    default:
        first = openDashboard;
        last = openSettings;
        break;
    }
    QList<GuideTask> tasks;
    // Counts in int because an enumerator can't be incremented. The cast back is valid as long as
    // the enumerators between the bounds have no gaps, which the row indexing requires anyway. The
    // result is in table order, so reordering rows and enumerators within a run also reorders the
    // section.
    for (int i = first; i <= last; ++i) {
        tasks.append(GuideTask(static_cast<Value>(i)));
    }
    return tasks;
}

std::optional<QString> GuideTask::subtitle(Section section)
{
    // Only the two optional middle sections carry a line of explanation. The agents text refers to
    // the section First steps by name and to a step in it, connectAgents, so it has to change if
    // that step moves or the heading is renamed.
    switch (section) {
    case Section::basics:
        return QStringLiteral("Optional. Do these in any order, whenever you want.");
    case Section::agents:
        return QStringLiteral("Optional. They work once your agents are connected to Bramblet, a step in First "
                              "steps.");
    // firstSteps and more have no subtitle; none is returned rather than an empty string.
    default:
        return std::nullopt;
    }
}

GuideTask GuideTask::fromJson(const QJsonValue &value)
{
    // The counterpart of toJson: it expects the stored name of a step, matched through the name
    // list that enumNames builds from the table.
    return json::toEnum<GuideTask>(value);
}

QJsonValue GuideTask::toJson() const
{
    // Writes the step's name, not its number. Steps can then be added or reordered without
    // changing what saved settings mean; with numbers, one new row in the middle would shift the
    // meaning of each later one.
    return enumText(*this);
}

EnumNames<GuideTask::Value> enumNames(GuideTask::Value)
{
    // Spelled once, in the task table.
    static const std::vector<EnumName<GuideTask::Value>> names = [] {
        // Filled on the first call and static from then on, so a result that refers to the vector
        // stays valid after the function returns. Unlike the fixed arrays of the other enums, it
        // can't be constexpr, because the table it copies from is only built at run time.
        std::vector<EnumName<GuideTask::Value>> all;
        // openSettings has to stay the last enumerator: the loop runs from 0 up to and including
        // it, 40 names in all. A step declared after it would have a table row but no entry here,
        // so its name could be neither written nor read back.
        for (int i = 0; i <= GuideTask::openSettings; ++i) {
            const auto task = static_cast<GuideTask::Value>(i);
            // Stores the row's own pointer, not a copy. That holds because the names are literals,
            // and it means that id() and the stored text come from the same spelling.
            all.push_back({task, data(task).name});
        }
        return all;
    }();
    return names;
}

} // namespace bramblet
