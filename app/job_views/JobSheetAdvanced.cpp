// The job sheet's "Advanced" section: permissions, MCP servers, actions, limits and cost, missed
// slots, the result schema, link hosts, memory and extra arguments.

#include "agents/HarnessRegistry.h"
#include "job_runner/JobCommandBuilder.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobCommandsField.h"
#include "job_views/JobFieldDeclarationsField.h"
#include "job_views/JobFolderRulesField.h"
#include "job_views/JobFormParts.h"
#include "job_views/JobMCPServerChoice.h"
#include "job_views/JobMCPServerField.h"
#include "job_views/JobMemoryFields.h"
#include "job_views/JobPermissionFields.h"
#include "job_views/JobSheet.h"
#include "jobs/JobRunDetails.h"
#include "model/Error.h"
#include "model/HarnessDefinition.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/KitPainting.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsStepper.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The label of one of the section's disclosures: a chevron that points right while closed and
// down while open, level with the first line, and the labels beside it; a click anywhere on it or
// Space toggles.
class JobAdvancedHeader : public QWidget {
public:
    // The left strip that paintEvent draws the chevron in, between x 2.5 and 9.5. Both headers
    // built below pass it as their layout's left margin, so a label added to that layout starts
    // beside the chevron and not on top of it.
    static constexpr int chevronSpace = 16;

    // The header keeps no open flag of its own. It asks isOpen at each paint and leaves the change
    // to toggle, so the sheet's state stays the one source and a state set elsewhere, such as by
    // jobsheet::loadDraft, shows up at the next repaint.
    JobAdvancedHeader(Theme &theme, std::function<bool()> isOpen, std::function<void()> toggle)
        : m_theme(theme)
        , m_isOpen(std::move(isOpen))
        , m_toggle(std::move(toggle))
    {
        setCursor(Qt::PointingHandCursor);
        // Strong focus takes both Tab and a click. Without a focus policy the widget would get no
        // key events, and keyPressEvent could not toggle it.
        setFocusPolicy(Qt::StrongFocus);
        theme.repaintOnChange(this);
    }
    bool isOpen() const { return m_isOpen(); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // It toggles on release, and only with the pointer still inside, so a person can call off
        // a press by dragging away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            flip();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return and Enter toggle as Space does. Leaving without the base call keeps the event
        // accepted, so it doesn't travel on to the parent widgets; other keys go to QWidget, which
        // ignores them and lets them travel.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            flip();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred on the first line, the 12-pixel semibold title.
        const qreal mid = QFontMetricsF(systemFont(12, QFont::DemiBold)).height() / 2.0;
        QPainterPath chevron;
        // Both shapes are placed around mid. Open, the tip lies at (6, mid + 2) and points down;
        // closed, it lies at (8, mid) and points right.
        if (m_isOpen()) {
            chevron.moveTo(2.5, mid - 2);
            chevron.lineTo(6, mid + 2);
            chevron.lineTo(9.5, mid - 2);
        } else {
            chevron.moveTo(4, mid - 4);
            chevron.lineTo(8, mid);
            chevron.lineTo(4, mid + 4);
        }
        p.setPen(QPen(m_theme.textSecondary(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(chevron);
        if (showsFocusRing(this))
            paintFocusRing(p, QRectF(rect()), 3, m_theme.accent());
    }

private:
    void flip()
    {
        // The state has to change before the repaint is asked for. The header is used again after
        // the call, so a toggle must not delete it.
        m_toggle();
        update();
    }

    Theme &m_theme;
    std::function<bool()> m_isOpen;
    std::function<void()> m_toggle;
};

// Puts two fields side by side with equal stretch, level at the top so a taller one doesn't move
// the other. `second` may be null, and then `first` gets the whole width. The row has no parent
// until the caller adds it to a layout.
QWidget *advancedPair(QWidget *first, QWidget *second)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(first, 1, Qt::AlignTop);
    if (second)
        layout->addWidget(second, 1, Qt::AlignTop);
    return row;
}

} // namespace

// Builds the section's widgets in the order they appear on screen. A draft must be loaded first,
// because the initial values are read from m_state.draft without a check; the callbacks run later
// and test it again. Parts whose content varies get a JobFormBox kept in a member, so they can be
// refilled without building the whole section again.
void JobSheet::buildAdvanced(QVBoxLayout *form)
{
    Theme &theme = m_theme;
    // The flag lives in m_state because loadDraft may already have opened the section before this
    // header exists. refresh() runs on each toggle to bring the sheet in line with it.
    auto *header = new JobAdvancedHeader(
        theme, [this] { return m_state.showsAdvanced; },
        [this] {
            m_state.showsAdvanced = !m_state.showsAdvanced;
            refresh();
        });
    header->setObjectName(QStringLiteral("jobAdvancedHeader"));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(JobAdvancedHeader::chevronSpace, 0, 0, 0);
    headerColumn->setSpacing(2);
    auto *title = new ThemedLabel(theme, QStringLiteral("Advanced"), systemFont(12, QFont::DemiBold),
                                  [](const Theme &t) { return t.text(); });
    headerColumn->addWidget(title);
    m_advancedSummary = jobNoteLabel(theme, QString(), false);
    m_advancedSummary->setWrapping(false);
    m_advancedSummary->setObjectName(QStringLiteral("jobAdvancedSummary"));
    headerColumn->addWidget(m_advancedSummary);
    m_advancedProblem = jobErrorLabel(theme, QString());
    m_advancedProblem->setObjectName(QStringLiteral("jobAdvancedProblem"));
    headerColumn->addWidget(m_advancedProblem);
    m_advancedHeader = header;
    form->addWidget(header);

    m_advancedBody = new QWidget;
    m_advancedBody->setObjectName(QStringLiteral("jobAdvancedBody"));
    auto *column = new QVBoxLayout(m_advancedBody);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(18);

    buildPermissionRows(column);

    // One choice object serves both the field that draws it and m_mcpChoice, which the sheet hands
    // out through mcpServers(). It starts from the draft's servers and reports edits through
    // serversChanged.
    auto *choice = new JobMCPServerChoice(m_state.draft->mcpServers, m_state.draft->harness.id(), false,
                                          m_options.mcpConfigPath, m_options.login);
    m_mcpChoice = choice;
    connect(choice, &JobMCPServerChoice::serversChanged, this, [this](const JobMCPServerChoice::Servers &servers) {
        if (m_state.draft) {
            m_state.draft->mcpServers = servers;
            changed();
        }
    });
    column->addWidget(new JobMCPServerField(theme, choice));
    m_mcpProblem = new JobFormBox(4);
    column->addWidget(m_mcpProblem);

    JobCommandsField::Host commandsHost;
    // Hands out a copy, or a default Job when there is no draft, so the field needs no null case.
    // Changing that copy has no effect on the sheet; edits come back through the three setters
    // below, and each of them ends in changed().
    commandsHost.job = [this] { return m_state.draft.value_or(Job{}); };
    commandsHost.setCommands = [this](QList<JobShellCommand> commands) {
        if (m_state.draft) {
            m_state.draft->commands = std::move(commands);
            changed();
        }
    };
    commandsHost.setAgentStart = [this](JobAgentStart start) {
        if (m_state.draft) {
            m_state.draft->agentStart = start;
            changed();
        }
    };
    commandsHost.setCommandFailure = [this](JobCommandFailure failure) {
        if (m_state.draft) {
            m_state.draft->commandFailure = failure;
            changed();
        }
    };
    m_commands = new JobCommandsField(theme, std::move(commandsHost));
    column->addWidget(m_commands);

    m_actions = new JobFormBox(6);
    column->addWidget(new SheetField(theme, QStringLiteral("Actions"),
                                     QStringLiteral("An action runs an agent on one item, from the item's buttons. "
                                                    "Each action has its own prompt and permissions."),
                                     std::nullopt, m_actions));

    buildLimitRows(column);

    // No schema and an empty editor mean the same: value_or turns a missing schema into empty text
    // here, and setDataSchema turns blank text back into a missing schema.
    auto *schema = jobTextEditor(theme, m_state.draft->output.dataSchema.value_or(QString()), 70);
    schema->setObjectName(QStringLiteral("jobDataSchema"));
    connect(schema, &SettingsTextEditor::textChanged, this, [this](const QString &text) {
        jobsheet::setDataSchema(m_state, text);
        changed();
    });
    column->addWidget(new SheetField(theme, QStringLiteral("Result data schema"),
                                     QStringLiteral("A JSON schema for a data property the agent fills in, for your "
                                                    "own scripts. Empty = the standard result only."),
                                     std::nullopt, schema));

    JobFieldDeclarationsField::Host fieldsHost;
    fieldsHost.fields = [this] { return m_state.draft ? m_state.draft->fields : QList<JobFieldDeclaration>(); };
    fieldsHost.setFields = [this](QList<JobFieldDeclaration> fields) {
        if (m_state.draft) {
            m_state.draft->fields = std::move(fields);
            changed();
        }
    };
    m_fields = new JobFieldDeclarationsField(theme, std::move(fieldsHost));
    column->addWidget(m_fields);

    auto *hostsColumn = new QWidget;
    auto *hostsLayout = new QVBoxLayout(hostsColumn);
    hostsLayout->setContentsMargins(0, 0, 0, 0);
    hostsLayout->setSpacing(6);
    // The editor starts from the typed text in m_state and not from the draft's host list. The
    // list is trimmed, lowercased and freed of empty lines, so writing it back would alter the
    // text under the person's cursor.
    auto *hosts = jobTextEditor(theme, m_state.linkHostsText, 50);
    hosts->setObjectName(QStringLiteral("jobLinkHosts"));
    connect(hosts, &SettingsTextEditor::textChanged, this, [this](const QString &text) {
        jobsheet::setLinkHostsText(m_state, text);
        changed();
    });
    hostsLayout->addWidget(hosts);
    m_linkHostProblem = new JobFormBox(4);
    hostsLayout->addWidget(m_linkHostProblem);
    column->addWidget(new SheetField(
        theme, QStringLiteral("Link hosts"),
        QStringLiteral("Host names an item's link may point at, one per line, such as errors.example.com."),
        QStringLiteral("*.example.com matches every host under example.com. With hosts set, an item's link opens only "
                       "on one of them, and a URL field must be on one. Empty means an item's http and https links "
                       "open, and no URL field passes."),
        hostsColumn));

    JobMemoryFields::Host host;
    host.job = [this] { return m_state.draft.value_or(Job{}); };
    host.setKeys = [this](QList<JobMemoryKeyDeclaration> keys) {
        if (m_state.draft) {
            m_state.draft->memoryKeys = std::move(keys);
            changed();
        }
    };
    // Showing a run closes the sheet, which would drop edits that aren't stored, so it is offered
    // only while the working copy equals the saved job.
    host.mayShowRun = [this] { return jobsheet::isUnchangedSinceSave(m_state); };
    host.showRun = [this](const QUuid &runId) {
        // Asked again at the moment of the click, since the draft may have been edited after
        // mayShowRun last answered.
        if (!m_state.draft || !jobsheet::isUnchangedSinceSave(m_state))
            return;
        // Everything needed after closing is copied into locals first. m_onClose may destroy this
        // sheet, so nothing after that call may touch a member; that is why `show` and `jobs` are
        // used instead of m_options and m_jobs.
        const QUuid jobId = m_state.draft->id;
        auto show = m_options.showRun;
        JobOperations &jobs = m_jobs;
        if (m_onClose)
            m_onClose();
        if (show)
            show(jobId, runId);
        else
            jobs.showJobInDashboard(jobId, runId);
    };
    m_memory = new JobMemoryFields(theme, m_jobs.runner(), std::move(host));
    column->addWidget(m_memory);

    // As with the link hosts, the editor shows the text as typed, while the draft holds the
    // cleaned list of arguments.
    auto *extra = jobTextEditor(theme, m_state.extraArgumentsText, 50);
    extra->setObjectName(QStringLiteral("jobExtraArguments"));
    connect(extra, &SettingsTextEditor::textChanged, this, [this](const QString &text) {
        jobsheet::setExtraArgumentsText(m_state, text);
        changed();
    });
    column->addWidget(new SheetField(theme, QStringLiteral("Extra arguments"),
                                     QStringLiteral("One argument per line, added before the prompt."), std::nullopt,
                                     extra));

    // A second disclosure inside the section, with its own flag. Its toggle redraws just the
    // command box, since nothing else here depends on showsCommand.
    auto *commandHeader = new JobAdvancedHeader(
        theme, [this] { return m_state.showsCommand; },
        [this] {
            m_state.showsCommand = !m_state.showsCommand;
            rebuildCommandLine();
        });
    commandHeader->setObjectName(QStringLiteral("jobCommandHeader"));
    auto *commandTitles = new QVBoxLayout(commandHeader);
    commandTitles->setContentsMargins(JobAdvancedHeader::chevronSpace, 0, 0, 0);
    commandTitles->setSpacing(2);
    commandTitles->addWidget(new ThemedLabel(theme, QStringLiteral("Command"), systemFont(12, QFont::DemiBold),
                                             [](const Theme &t) { return t.text(); }));
    commandTitles->addWidget(jobNoteLabel(
        theme, QStringLiteral("The shell line a run executes, with a new session ID and run folder each time."),
        false));
    auto *command = new QWidget;
    auto *commandColumn = new QVBoxLayout(command);
    commandColumn->setContentsMargins(0, 0, 0, 0);
    commandColumn->setSpacing(8);
    commandColumn->addWidget(commandHeader);
    m_commandLine = new JobFormBox(0);
    commandColumn->addWidget(m_commandLine);
    column->addWidget(command);
    // Has to come after m_commandLine is created, because rebuildCommandLine returns at once while
    // that box is null.
    rebuildCommandLine();
    form->addWidget(m_advancedBody);
}

// Needs a loaded draft, as buildAdvanced does. The field gets the harness, rule texts and folder
// name as plain inputs, which rebuildPermissions renews later, but reaches the launch settings
// through a callback.
void JobSheet::buildPermissionRows(QVBoxLayout *column)
{
    JobPermissionFields::Inputs inputs;
    inputs.harness = m_state.draft->harness.id();
    inputs.allowedText = m_state.allowedText;
    inputs.disallowedText = m_state.disallowedText;
    inputs.folderName = jobsheet::folderName(*m_state.draft, workspaceStoreOf(m_jobs.state()).workspaces());
    // The callback returns a pointer into the draft held by m_state. It is valid only until that
    // draft is reset, so it has to be asked for at each use and not kept.
    m_permissions = new JobPermissionFields(
        m_theme, inputs, [this] { return m_state.draft ? &m_state.draft->launch : nullptr; },
        [this](const JobPermissionFields::Inputs &edited) {
            // Only the two rule texts are copied back. They must be current in m_state, because
            // rebuildPermissions feeds them to the field again and old texts would undo the
            // typing.
            m_state.allowedText = edited.allowedText;
            m_state.disallowedText = edited.disallowedText;
            changed();
        },
        QStringLiteral("job"));
    m_permissions->setObjectName(jobsheet::permissionsTarget);
    column->addWidget(m_permissions);
    // The box must exist before rebuildFolderRules is called, since that method does nothing
    // without it.
    m_folderRules = new JobFormBox(0);
    column->addWidget(m_folderRules);
    rebuildFolderRules();
}

// Shows the rules that the job's folder brings along, and leaves the box empty for another harness
// or a folder that can't be found. It can be called after any edit, since it compares a key of its
// inputs before doing work.
void JobSheet::rebuildFolderRules()
{
    if (!m_folderRules || !m_state.draft)
        return;
    const Job job = *m_state.draft;
    const std::optional<QString> folder = jobsheet::folderPath(job, workspaceStoreOf(m_jobs.state()).workspaces());
    const QString shownFolder = folder.value_or(QString());
    // True as soon as one of the job's actions uses a worktree.
    bool worktreeActions = false;
    for (const JobAction &action : job.actions)
        worktreeActions = worktreeActions || action.usesWorktree;
    // Built again only when what it shows from changes, so typing elsewhere reads nothing.
    const QString key = job.harness.id() + u'\n' + shownFolder + u'\n' + QString::number(worktreeActions);
    // A key holds two line breaks even without a folder, as in "claude", "", "0", so it differs
    // from the empty initial m_builtFolderRules and the first call does build. Anything new that
    // the box shows must go into the key too, or a change to it won't be drawn.
    if (key == m_builtFolderRules)
        return;
    m_builtFolderRules = key;
    Theme &theme = m_theme;
    m_folderRules->rebuild([&](QVBoxLayout *rows) {
        // Only Claude reads a folder's own settings files.
        if (job.harness.id() != u"claude" || !folder)
            return;
        rows->addWidget(new JobFolderRulesField(theme, *folder, worktreeActions));
    });
}

// Brings the permission rows in line with the draft, for example after chooseHarness has cleared
// the settings and both rule texts.
void JobSheet::rebuildPermissions()
{
    if (!m_permissions || !m_state.draft)
        return;
    // Starts from the field's present inputs, so a value not overwritten below keeps its setting.
    JobPermissionFields::Inputs inputs = m_permissions->inputs();
    inputs.harness = m_state.draft->harness.id();
    inputs.allowedText = m_state.allowedText;
    inputs.disallowedText = m_state.disallowedText;
    inputs.folderName = jobsheet::folderName(*m_state.draft, workspaceStoreOf(m_jobs.state()).workspaces());
    m_permissions->setInputs(inputs);
    // The folder's rules depend on the same harness and folder, so they are brought up to date
    // together.
    rebuildFolderRules();
}

// The time limit and the budget sit in a box of their own because their layout depends on the
// harness. The daily limit and the missed slot box don't, so they are built once and keep their
// widgets.
void JobSheet::buildLimitRows(QVBoxLayout *column)
{
    Theme &theme = m_theme;
    m_limits = new JobFormBox(0);
    column->addWidget(m_limits);
    rebuildLimits();

    auto *automatic = new SettingsStepper(theme, m_state.draft->dailyAutomaticLimit, 1, 200, 1, QStringLiteral("runs"));
    automatic->setObjectName(QStringLiteral("jobDailyAutomaticLimit"));
    connect(automatic, &SettingsStepper::valueChanged, this, [this](qint64 value) {
        if (m_state.draft) {
            m_state.draft->dailyAutomaticLimit = value;
            changed();
        }
    });
    auto *automaticField = new QWidget;
    auto *automaticLayout = new QHBoxLayout(automaticField);
    automaticLayout->setContentsMargins(0, 0, 0, 0);
    automaticLayout->addWidget(automatic);
    automaticLayout->addStretch(1);
    // The member points at the whole field, with its title and explanation, and not just at the
    // stepper inside it.
    m_automaticRuns = new SheetField(theme, QStringLiteral("Automatic runs per day"),
                                     QStringLiteral("Run automatically starts at most this many action runs of this "
                                                    "job a day. Settings has a limit for all jobs too."),
                                     std::nullopt, automaticField);
    column->addWidget(m_automaticRuns);

    QCheckBox *missed =
        jobCheckBox(theme, QStringLiteral("Run a missed slot when the computer wakes or Bramblet opens"),
                    m_state.draft->runsMissedSlot);
    missed->setObjectName(QStringLiteral("jobRunsMissedSlot"));
    connect(missed, &QCheckBox::toggled, this, [this](bool on) {
        if (m_state.draft) {
            m_state.draft->runsMissedSlot = on;
            changed();
        }
    });
    column->addWidget(missed);
}

// Makes new limit widgets that suit the draft's harness: a budget for Claude, a note on cost where
// costNotReportedText gives one, and otherwise the time limit alone. The new widgets take their
// values from the draft and m_state, so typed text is not lost.
void JobSheet::rebuildLimits()
{
    if (!m_limits || !m_state.draft)
        return;
    Theme &theme = m_theme;
    m_limits->rebuild([this, &theme](QVBoxLayout *rows) {
        const QString harness = m_state.draft->harness.id();
        auto *timeout =
            new SettingsStepper(theme, m_state.draft->limits.timeoutMinutes, 1, 240, 5, QStringLiteral("min"));
        timeout->setObjectName(QStringLiteral("jobTimeLimit"));
        connect(timeout, &SettingsStepper::valueChanged, this, [this](qint64 value) {
            if (m_state.draft) {
                m_state.draft->limits.timeoutMinutes = value;
                changed();
            }
        });
        auto *timeoutControl = new QWidget;
        auto *timeoutLayout = new QHBoxLayout(timeoutControl);
        timeoutLayout->setContentsMargins(0, 0, 0, 0);
        timeoutLayout->addWidget(timeout);
        timeoutLayout->addStretch(1);
        auto *timeField =
            new SheetField(theme, QStringLiteral("Time limit"),
                           QStringLiteral("Bramblet stops a run that takes longer."), std::nullopt, timeoutControl);
        QWidget *second = nullptr;
        if (harness == u"claude") {
            auto *budgetColumn = new QWidget;
            auto *budgetLayout = new QVBoxLayout(budgetColumn);
            budgetLayout->setContentsMargins(0, 0, 0, 0);
            budgetLayout->setSpacing(4);
            // Filled from the typed text, so an amount that can't be read yet is still there after
            // a rebuild, although the draft doesn't hold it.
            auto *budget = new SettingsTextField(theme, QStringLiteral("2.00"), m_state.budgetText);
            budget->setObjectName(QStringLiteral("jobBudget"));
            budget->setFixedWidth(100);
            connect(budget, &SettingsTextField::textChanged, this, [this](const QString &text) {
                jobsheet::setBudgetText(m_state, text);
                changed();
            });
            budgetLayout->addWidget(budget);
            // The member is set again on each rebuild, because the earlier box belonged to the
            // rows being replaced.
            m_budgetMessages = new JobFormBox(4);
            budgetLayout->addWidget(m_budgetMessages);
            second = new SheetField(theme, QStringLiteral("Budget per run (USD)"),
                                    QStringLiteral("Claude stops when a run has cost this much. Empty = no limit."),
                                    std::nullopt, budgetColumn);
        } else {
            // Other harnesses have no budget to comment on, but the member still gets a new,
            // hidden box, so code that fills it needs no separate case and doesn't hold on to a
            // box from earlier rows.
            m_budgetMessages = new JobFormBox(4);
            m_budgetMessages->hide();
            if (const std::optional<QString> text = jobsheet::costNotReportedText(harness)) {
                auto *cost = jobNoteLabel(theme, *text, false);
                cost->setObjectName(QStringLiteral("jobCostNotReported"));
                second = new SheetField(theme, QStringLiteral("Cost"), std::nullopt, std::nullopt, cost);
            }
        }
        rows->addWidget(advancedPair(timeField, second));
        // For Claude the box already sits in the budget column. Here it has no parent yet, so it
        // joins the rows and is deleted with them.
        if (harness != u"claude")
            rows->addWidget(m_budgetMessages);
    });
}

// Draws the shell line for the current draft, or empties the box while the disclosure is closed.
// The closed case leaves before the preview is made, so edits cost nothing while nobody looks at
// it.
void JobSheet::rebuildCommandLine()
{
    if (!m_commandLine || !m_state.draft)
        return;
    Theme &theme = m_theme;
    m_commandLine->rebuild([this, &theme](QVBoxLayout *rows) {
        if (!m_state.showsCommand)
            return;
        const Job job = *m_state.draft;
        const QString folder = jobsheet::commandFolder(job, workspaceStoreOf(m_jobs.state()).workspaces());
        try {
            // An unfinished draft may not give a command. An Error thrown here is shown in place
            // of the line, so typing goes on; an exception of another type is not caught.
            const JobCommand command = m_jobs.runner().previewRunCommand(job, folder);
            auto *line = new JobCodeText(theme, jobsheet::commandLineText(folder, command.shellQuotedCommandLine()));
            line->setObjectName(QStringLiteral("jobCommandLine"));
            rows->addWidget(line);
        } catch (const Error &error) {
            rows->addWidget(new SheetMessage(theme, error.description(), true));
        }
    });
}

} // namespace bramblet
