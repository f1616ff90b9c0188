/*
 * Builds the sheet that connects coding agents to Bramblet's MCP server, either by running the
 * set-up steps itself or by showing them as commands to copy. A run is a queue of step names: each
 * step works on a pool thread, posts its outcomes back to the GUI thread and only then starts the
 * next, until the queue is empty or a needed step fails. Outcomes, error text and the running flag
 * live in the sheet and are touched on the GUI thread alone; each change is shown by building the
 * whole page again. The free functions at the end supply the real installer options and make sure
 * a presented sheet gives one answer.
 */
#include "agent_panes/MCPInfoSheet.h"

#include "agents/AgentSkills.h"
#include "agents/ClaudeHooks.h"
#include "agents/ClaudeSettingsFile.h"
#include "agents/HarnessRegistry.h"
#include "model/Error.h"
#include "model/Log.h"
#include "model/MCPSettings.h"
#include "model/Paths.h"
#include "state/InterfaceFlagStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "ui/ChromeIconButton.h"
#include "ui/ModalSheet.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsCard.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SheetText.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The label has no parent yet: the layout it is added to gives it one. Colour is passed as a
// function of the theme rather than a fixed value.
ThemedLabel *text(Theme &theme, const QString &value, int size, QFont::Weight weight, ThemedLabel::ColorRole color,
                  bool wraps = true, bool monospaced = false)
{
    auto *label = new ThemedLabel(theme, value, systemFont(size, weight, monospaced), std::move(color));
    label->setWrapping(wraps);
    return label;
}

// Returns the widget and hands its layout out through `layout`, so the caller can fill it. The
// widget owns the layout, and the widget itself has no owner until the caller adds it somewhere.
QWidget *column(int spacing, QVBoxLayout **layout)
{
    auto *widget = new QWidget;
    *layout = new QVBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return widget;
}

// These names are both queue entries and the `step` of an outcome, and `kBinary` and `kHooks` are
// also compared with the ids of the installer's own steps. Changing one here without the installer
// would leave the hooks text unreplaced or the skills step out of the list.
const QString kBinary = QStringLiteral("binary");
const QString kSkills = QStringLiteral("skills");
const QString kHooks = QStringLiteral("hooks");
const QString kAgents = QStringLiteral("agents"); // every installed agent program at once
// Followed by a harness id, as in "agent-x" for the harness "x". The name "agents" does not start
// with this prefix, since its sixth character is "s" and not "-", so prefix tests never mistake
// the all-agents step for a single agent.
const QString kAgentPrefix = QStringLiteral("agent-");

} // namespace

// ---- CopyableText -------------------------------------------------------------------------------

CopyableText::CopyableText(Theme &theme, const QString &value, QWidget *parent)
    : QWidget(parent)
    , m_text(value)
{
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto *label = bramblet::text(
        theme, value, 11, QFont::Normal, [](const Theme &t) { return t.text(); }, true, true);
    // Lets part of a command be picked out by mouse; the button copies the whole text.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setObjectName(QStringLiteral("copyableText"));
    row->addWidget(label, 1, Qt::AlignTop);
    m_button = new ChromeIconButton(theme, QStringLiteral("doc.on.doc"), QStringLiteral("Copy"));
    m_button->setObjectName(QStringLiteral("copy"));
    row->addWidget(m_button, 0, Qt::AlignTop);
    connect(m_button, &ChromeIconButton::clicked, this, &CopyableText::copy);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(settingsCard(theme, inner));
}

// Each press takes a new round number, and a timer restores the icon only if its round is still
// the latest. Press twice quickly and the first timer holds 1 while the counter is 2, so it does
// nothing; the second finds 2 and 2 and puts the copy icon back. The checkmark thus stays for the
// full time after the last press. With `this` as context, a timer that outlives the widget is
// dropped.
void CopyableText::copy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_text);
    setCopied(true);
    const int round = ++m_copyRound;
    QTimer::singleShot(copiedMilliseconds, this, [this, round] {
        if (round == m_copyRound)
            setCopied(false);
    });
}

void CopyableText::setCopied(bool copied)
{
    m_copied = copied;
    m_button->setIcon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
}

// ---- the sheet ----------------------------------------------------------------------------------

MCPInfoSheet::MCPInfoSheet(AppState &state, Theme &theme, Options options, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_theme(theme)
    , m_options(std::move(options))
    , m_showsManualSteps(m_options.startsWithManualSteps)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The port shown follows the settings.
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, [this] {
        // Nothing is lost by skipping this during a run: the rebuild at the next step or at the
        // run's end reads the settings afresh.
        if (!m_installing)
            rebuild();
    });
    // Built before the sheet is presented, so that it already has its width and height when a
    // dialog wraps it.
    rebuild();
}

void MCPInfoSheet::setShowsManualSteps(bool shows)
{
    if (shows == m_showsManualSteps)
        return;
    m_showsManualSteps = shows;
    rebuild();
}

bool MCPInfoSheet::hasFailedSteps() const
{
    // False when nothing has run yet. A retried step replaces its old outcome, so a failure counts
    // only until the same step succeeds.
    return std::any_of(m_outcomes.begin(), m_outcomes.end(), [](const Outcome &o) { return !o.ok; });
}

// Looks the list up anew on each call and returns a copy, which a worker can keep. The list
// function may be unset, and calling an empty std::function would throw, hence the check; then no
// id is found.
std::optional<HarnessDefinition> MCPInfoSheet::harness(const QString &id) const
{
    const QList<HarnessDefinition> all =
        m_options.installer.harnesses ? m_options.installer.harnesses() : QList<HarnessDefinition>();
    for (const HarnessDefinition &h : all) {
        if (h.id == id)
            return h;
    }
    return std::nullopt;
}

QString MCPInfoSheet::hooksDetail() const
{
    // Read at each call, so the text follows a port changed in the settings. The port is filled in
    // before the path because digits cannot bring in a new "%" marker for the second `arg` to
    // replace.
    const quint16 port = settingsStoreOf(m_state).settings().mcp.port;
    return QStringLiteral("Adds them to \"hooks\" in ~/.claude/settings.json. The Notification hook tells Bramblet "
                          "when Claude is waiting for input. The SessionStart hooks send Bramblet the session ID, so "
                          "Bramblet can resume the session, and the folder the session works in. The PostToolUse "
                          "hook sends the folder again after Claude enters or leaves a worktree. All of them only "
                          "send to localhost:%1, the port Bramblet publishes to its agents, with the API token from "
                          "%2.")
        .arg(port)
        .arg(paths::abbreviateTilde(apiTokenPathOf(m_state)));
}

QString MCPInfoSheet::hooksText() const
{
    // The lines read the port the program publishes while its API runs (the agent's environment or
    // the port file); with neither they send nothing.
    return ClaudeHooks::claudeHooksJSON();
}

// The installer's steps, with two changes: the hooks step gets its detail and text from this
// sheet, and the skills step goes in straight after the binary. Steps "binary", "hooks" become
// "binary", skills, "hooks". Both pages take their steps from here, so they describe the same
// changes in the same order.
QList<MCPInstaller::SetupStep> MCPInfoSheet::steps() const
{
    QList<MCPInstaller::SetupStep> steps;
    for (MCPInstaller::SetupStep step : MCPInstaller(m_options.installer).setupSteps()) {
        if (step.id == kHooks) {
            step.detail = hooksDetail();
            step.text = hooksText();
        }
        steps.append(step);
        if (step.id == kBinary && m_options.skills)
            steps.append(m_options.skills->manual);
    }
    return steps;
}

// Folds the steps for single agents into one row, placed just before the hooks. Steps "binary",
// "agent-a", "agent-b", "hooks" give four rows: the binary, one for all agents, the hooks, and the
// server itself, which is no installer step and is added last. The agents row depends on a hooks
// step being in the list.
QList<std::pair<QString, QString>> MCPInfoSheet::summaryRows() const
{
    const MCPInstaller installer(m_options.installer);
    QStringList names;
    for (const HarnessDefinition &h :
         m_options.installer.harnesses ? m_options.installer.harnesses() : QList<HarnessDefinition>()) {
        // Names just the harnesses that can take an MCP server and are found on this computer.
        if (h.mcp && installer.isInstalled(h))
            names.append(h.name);
    }
    const QString agents = names.isEmpty()
        ? QStringLiteral("None of the supported agents is installed on this computer yet.")
        : QStringLiteral("Runs each agent's mcp add command for bramblet: ") + names.join(QStringLiteral(", ")) + u'.';
    QList<std::pair<QString, QString>> rows;
    for (const MCPInstaller::SetupStep &step : steps()) {
        if (step.id.startsWith(kAgentPrefix))
            continue;
        if (step.id == kHooks)
            rows.append({QStringLiteral("Add the server to your agents"), agents});
        rows.append({step.title, step.detail});
    }
    rows.append({QStringLiteral("Turn on Bramblet's server"),
                 QStringLiteral("Listens on localhost:%1. Only this computer can connect to it.")
                     .arg(settingsStoreOf(m_state).settings().mcp.port)});
    return rows;
}

// ---- running the steps --------------------------------------------------------------------------

void MCPInfoSheet::startSetUp()
{
    // Two runs at once would share the outcomes, the status and the running flag, so a second
    // start is ignored.
    if (m_installing)
        return;
    m_error.reset();
    // A whole run is judged by its own results. A failure left from an earlier run would otherwise
    // keep `onEnable` from being called at the end.
    m_outcomes.clear();
    // The order matters: the command comes first and the skills next, since a failure of either
    // ends the run before agents and hooks are touched.
    QStringList queue{kBinary};
    if (m_options.skills)
        queue.append(kSkills);
    queue << kAgents << kHooks;
    runQueue(queue, true);
}

// Runs one step by itself as a partial run. The other outcomes stay as they are, and the new one
// takes the place of the old.
void MCPInfoSheet::retryStep(const QString &step)
{
    if (m_installing)
        return;
    runQueue({step}, false);
}

// Handles one step per call and comes back through the event loop for the rest, so the window
// stays responsive. With {binary, agents, hooks}, the first call takes "binary" and posts back
// {agents, hooks}; the fourth call finds the queue empty and finishes. `wholeRun` travels along
// unchanged, because it decides whether a failure stops the queue and whether the server is turned
// on at the end.
void MCPInfoSheet::runQueue(QStringList queue, bool wholeRun)
{
    m_installing = true;
    if (queue.isEmpty()) {
        finishRun(wholeRun);
        return;
    }
    const QString step = queue.takeFirst();
    // For a single agent the prefix is cut off and the rest looked up: "agent-x" gives the name of
    // harness "x". A harness that has left the list yields a default definition here instead of
    // reading an empty optional; the worker then reports the failure.
    m_status = step == kBinary ? QStringLiteral("Installing the CLI…")
        : step == kSkills      ? QStringLiteral("Installing skills…")
        : step == kHooks       ? QStringLiteral("Adding Claude Code hooks…")
        : step == kAgents      ? QStringLiteral("Adding to agents…")
                               : QStringLiteral("Adding to %1…")
                                .arg(harness(step.mid(kAgentPrefix.size())).value_or(HarnessDefinition{}).name);
    // Shows the new status and takes away the footer buttons before the work begins.
    // `m_installing` and `m_status` must be set by now, as the page is built from them.
    rebuild();

    // The work runs on a worker with copies of what it needs; the answer comes back to this
    // object on the GUI thread, and is dropped if the sheet went away meanwhile.
    const MCPInstaller::Options installerOptions = m_options.installer;
    const QString hooksPath =
        m_options.claudeSettingsPath.isEmpty() ? ClaudeSettingsFile::defaultPath() : m_options.claudeSettingsPath;
    const std::function<void()> installSkills = m_options.skills ? m_options.skills->install : nullptr;
    // Looked up here because harness() reads the sheet's options, which the worker must not touch.
    const std::optional<HarnessDefinition> agent =
        step.startsWith(kAgentPrefix) ? harness(step.mid(kAgentPrefix.size())) : std::nullopt;
    // Becomes null when the sheet is destroyed. The worker only carries it along and does not look
    // at it.
    QPointer<MCPInfoSheet> self(this);
    // The capture copies the locals named in the body. Naming a member in here would capture the
    // raw sheet pointer, which may dangle by the time the worker uses it.
    QThreadPool::globalInstance()->start([=] {
        const MCPInstaller installer(installerOptions);
        QList<Outcome> outcomes;
        // Turns a piece of work into exactly one outcome: the returned text on success, the
        // exception's description on failure. Catching here lets a failed step reach the page as a
        // row, and keeps the exception from leaving the pool thread, which would end the program.
        const auto attempt = [&](const QString &id, const QString &title, const std::function<QString()> &work) {
            try {
                outcomes.append({id, title, true, work()});
            } catch (const std::exception &e) {
                outcomes.append({id, title, false, errorDescription(e)});
            }
        };
        if (step == kBinary) {
            attempt(kBinary, QStringLiteral("Install the bramblet command"), [&] {
                installer.installBinary();
                return QStringLiteral("Installed at ") + paths::abbreviateTilde(installer.binaryPath());
            });
        } else if (step == kSkills) {
            attempt(kSkills, QStringLiteral("Install the bramblet skill"), [&] {
                if (installSkills)
                    installSkills();
                return QStringLiteral("Installed");
            });
        } else if (step == kAgents) {
            const QList<HarnessDefinition> all =
                installerOptions.harnesses ? installerOptions.harnesses() : QList<HarnessDefinition>();
            // One queue entry yields an outcome for each result the installer reports, under that
            // result's own step name. Every agent therefore gets a row and a retry of its own, and
            // a later run can repeat one agent without the others.
            for (const MCPInstaller::StepOutcome &o : installer.registerWithAgents()) {
                // Starts as the bare id, which stays as the name if no harness in the list
                // matches.
                QString name = o.step.mid(kAgentPrefix.size());
                for (const HarnessDefinition &h : all) {
                    if (kAgentPrefix + h.id == o.step)
                        name = h.name;
                }
                outcomes.append({o.step, QStringLiteral("Add the server to ") + name, o.ok, o.message});
            }
        } else if (step.startsWith(kAgentPrefix)) {
            const QString name = agent ? agent->name : step.mid(kAgentPrefix.size());
            attempt(step, QStringLiteral("Add the server to ") + name, [&] {
                // Reached when the harness was gone from the list as the step began. Throwing
                // inside `attempt` makes it a failed row.
                if (!agent)
                    throw Error(QStringLiteral("No agent program named ") + name);
                installer.registerWithAgent(*agent);
                return QStringLiteral("Registered with ") + name;
            });
        } else if (step == kHooks) {
            attempt(kHooks, QStringLiteral("Add hooks to Claude Code"), [&] {
                const ClaudeHooks::InstallOutcome written = ClaudeHooks::installClaudeHooks(hooksPath);
                // The hooks installer reports this failure in its result, so it is turned into an
                // exception for `attempt` to record. The two other kinds both count as success and
                // differ only in the message.
                if (written.kind == ClaudeHooks::InstallOutcome::Kind::failed)
                    throw Error(written.message);
                return written.kind == ClaudeHooks::InstallOutcome::Kind::written
                    ? QStringLiteral("Added to ") + paths::abbreviateTilde(hooksPath)
                    : QStringLiteral("Already current in ") + paths::abbreviateTilde(hooksPath);
            });
        }
        // Posted to the application object, which outlives every sheet; the sheet is looked up
        // again on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, outcomes, queue, wholeRun, step] {
                // Checked on the GUI thread, where widgets are destroyed, so the sheet cannot
                // vanish between this test and its use. Returning here also drops the rest of the
                // queue: what was already installed stays, and later steps do not start.
                if (!self)
                    return;
                // Comes before the test for stopping, so the step that ends a run still gets its
                // row.
                self->record(outcomes);
                // Without the command or the skills nothing after them can work: the run stops.
                const bool stops = wholeRun && (step == kBinary || step == kSkills) &&
                    std::any_of(outcomes.begin(), outcomes.end(), [](const Outcome &o) { return !o.ok; });
                // Ends the run without finishRun(), so the server is not turned on and the steps
                // still queued get no outcome. The error set here makes the footer's Try Again
                // start the whole run over, not just the failed step.
                if (stops) {
                    // There is always a first outcome here: the binary and skills steps each go
                    // through `attempt` once.
                    self->m_error = outcomes.constFirst().message;
                    self->m_installing = false;
                    self->m_status.clear();
                    self->rebuild();
                    emit self->runFinished();
                    return;
                }
                self->runQueue(queue, wholeRun);
            },
            Qt::QueuedConnection);
    });
}

// Keeps one outcome per step. A known step is replaced where it stands, so rows do not jump on a
// retry: with binary, agent-a, hooks, a new result for agent-a stays second. A step seen for the
// first time goes to the end.
void MCPInfoSheet::record(const QList<Outcome> &outcomes)
{
    for (const Outcome &outcome : outcomes) {
        auto found = std::find_if(m_outcomes.begin(), m_outcomes.end(),
                                  [&](const Outcome &o) { return o.step == outcome.step; });
        if (found != m_outcomes.end())
            *found = outcome;
        else
            m_outcomes.append(outcome);
    }
}

// Reached only when the queue has run empty. Failed agents or hooks do not keep the server off,
// but they do keep the sheet open for a retry.
void MCPInfoSheet::finishRun(bool wholeRun)
{
    // Cleared before anything is drawn again; otherwise the page would come back with the progress
    // bar and disabled retry buttons.
    m_installing = false;
    m_status.clear();
    const bool commandAndSkillsOk = std::none_of(m_outcomes.begin(), m_outcomes.end(), [](const Outcome &o) {
        return !o.ok && (o.step == kBinary || o.step == kSkills);
    });
    // Everything can be in place while agents still cannot reach the program: its API did not start
    // (its port is taken, say). That is no finished set-up, and the sheet says so where the person
    // looks instead of only in the settings.
    const std::optional<QString> apiError = interfaceFlagStoreOf(m_state).apiServerError();
    if (commandAndSkillsOk) {
        m_error.reset();
        // The server works once the command is in place; agents that failed can be retried.
        if (wholeRun || !m_enabled)
            turnOnServer(true);
        if (apiError)
            m_error = QStringLiteral("Agents can't reach Bramblet yet: ") + *apiError +
                QStringLiteral(". Choose another port in Settings → Advanced, then try again.");
    }
    // Follows the changes to `m_error`, so the page shows the final message even if the settings
    // change above has already caused a rebuild.
    rebuild();
    emit runFinished();
    // Kept last because the callback may close the sheet, and nothing after it touches a member.
    // It is called only when all recorded steps succeeded and the API reports no error.
    if (commandAndSkillsOk && !apiError && !hasFailedSteps() && m_options.onEnable)
        m_options.onEnable();
}

// `managesAgentSetup` is true after a run by the sheet and false from the manual page, whose text
// promises that Bramblet then leaves the agents' files alone. The settings are stored as a whole,
// so they are read right before the change; an older copy would undo edits made elsewhere.
void MCPInfoSheet::turnOnServer(bool managesAgentSetup)
{
    SettingsStore &store = settingsStoreOf(m_state);
    Configuration::Settings settings = store.settings();
    settings.mcp.enabled = true;
    settings.mcp.bannerDismissed = true;
    settings.mcp.managesAgentSetup = managesAgentSetup;
    // Tells finishRun() that this sheet has already turned the server on, so a later partial run
    // does not write the settings again.
    m_enabled = true;
    store.updateSettings(settings);
}

// ---- pages --------------------------------------------------------------------------------------

void MCPInfoSheet::rebuild()
{
    // Often called from a click on a button inside the old page, such as Back or Try Again.
    // Deleting the page at once would destroy the button while its signal is still being handled,
    // so deletion waits for the event loop. Hiding it keeps the two pages from showing together
    // until then.
    if (m_sheet) {
        m_layout->removeWidget(m_sheet);
        m_sheet->hide();
        m_sheet->deleteLater();
    }
    const bool manual = m_showsManualSteps;
    m_sheet = new ModalSheet(
        m_theme, manual ? QStringLiteral("Connect agents yourself") : QStringLiteral("Connect agents to Bramblet"),
        manual ? QStringLiteral("Each change Set Up makes, as a command or JSON to copy.")
               : QStringLiteral("Turns on Bramblet's MCP server for the agents you run."),
        manual ? 600 : 480,
        [this] {
            if (m_options.onDismiss)
                m_options.onDismiss();
        },
        true);
    m_sheet->setObjectName(manual ? QStringLiteral("manualPage") : QStringLiteral("setUpPage"));
    m_layout->addWidget(m_sheet);
    if (manual) {
        m_sheet->addContent(manualPage());
        fillManualFooter();
    } else {
        m_sheet->addContent(setUpPage());
        fillSetUpFooter();
    }
    // Wrapped texts decide the height: ask the layout for the height at this width.
    const int width = manual ? 600 : 480;
    setFixedWidth(width);
    // Applies style and fonts first, since the measurements below depend on them.
    m_sheet->ensurePolished();
    // Without height-for-width this is -1, and the maximum below falls back on the size hint. With
    // 520 wanted at this width and a hint of 500, the sheet becomes 520 high.
    const int wanted = m_sheet->hasHeightForWidth() ? m_sheet->heightForWidth(width) : -1;
    const int height = std::max(wanted, m_sheet->sizeHint().height());
    setMinimumHeight(height);
    resize(width, height);
}

// Keeps no state of its own: everything that varies comes from the steps, `m_outcomes`, `m_error`
// and `m_installing` at the time of the call. The caller hands the returned page to the sheet.
QWidget *MCPInfoSheet::setUpPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = column(18, &layout);

    auto *can = new SettingsGroup(m_theme, QStringLiteral("What agents can do"), std::nullopt);
    const QList<std::pair<QString, QString>> abilities{
        {QStringLiteral("Start, stop and restart services"), QStringLiteral("\"Restart the backend\"")},
        {QStringLiteral("Read service logs and errors"), QStringLiteral("From one service or every service in a view")},
        {QStringLiteral("See browser panes"), QStringLiteral("Screenshots, console output and the page's text")},
        {QStringLiteral("Add tasks to the board"), QStringLiteral("Tasks show on the kanban board")}};
    // A divider goes before each row but the first, so four rows get three dividers and none at
    // the edges.
    for (qsizetype i = 0; i < abilities.size(); ++i) {
        if (i > 0)
            can->addRow(new SettingsDivider(m_theme));
        can->addRow(new SettingsRow(m_theme, abilities[i].first, abilities[i].second, nullptr));
    }
    layout->addWidget(can);

    auto *changes = new SettingsGroup(
        m_theme, QStringLiteral("What Set Up changes"),
        QStringLiteral("Bramblet repeats steps 1 to 4 at each launch to keep them current. Agents that are already "
                       "running need a restart to see the server.") +
            (m_options.skills ? QStringLiteral(" Type /bramblet in an agent for help.") : QString()));
    const QList<std::pair<QString, QString>> rows = summaryRows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            changes->addRow(new SettingsDivider(m_theme));
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("summaryRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 14, 10);
        line->setSpacing(10);
        auto *number = text(
            m_theme, QString::number(i + 1), 12, QFont::DemiBold, [](const Theme &t) { return t.accent(); }, false);
        // Gives single digits of different widths the same column, so the texts beside them start
        // at one line. The extra pixel leaves room for rounding.
        number->setMinimumWidth(QFontMetrics(number->font()).horizontalAdvance(QStringLiteral("0")) + 1);
        line->addWidget(number, 0, Qt::AlignTop);
        QVBoxLayout *texts = nullptr;
        QWidget *textColumn = column(2, &texts);
        texts->addWidget(text(m_theme, rows[i].first, 13, QFont::Normal, [](const Theme &t) { return t.text(); }));
        texts->addWidget(
            text(m_theme, rows[i].second, 12, QFont::Normal, [](const Theme &t) { return t.textTertiary(); }));
        line->addWidget(textColumn, 1);
        changes->addRow(row);
    }
    layout->addWidget(changes);

    // Left out until a step has reported. During a run it grows step by step, as each step begins
    // with a rebuild.
    if (!m_outcomes.isEmpty()) {
        auto *done = new SettingsGroup(m_theme, QStringLiteral("What Set Up did"), std::nullopt);
        done->setObjectName(QStringLiteral("outcomes"));
        for (qsizetype i = 0; i < m_outcomes.size(); ++i) {
            const Outcome &o = m_outcomes[i];
            if (i > 0)
                done->addRow(new SettingsDivider(m_theme));
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("outcome.") + o.step);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(14, 10, 14, 10);
            line->setSpacing(10);
            // Each lambda has a type of its own, so both are wrapped in a ColorRole to give the
            // conditional a single type. The message colour below does the same.
            auto *mark = new SymbolView(
                m_theme, o.ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"), 13,
                o.ok ? SymbolView::ColorRole([](const Theme &t) { return t.fixed(FixedColor::successGreen); })
                     : SymbolView::ColorRole([](const Theme &t) { return t.fixed(FixedColor::removalRed); }));
            mark->setObjectName(o.ok ? QStringLiteral("succeeded") : QStringLiteral("failed"));
            line->addWidget(mark, 0, Qt::AlignTop);
            QVBoxLayout *texts = nullptr;
            QWidget *textColumn = column(2, &texts);
            texts->addWidget(text(m_theme, o.title, 13, QFont::Normal, [](const Theme &t) { return t.text(); }));
            auto *message =
                text(m_theme, o.message, 12, QFont::Normal,
                     o.ok ? ThemedLabel::ColorRole([](const Theme &t) { return t.textTertiary(); })
                          : ThemedLabel::ColorRole([](const Theme &t) { return t.fixed(FixedColor::removalRed); }));
            message->setObjectName(QStringLiteral("message"));
            texts->addWidget(message);
            line->addWidget(textColumn, 1);
            if (!o.ok) {
                auto *retry = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Try Again"));
                retry->setObjectName(QStringLiteral("retry"));
                // Disabled while a run goes on; the rebuild at its end makes an enabled button.
                retry->setEnabled(!m_installing);
                // Copied because `o` refers into `m_outcomes`, which may have been changed by the
                // time of the click.
                const QString step = o.step;
                connect(retry, &QPushButton::clicked, this, [this, step] { retryStep(step); });
                line->addWidget(retry, 0, Qt::AlignTop);
            }
            done->addRow(row);
        }
        layout->addWidget(done);
    }

    if (m_error) {
        auto *message = new SheetMessage(m_theme, *m_error, true);
        message->setObjectName(QStringLiteral("installError"));
        layout->addWidget(message);
    }
    return page;
}

// During a run the footer holds only the progress bar and the status, so it offers no way to start
// a second run or turn to the manual page.
void MCPInfoSheet::fillSetUpFooter()
{
    if (m_installing) {
        auto *progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("progress"));
        // An empty range makes the bar show activity without a percentage, since a step reports
        // nothing until it is done.
        progress->setRange(0, 0);
        progress->setFixedSize(16, 16);
        progress->setTextVisible(false);
        m_sheet->addFooterLeading(progress);
        auto *status = text(
            m_theme, m_status, 12, QFont::Normal, [](const Theme &t) { return t.textSecondary(); }, false);
        status->setObjectName(QStringLiteral("installStatus"));
        m_sheet->addFooterLeading(status);
        return;
    }
    auto *notNow = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Not Now"));
    notNow->setObjectName(QStringLiteral("notNow"));
    notNow->setShortcut(QKeySequence(Qt::Key_Escape));
    // The sheet does not close itself: whoever presents it decides in the callback what dismissal
    // means.
    connect(notNow, &QPushButton::clicked, this, [this] {
        if (m_options.onDismiss)
            m_options.onDismiss();
    });
    auto *manual = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Do It Myself"));
    manual->setObjectName(QStringLiteral("doItMyself"));
    connect(manual, &QPushButton::clicked, this, [this] { setShowsManualSteps(true); });
    const bool retry = m_error.has_value() || hasFailedSteps();
    auto *setUp =
        SettingsButtonStyle::makeButton(m_theme, retry ? QStringLiteral("Try Again") : QStringLiteral("Set Up"), true);
    setUp->setObjectName(QStringLiteral("setUp"));
    setUp->setDefault(true);
    setUp->setShortcut(QKeySequence(Qt::Key_Return));
    connect(setUp, &QPushButton::clicked, this, [this] {
        // An error means the command or skills failed, or the API is unreachable, and then
        // everything runs again. With no error and, say, only agent-a failed, the queue is just
        // {agent-a}. With neither, this is the first run or a repeat of a finished one.
        if (m_error || !hasFailedSteps()) {
            startSetUp();
            return;
        }
        // Only what failed runs again.
        QStringList failed;
        for (const Outcome &o : std::as_const(m_outcomes)) {
            if (!o.ok)
                failed.append(o.step);
        }
        runQueue(failed, false);
    });
    m_sheet->addFooter(notNow);
    m_sheet->addFooter(manual);
    m_sheet->addFooter(setUp);
}

// Shows the steps one by one, agents included, where the set-up page sums the agents up in one
// row. Each block has a title, an explanation and the text to copy.
QWidget *MCPInfoSheet::manualPage()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = column(12, &layout);
    layout->addWidget(
        text(m_theme,
             QStringLiteral("Run the commands in a terminal and add the hooks to ~/.claude/settings.json. "
                            "Turn On Server then starts the server and turns off Manage agent setup in "
                            "Settings → Advanced, so Bramblet doesn't change these files."),
             12, QFont::Normal, [](const Theme &t) { return t.textSecondary(); }));
    QVBoxLayout *blocksLayout = nullptr;
    QWidget *blocks = column(18, &blocksLayout);
    // Leaves space at the right, so the blocks do not touch the scroll bar.
    blocksLayout->setContentsMargins(0, 0, 12, 0);
    for (const MCPInstaller::SetupStep &step : steps()) {
        QVBoxLayout *blockLayout = nullptr;
        QWidget *block = column(6, &blockLayout);
        block->setObjectName(QStringLiteral("step.") + step.id);
        blockLayout->addWidget(
            text(m_theme, step.title, 13, QFont::DemiBold, [](const Theme &t) { return t.textStrong(); }));
        blockLayout->addWidget(
            text(m_theme, step.detail, 12, QFont::Normal, [](const Theme &t) { return t.textSecondary(); }));
        blockLayout->addWidget(new CopyableText(m_theme, step.text));
        blocksLayout->addWidget(block);
    }
    // Takes up spare height below the last block, which would otherwise spread between the blocks.
    blocksLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    // Makes the blocks follow the width of the viewport, so long commands wrap. That is needed
    // because horizontal scrolling is off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Always shown, so the width left for the texts, and with it their wrapping, does not depend
    // on how many steps there are.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    blocks->setAutoFillBackground(false);
    scroll->setWidget(blocks);
    // Keeps the height of the sheet independent of the number of steps; the rest is reached by
    // scrolling.
    scroll->setFixedHeight(420);
    layout->addWidget(scroll);
    return page;
}

// Opened straight on this page, the sheet has no set-up page to go back to and gets only Done,
// which dismisses without turning the server on. Otherwise it offers Back and Turn On Server.
void MCPInfoSheet::fillManualFooter()
{
    if (m_options.startsWithManualSteps) {
        auto *done = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Done"), true);
        done->setObjectName(QStringLiteral("done"));
        done->setDefault(true);
        connect(done, &QPushButton::clicked, this, [this] {
            if (m_options.onDismiss)
                m_options.onDismiss();
        });
        m_sheet->addFooter(done);
        return;
    }
    auto *back = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Back"));
    back->setObjectName(QStringLiteral("back"));
    back->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(back, &QPushButton::clicked, this, [this] { setShowsManualSteps(false); });
    auto *turnOn = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Turn On Server"), true);
    turnOn->setObjectName(QStringLiteral("turnOnServer"));
    turnOn->setDefault(true);
    // Takes the user's word that the steps were done: no outcome is checked before `onEnable`. The
    // settings change may rebuild the page during this click, which works because the old page is
    // deleted later.
    connect(turnOn, &QPushButton::clicked, this, [this] {
        turnOnServer(false);
        if (m_options.onEnable)
            m_options.onEnable();
    });
    m_sheet->addFooter(back);
    m_sheet->addFooter(turnOn);
}

QDialog *MCPInfoSheet::presentAsSheet(QWidget *parent)
{
    return ModalSheet::presentInSheetDialog(this, m_theme, parent);
}

} // namespace bramblet

namespace bramblet {

// Fills the options with what the running program uses: the home folder, the command shipped
// beside the application, the shared harness registry and the shipped skills. The sheet belongs to
// `parent`, or to the caller when that is null.
MCPInfoSheet *makeMCPInfoSheet(AppState &state, Theme &theme, bool startsWithManualSteps,
                               std::function<void()> onEnable, std::function<void()> onDismiss, QWidget *parent)
{
    MCPInfoSheet::Options options;
    options.installer.home = QDir::homePath();
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/bramblet-mcp");
    // Set only if the file is there and can be run; otherwise the option keeps its default.
    if (QFileInfo(shipped).isExecutable())
        options.installer.bundledBinary = shipped;
    // Passed as a function, so each use sees the current definitions. It is called on the GUI
    // thread for the page and on the pool thread during the agents step, so it has to work from
    // both.
    options.installer.harnesses = [] { return HarnessRegistry::shared().sortedDefinitions(); };
    const AgentSkills skills = AgentSkills::shipped(options.installer.home);
    // Without a manual step for the skills the option stays unset, which removes their row, their
    // block on the manual page and their place in the queue.
    if (std::optional<MCPInstaller::SetupStep> manual = skillsSetupStep(skills)) {
        // Runs on the pool thread, so it holds its own copy of `skills` and uses no widget. The
        // lines that the installation returns go to the log, not to the sheet.
        options.skills = MCPInfoSheet::SkillsStep{*manual, [skills] {
                                                      for (const QString &line : skills.install())
                                                          log(u"MCPInstaller", line);
                                                  }};
    }
    options.startsWithManualSteps = startsWithManualSteps;
    options.onEnable = std::move(onEnable);
    options.onDismiss = std::move(onDismiss);
    return new MCPInfoSheet(state, theme, std::move(options), parent);
}

// The returned function keeps references to `state` and `theme`, so both must outlive it.
// `fallbackParent` is asked at the time of showing, and only when there is no anchor.
std::function<void(QWidget *, std::function<void()>, std::function<void()>)> makeMCPSetupPresenter(
    AppState &state, Theme &theme, std::function<QWidget *()> fallbackParent)
{
    return [&state, &theme, fallbackParent = std::move(fallbackParent)](QWidget *anchor, std::function<void()> onEnable,
                                                                        std::function<void()> onDismiss) {
        // One answer per sheet: the first of set-up, "Not Now" or the sheet closing.
        auto answered = std::make_shared<bool>(false);
        // Shared because the sheet's callbacks are made before the dialog exists: they hold this
        // box, and it is filled once the sheet is presented. The QPointer inside turns null if the
        // dialog is destroyed first.
        auto dialog = std::make_shared<QPointer<QDialog>>();
        // The flag is set before the body runs and the dialog closes, since closing emits
        // `finished`, which answers again. On Not Now, `onDismiss` runs, the dialog closes, and
        // the second answer, which carries `onEnable`, returns at the first test. With the flag
        // set last, declining would also call `onEnable`.
        auto answer = [answered, dialog](const std::function<void()> &body) {
            if (*answered)
                return;
            *answered = true;
            if (body)
                body();
            if (*dialog)
                (*dialog)->close();
        };
        MCPInfoSheet *sheet = makeMCPInfoSheet(
            state, theme, false, [answer, onEnable] { answer(onEnable); }, [answer, onDismiss] { answer(onDismiss); });
        QWidget *parent = anchor != nullptr ? anchor : (fallbackParent ? fallbackParent() : nullptr);
        *dialog = sheet->presentAsSheet(parent);
        // Closed without an answer: the agent the user picked still starts. A sheet that goes with
        // its window at quit starts nothing.
        QObject::connect(dialog->data(), &QDialog::finished, [answer, onEnable] { answer(onEnable); });
    };
}

} // namespace bramblet
