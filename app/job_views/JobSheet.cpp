/*
 * Shows the form in which a person creates or edits a job, and saves, confirms and test-runs it.
 * The constructor loads a draft into m_state, builds the form and footer from it, then calls
 * refresh(). Edit handlers write to the draft and end in changed(), which calls refresh() to bring
 * buttons, messages and the small rebuilt boxes in line with the draft, the stored job and the
 * runner. Saving stores the draft and starts an asynchronous confirmation, which decides whether
 * the sheet closes; a test run saves, confirms and then starts a run, whose id is kept in the
 * state. Members named m_built... remember what a part was last built for, so that it is rebuilt
 * only when that changes.
 */
#include "job_views/JobSheet.h"

#include "agents/HarnessRegistry.h"
#include "job_runner/JobBlockers.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobActionSheet.h"
#include "job_views/JobApprovalViews.h"
#include "job_views/JobCommandsField.h"
#include "job_views/JobFieldDeclarationsField.h"
#include "job_views/JobFormParts.h"
#include "job_views/JobMCPServerChoice.h"
#include "job_views/JobMCPServerField.h"
#include "job_views/JobMemoryFields.h"
#include "job_views/JobModelFields.h"
#include "job_views/JobRunAutomaticallyField.h"
#include "jobs/JobRunDetails.h"
#include "jobs/JobSettingsHash.h"
#include "jobs/JobValidation.h"
#include "model/AgentLaunchSettings.h"
#include "model/Error.h"
#include "model/HarnessDefinition.h"
#include "model/Log.h"
#include "state/SelectionStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsStepper.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

namespace {

// Lays out one or two widgets side by side, aligned at their tops. Both get stretch 1, so a pair
// shares the width by equal stretch and a single widget may take all of it. The row has no parent
// yet; the layout it is added to takes it over.
QWidget *sheetRow(QWidget *first, QWidget *second = nullptr, int spacing = 14)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(first, 1, Qt::AlignTop);
    if (second)
        layout->addWidget(second, 1, Qt::AlignTop);
    return row;
}

// Returns an empty column that callers fill through column->layout(). It has no parent until it is
// put in a field or layout.
QWidget *sheetColumn(int spacing)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return column;
}

QString sheetRunStateLine(const JobRun &run)
{
    switch (run.state) {
    case JobRunState::queued:
        return QStringLiteral("The test run waits for its turn.");
    case JobRunState::running:
        return QStringLiteral("The test run is running.");
    case JobRunState::finished:
        return QStringLiteral("The test run finished.");
    case JobRunState::failed:
        // An error message of "exit 1" gives "The test run failed: exit 1"; without a message the
        // plain sentence stands alone.
        return run.errorMessage ? QStringLiteral("The test run failed: ") + *run.errorMessage
                                : QStringLiteral("The test run failed.");
    case JobRunState::timedOut:
        return QStringLiteral("The test run took longer than the time limit.");
    case JobRunState::stopped:
    case JobRunState::interrupted:
        return QStringLiteral("The test run was stopped.");
    case JobRunState::skipped:
        return QStringLiteral("The test run was skipped.");
    }
    // Reached only by a value outside the listed states. The switch has no default on purpose of
    // none being needed: each listed state returns its own line above.
    return {};
}

} // namespace

// The base class gets its own copy of onClose before the original is moved into m_onClose, so the
// order of these initializers matters. The title "New Job" is only a start; the refresh() at the
// end sets the real one from the target and state.
JobSheet::JobSheet(JobOperations &jobs, Theme &theme, JobSheetTarget target, std::function<void()> onClose,
                   Options options, QWidget *parent)
    : ModalSheet(theme, QStringLiteral("New Job"), std::nullopt, 640, onClose, true, parent)
    , m_jobs(jobs)
    , m_theme(theme)
    , m_target(std::move(target))
    , m_onClose(std::move(onClose))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("jobSheet"));
    AppState &state = jobs.state();
    JobSheetSources sources;
    sources.workspaces = workspaceStoreOf(state).workspaces();
    sources.selectedWorkspaceId = selectionStoreOf(state).selectedWorkspaceId();
    sources.focusWorkspaceSelected = selectionStoreOf(state).isFocusWorkspaceSelected();
    sources.jobWithId = [&jobs](const QUuid &id) { return jobs.jobWithId(id); };
    sources.machine = thisComputer();
    sources.now = jobs.now();
    // Must run before buildForm(), which reads m_state.draft without checking it while it fills
    // the fields. The target was moved into m_target, so it is read from there and no longer from
    // the parameter.
    jobsheet::loadDraft(m_state, m_target, sources);

    if (m_state.draft) {
        buildForm();
    } else {
        // Without a draft there is a message in place of the form, and the form's member widgets
        // stay null. The footer is still built, with Save and Test Run disabled by refresh().
        addContent(new SheetMessage(theme, jobsheet::noDraftMessage(m_target), true));
    }
    buildFooter();

    connect(&jobs, &JobOperations::changed, this, &JobSheet::refresh);
    connect(&jobs.runner(), &JobRunner::runsChanged, this, [this](const QUuid &jobId) {
        // The runner reports runs of any job; only those of the job in this sheet can change what
        // it shows. The draft is checked first because this connection also exists when no draft
        // could be loaded.
        if (m_state.draft && jobId == m_state.draft->id)
            refresh();
    });
    connect(&workspaceStoreOf(state), &WorkspaceStore::workspacesChanged, this, [this] {
        // The folder picker holds a list of ids taken when it was built, so it has to be rebuilt
        // for added or removed folders to show. With no draft the call returns at its guard.
        rebuildFolder();
        refresh();
    });
    // Comes last because it fills the boxes that the build functions leave empty, such as the
    // confirmation row, the schedule notes and the test run area.
    refresh();
}

JobSheet::~JobSheet() = default;

QString JobSheet::home() const
{
    return QDir::homePath();
}

// Puts the rows in a scroll area so that the sheet stays within a bounded height. It needs a
// draft, and it has to run before the first refresh() with a draft, which uses the form's widgets
// without null checks.
void JobSheet::buildForm()
{
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("jobSheetScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMinimumHeight(420);
    m_scroll->setMaximumHeight(640);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_formWidget = new QWidget;
    m_formWidget->setAutoFillBackground(false);
    auto *form = new QVBoxLayout(m_formWidget);
    form->setContentsMargins(0, 0, 6, 0);
    form->setSpacing(18);
    buildMainRows(form);
    buildAdvanced(form);
    form->addStretch(1);
    m_scroll->setWidget(m_formWidget);
    // The scroll area paints its widget by default; the sheet's own background shows through, and
    // the form never shrinks below its natural height (it scrolls instead).
    m_formWidget->setAutoFillBackground(false);
    m_formWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    addContent(m_scroll);
}

// Builds the rows in the order they appear. Parts that depend on other choices get a JobFormBox,
// whose content can be replaced without touching its neighbours; the name and prompt fields are
// built once, so later refreshes leave the person's typing alone.
void JobSheet::buildMainRows(QVBoxLayout *form)
{
    Theme &theme = m_theme;
    // Starts empty; refresh() fills it while the saved job is not approved.
    m_confirmRow = new JobFormBox(8);
    form->addWidget(m_confirmRow);

    auto *name =
        new SettingsTextField(theme, QStringLiteral("Nightly error check"), m_state.draft->name, false, !m_state.saved);
    name->setObjectName(QStringLiteral("jobName"));
    connect(name, &SettingsTextField::textChanged, this, [this](const QString &text) {
        if (m_state.draft) {
            m_state.draft->name = text;
            changed();
        }
    });
    form->addWidget(new SheetField(theme, QStringLiteral("Name"), std::nullopt, std::nullopt, name));

    // A new job may go to any workspace with a folder; a stored one never moves here.
    const QList<Workspace> workspaces = jobsheet::workspacesWithFolders(workspaceStoreOf(m_jobs.state()).workspaces());
    QList<QVariant> workspaceIds;
    for (const Workspace &workspace : workspaces)
        workspaceIds.append(workspace.id);
    auto *workspacePicker =
        new SettingsMenuPicker(theme, workspaceIds, m_state.draft->workspaceId, [this](const QVariant &value) {
            // The picker stores only ids, so the name is looked up in the store whenever the title
            // is asked for. An id whose workspace has gone gives an empty title.
            for (const Workspace &workspace : workspaceStoreOf(m_jobs.state()).workspaces()) {
                if (workspace.id == value.toUuid())
                    return workspace.name;
            }
            return QString();
        });
    workspacePicker->setObjectName(QStringLiteral("jobWorkspace"));
    connect(workspacePicker, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
        jobsheet::chooseWorkspace(m_state, value.toUuid(), workspaceStoreOf(m_jobs.state()).workspaces());
        // The folder choices belong to one workspace, so they follow the new one. Rebuilding
        // before changed() also updates m_builtFolderWorkspace, so the refresh that follows finds
        // them up to date and doesn't build them again.
        rebuildFolder();
        changed();
    });
    m_workspaceRow = new SheetField(theme, QStringLiteral("Workspace"), std::nullopt, std::nullopt, workspacePicker);
    form->addWidget(m_workspaceRow);

    m_folderBox = new JobFormBox(0);
    form->addWidget(m_folderBox);
    rebuildFolder();

    // The Agent row and the Model and Effort row below it are two rows of the form, spaced as such.
    m_agentBox = new JobFormBox(18);
    form->addWidget(m_agentBox);
    rebuildAgent();

    auto *prompt = jobTextEditor(theme, m_state.draft->prompt, 140);
    prompt->setObjectName(QStringLiteral("jobPrompt"));
    connect(prompt, &SettingsTextEditor::textChanged, this, [this](const QString &text) {
        if (m_state.draft) {
            m_state.draft->prompt = text;
            changed();
        }
    });
    form->addWidget(new SheetField(
        theme, QStringLiteral("Prompt"), QStringLiteral("What the agent does on each run."),
        QStringLiteral("Bramblet adds a paragraph after the prompt. The paragraph tells the agent that nobody is "
                       "watching the run, how to file items and how to report the result."),
        prompt));

    buildScheduleRows(form);

    QList<QVariant> notifyOptions;
    // The picker works with QVariant values, so each enum value travels as an int and is cast back
    // in the title function and in the handler. The order of this list is the order of the
    // choices.
    for (JobNotify notify : {JobNotify::attentionOrFailure, JobNotify::always, JobNotify::never})
        notifyOptions.append(int(notify));
    auto *notify = new SettingsMenuPicker(theme, notifyOptions, int(m_state.draft->notify), [](const QVariant &value) {
        return jobsheet::notifyTitle(JobNotify(value.toInt()));
    });
    notify->setObjectName(QStringLiteral("jobNotify"));
    connect(notify, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
        if (m_state.draft) {
            m_state.draft->notify = JobNotify(value.toInt());
            changed();
        }
    });
    form->addWidget(new SheetField(theme, QStringLiteral("Notify"), std::nullopt, std::nullopt, notify));

    QWidget *testColumn = sheetColumn(10);
    testColumn->layout()->addWidget(jobNoteLabel(
        theme,
        QStringLiteral("A test run does everything the prompt asks, the same as a scheduled run. Test Run saves "
                       "the job first."),
        false));
    // Created empty; refresh() sets its text from the test run. It is hidden when Options gives a
    // runView, since the run's own page then takes its place.
    m_testRunLine = jobNoteLabel(theme, QString());
    m_testRunLine->setObjectName(QStringLiteral("jobTestRunState"));
    testColumn->layout()->addWidget(m_testRunLine);
    m_testRunPage = new JobFormBox(0);
    testColumn->layout()->addWidget(m_testRunPage);
    m_testAgain = new JobFormBox(0);
    testColumn->layout()->addWidget(m_testAgain);
    form->addWidget(new SheetField(theme, QStringLiteral("Test Run"), std::nullopt, std::nullopt, testColumn));
}

// Builds the folder picker for the draft's workspace. It runs at the first build, after a
// workspace is chosen, when the stored workspaces change, and from refresh() when the draft's
// workspace differs from the one last built for.
void JobSheet::rebuildFolder()
{
    // The workspace signal can call this on a sheet that has no draft and so no folder box.
    if (!m_folderBox || !m_state.draft)
        return;
    Theme &theme = m_theme;
    // Recorded before building, since refresh() compares it with the draft to decide whether the
    // picker is out of date.
    m_builtFolderWorkspace = m_state.draft->workspaceId;
    m_folderBox->rebuild([this, &theme](QVBoxLayout *rows) {
        const Job job = *m_state.draft;
        const QList<Workspace> workspaces = workspaceStoreOf(m_jobs.state()).workspaces();
        // Only the folders of the draft's workspace are offered. If that workspace is not in the
        // store, the list stays empty.
        QList<QVariant> folderIds;
        for (const Workspace &workspace : workspaces) {
            if (workspace.id == job.workspaceId) {
                for (const Project &folder : workspace.folders)
                    folderIds.append(folder.id);
            }
        }
        auto *picker = new SettingsMenuPicker(theme, folderIds, job.projectId, [this](const QVariant &value) {
            return jobsheet::folderTitle(value.toUuid(), *m_state.draft, workspaceStoreOf(m_jobs.state()).workspaces(),
                                         home());
        });
        picker->setObjectName(QStringLiteral("jobFolder"));
        connect(picker, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
            jobsheet::chooseFolder(m_state, value.toUuid());
            changed();
        });
        rows->addWidget(new SheetField(theme, QStringLiteral("Folder"), jobsheet::folderDetail(job, workspaces),
                                       std::nullopt, picker));
    });
}

// Builds the agent button with its menu, and below it the model fields, which depend on the chosen
// agent. Choosing another agent runs it again, so the check mark, the detail text and the model
// fields all come from the same harness.
void JobSheet::rebuildAgent()
{
    if (!m_agentBox || !m_state.draft)
        return;
    Theme &theme = m_theme;
    m_builtHarness = m_state.draft->harness.id();
    m_agentBox->rebuild([this, &theme](QVBoxLayout *rows) {
        const QString harness = m_state.draft->harness.id();
        auto *agent =
            SettingsButtonStyle::makeButton(theme, jobHarnessName(AgentType(harness)) + QStringLiteral("  ⌄"));
        agent->setObjectName(QStringLiteral("jobAgent"));
        agent->setCursor(Qt::PointingHandCursor);
        auto *menu = new QMenu(agent);
        QStringList registered;
        for (const HarnessDefinition &definition : HarnessRegistry::shared().sortedDefinitions())
            registered.append(definition.id);
        // Splits the registered agents into those that can be offered for jobs and a flag saying
        // that others were left out. The flag adds a disabled line below the separator that tells
        // the person why an agent is not in the list.
        const jobsheet::JobAgentMenu entries = jobsheet::agentMenu(registered);
        for (const QString &id : entries.harnessIds) {
            QAction *item = menu->addAction(jobHarnessName(AgentType(id)));
            item->setCheckable(true);
            item->setChecked(id == harness);
            // The id is captured by value, because the loop variable is gone by the time the item
            // is clicked.
            connect(item, &QAction::triggered, this, [this, id] {
                // The draft has to change first: the rebuilds after it read the harness from the
                // draft, and would otherwise show the parts of the previous agent. changed() comes
                // last, once all the parts match the new choice.
                jobsheet::chooseHarness(m_state, id);
                rebuildAgent();
                rebuildPermissions();
                rebuildLimits();
                if (m_mcpChoice)
                    m_mcpChoice->setHarness(id);
                changed();
            });
        }
        if (entries.hasAgentsWithoutHeadless) {
            menu->addSeparator();
            menu->addAction(QStringLiteral("Agents without a headless mode can't run jobs"))->setEnabled(false);
        }
        agent->setMenu(menu);
        auto *agentField =
            new SheetField(theme, QStringLiteral("Agent"), jobsheet::agentDetail(harness), std::nullopt, agent);
        rows->addWidget(sheetRow(agentField));
        // The fields ask for the launch settings through a function instead of holding a pointer,
        // because save() replaces the draft. The function answers null when there is no draft.
        auto *model = new JobModelFields(
            theme, harness, [this] { return m_state.draft ? &m_state.draft->launch : nullptr; }, [this] { changed(); },
            QStringLiteral("job"));
        // An agent may have no model fields to show. The widget has no parent at this point, so it
        // must either go into the layout, which takes it over, or be deleted here.
        if (!model->isEmpty())
            rows->addWidget(model);
        else
            delete model;
    });
}

// Splits the schedule into three parts: the kind picker, which stays; the controls for that kind,
// which are replaced when the kind changes; and the status box with the switch and notes, which
// refresh() rebuilds each time.
void JobSheet::buildScheduleRows(QVBoxLayout *form)
{
    Theme &theme = m_theme;
    QWidget *column = sheetColumn(10);
    QList<QVariant> kinds;
    for (JobSchedule::Kind kind : {JobSchedule::Kind::manual, JobSchedule::Kind::everyHours, JobSchedule::Kind::daily,
                                   JobSchedule::Kind::weekly})
        kinds.append(int(kind));
    auto *kind = new SettingsMenuPicker(theme, kinds, int(m_state.draft->schedule.kind()), [](const QVariant &value) {
        return jobsheet::scheduleKindTitle(JobSchedule::Kind(value.toInt()));
    });
    kind->setObjectName(QStringLiteral("jobScheduleKind"));
    connect(kind, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
        jobsheet::setScheduleKind(m_state, JobSchedule::Kind(value.toInt()));
        // Done before changed(), which compares the kind last built with the draft's and would
        // otherwise do this rebuild itself.
        rebuildScheduleControls();
        changed();
    });
    column->layout()->addWidget(kind);
    column->layout()->setAlignment(kind, Qt::AlignLeft);
    m_scheduleControls = new JobFormBox(4);
    column->layout()->addWidget(m_scheduleControls);
    m_scheduleStatus = new JobFormBox(6);
    column->layout()->addWidget(m_scheduleStatus);
    form->addWidget(new SheetField(theme, QStringLiteral("Schedule"),
                                   QStringLiteral("Bramblet starts scheduled runs while Bramblet is open on this "
                                                  "computer."),
                                   std::nullopt, column));
    rebuildScheduleControls();
}

// Shows the controls that fit the schedule's kind: an interval and minute, a list of times, or
// weekdays with one time. A manual schedule matches none of the branches, so the box is left
// empty.
void JobSheet::rebuildScheduleControls()
{
    if (!m_scheduleControls || !m_state.draft)
        return;
    Theme &theme = m_theme;
    m_builtScheduleKind = m_state.draft->schedule.kind();
    m_scheduleControls->rebuild([this, &theme](QVBoxLayout *rows) {
        // A local copy, so that the pointers taken from it stay valid while the controls are
        // built. They must not be captured by the handlers, which outlive this function; those
        // change the schedule through m_state.
        const JobSchedule schedule = m_state.draft->schedule;
        if (const JobSchedule::EveryHours *every = schedule.asEveryHours()) {
            auto *row = new QWidget;
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            line->addWidget(jobNoteLabel(theme, QStringLiteral("Every"), false));
            QList<QVariant> hours;
            // Each of these divides 24, so the interval fits a day a whole number of times: 8
            // hours fits three times, 12 hours twice.
            for (int each : {1, 2, 3, 4, 6, 8, 12})
                hours.append(each);
            auto *hoursPicker = new SettingsMenuPicker(theme, hours, every->hours, [](const QVariant &value) {
                return jobsheet::everyHoursTitle(value.toInt());
            });
            hoursPicker->setObjectName(QStringLiteral("jobEveryHours"));
            connect(hoursPicker, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
                jobsheet::setEveryHours(m_state, value.toInt());
                changed();
            });
            line->addWidget(hoursPicker);
            line->addWidget(jobNoteLabel(theme, QStringLiteral("at minute"), false));
            auto *minute = new SettingsStepper(theme, every->minute, 0, 59, 5);
            minute->setObjectName(QStringLiteral("jobEveryHoursMinute"));
            connect(minute, &SettingsStepper::valueChanged, this, [this](qint64 value) {
                jobsheet::setEveryHoursMinute(m_state, int(value));
                changed();
            });
            line->addWidget(minute);
            line->addStretch(1);
            rows->addWidget(row);
        } else if (schedule.asDaily()) {
            // The field is filled from the text kept in m_state, not from the parsed times, so
            // what the person typed comes back as it was when the controls are rebuilt. When the
            // draft ends up with no times, refresh() puts a message above the schedule switch.
            auto *times = new SettingsTextField(theme, QStringLiteral("09:00, 17:00"), m_state.dailyTimesText, true);
            times->setObjectName(QStringLiteral("jobDailyTimes"));
            connect(times, &SettingsTextField::textChanged, this, [this](const QString &text) {
                jobsheet::setDailyTimesText(m_state, text);
                changed();
            });
            rows->addWidget(times);
        } else if (const JobSchedule::Weekly *weekly = schedule.asWeekly()) {
            auto *row = new QWidget;
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(4);
            const QLocale locale;
            // The job counts Sunday as 1 and Saturday as 7, and the row runs from Monday to
            // Sunday. So 2 comes first and asks Qt for day 1, Monday; 7 asks for day 6, Saturday;
            // and 1 comes last and asks for day 7, Sunday.
            for (int weekday : {2, 3, 4, 5, 6, 7, 1}) {
                // Qt counts Monday as 1 and Sunday as 7.
                const QString title = locale.dayName(weekday == 1 ? 7 : weekday - 1, QLocale::ShortFormat);
                QPushButton *day = SettingsButtonStyle::makeButton(theme, title, weekly->weekdays.contains(weekday));
                day->setObjectName(QStringLiteral("jobWeekday:%1").arg(weekday));
                connect(day, &QPushButton::clicked, this, [this, weekday] {
                    jobsheet::toggleWeekday(m_state, weekday);
                    // A button's selected look is given when it is made, so the row is rebuilt to
                    // show the toggle. changed() would not do it, because the kind of schedule is
                    // still the same.
                    rebuildScheduleControls();
                    changed();
                });
                line->addWidget(day);
            }
            line->addStretch(1);
            rows->addWidget(row);
            auto *timeRow = new QWidget;
            auto *timeLine = new QHBoxLayout(timeRow);
            timeLine->setContentsMargins(0, 0, 0, 0);
            timeLine->setSpacing(8);
            timeLine->addWidget(jobNoteLabel(theme, QStringLiteral("at"), false));
            // The time is padded to two digits each, so hour 9 and minute 5 show as "09:05".
            auto *time =
                new SettingsTextField(theme, QStringLiteral("09:00"),
                                      QString::asprintf("%02d:%02d", weekly->time.hour, weekly->time.minute), true);
            time->setObjectName(QStringLiteral("jobWeeklyTime"));
            time->setFixedWidth(80);
            connect(time, &SettingsTextField::textChanged, this, [this](const QString &text) {
                // Text that doesn't parse is ignored: the draft keeps its last valid time and
                // nothing is refreshed. The field itself is not rewritten from the draft here, so
                // a half-typed time stays as it is until the person completes it.
                if (const std::optional<JobTime> parsed = JobTime::parse(text)) {
                    jobsheet::setWeeklyTime(m_state, *parsed);
                    changed();
                }
            });
            timeLine->addWidget(time);
            timeLine->addStretch(1);
            rows->addWidget(timeRow);
        }
    });
}

// Adds the problem text at the leading side, then Cancel, Test Run and Save. Labels and enabled
// states are left to refresh(), so the buttons here have only their starting text.
void JobSheet::buildFooter()
{
    Theme &theme = m_theme;
    m_problem = jobNoteLabel(theme, QString(), false);
    m_problem->setObjectName(QStringLiteral("jobSaveProblem"));
    m_problem->setMaximumWidth(330);
    addFooterLeading(m_problem);
    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("jobCancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    addFooter(m_cancel);
    m_testRun = SettingsButtonStyle::makeButton(theme, QStringLiteral("Test Run"));
    m_testRun->setObjectName(QStringLiteral("jobTestRun"));
    connect(m_testRun, &QPushButton::clicked, this, &JobSheet::testRun);
    addFooter(m_testRun);
    m_save = SettingsButtonStyle::makeButton(theme, QStringLiteral("Save"), true);
    m_save->setObjectName(QStringLiteral("jobSave"));
    connect(m_save, &QPushButton::clicked, this, &JobSheet::saveAndClose);
    addFooter(m_save);
}

// The common end of an edit: call it after the draft has been written, since it only reads the
// draft and updates what depends on it.
void JobSheet::changed()
{
    // Catches a schedule whose kind changed by a way other than the kind picker, which has already
    // rebuilt the controls itself. Before the first build m_builtScheduleKind is empty and nothing
    // is compared.
    if (m_state.draft && m_builtScheduleKind && *m_builtScheduleKind != m_state.draft->schedule.kind())
        rebuildScheduleControls();
    rebuildFolderRules();
    refresh();
}

// Looks the run up by id on each call, so its state is the runner's current one. The result is
// empty when no test was started from this sheet or the runner has no run with that id.
std::optional<JobRun> JobSheet::testRunRecord() const
{
    return m_state.testRunId ? m_jobs.runner().runWithId(*m_state.testRunId) : std::nullopt;
}

std::optional<QString> JobSheet::saveProblem() const
{
    return jobsheet::sheetSaveProblem(m_state);
}

bool JobSheet::canTestRun() const
{
    // m_testStarting covers the time between the click and the start of the run, while the
    // confirmation is awaited and the runner has no run to report yet. Without it a second click
    // could start another test.
    if (m_testStarting || !m_state.draft)
        return false;
    return jobsheet::canTestRun(m_state, testRunRecord(), m_jobs.runner().hasActiveRun(m_state.draft->id));
}

// Brings the sheet in line with the draft, the stored job and the runner, and may be called at any
// time after construction. It replaces only small boxes of messages, switches and rows; the name,
// the prompt and the schedule controls are left alone, so a refresh during typing doesn't take the
// field away.
void JobSheet::refresh()
{
    setTitle(jobsheet::title(m_target, m_state));
    const std::optional<QString> problem = saveProblem();
    if (m_problem) {
        m_problem->setText(problem.value_or(QString()));
        m_problem->setToolTip(problem.value_or(QString()));
        m_problem->setVisible(problem.has_value());
    }
    // Both labels do the same thing on a click. "Close" tells the person that nothing would be
    // lost, "Cancel" that there are edits since the last save.
    if (m_cancel)
        m_cancel->setText(jobsheet::isUnchangedSinceSave(m_state) ? QStringLiteral("Close") : QStringLiteral("Cancel"));
    if (m_testRun) {
        m_testRun->setText(m_state.testRunId ? QStringLiteral("Run Again") : QStringLiteral("Test Run"));
        m_testRun->setEnabled(canTestRun());
    }
    if (m_save)
        m_save->setEnabled(m_state.draft && !problem);
    // Below this point the form's widgets are used without null checks, and they exist only with a
    // draft. The signal is sent on this path too, so listeners hear of the new button states.
    if (!m_state.draft) {
        emit stateChanged();
        return;
    }
    // A copy, captured by value in the rebuild functions below, so that one refresh shows one
    // consistent state of the job.
    const Job draft = *m_state.draft;
    Theme &theme = m_theme;

    m_confirmRow->rebuild([this, &theme](QVBoxLayout *rows) {
        if (!m_state.saved)
            return;
        // Approval is looked up for the job as last saved, not for the draft with its unsaved
        // edits; the label only takes its name from the draft. A job that was never saved returns
        // above and shows no row.
        const JobApprovalStatus status = m_jobs.approvalStatus(*m_state.saved);
        if (status.isApproved())
            return;
        // The reason of a failed confirmation stays until a later confirmation succeeds, and is
        // shown only while the saved job is still not approved.
        if (m_confirmFailure) {
            auto *failure = new SheetMessage(theme, QStringLiteral("Not confirmed: ") + *m_confirmFailure, true);
            failure->setObjectName(QStringLiteral("jobConfirmFailure"));
            rows->addWidget(failure);
        }
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto *label = new JobApprovalLabel(theme, status, m_state.draft->name);
        label->setObjectName(QStringLiteral("jobApprovalLabel"));
        line->addWidget(label);
        ThemedLabel *note = jobNoteLabel(theme, QStringLiteral("Saving confirms the job as it is in this sheet."));
        note->setWrapping(false);
        line->addWidget(note);
        line->addStretch(1);
        rows->addWidget(row);
    });
    m_workspaceRow->setVisible(jobsheet::showsWorkspacePicker(m_state, workspaceStoreOf(m_jobs.state()).workspaces()));
    // The draft's workspace can change by other ways than the picker, for instance when save()
    // replaces the draft with the stored job.
    if (m_builtFolderWorkspace != draft.workspaceId)
        rebuildFolder();

    // The schedule switch and its notes follow the job's runs and the working copy.
    m_scheduleStatus->rebuild([this, &theme, draft](QVBoxLayout *rows) {
        // A manual job has nothing to switch on, so it gets neither the switch nor its notes.
        if (draft.schedule.kind() == JobSchedule::Kind::manual)
            return;
        const JobScheduleBlocker gate = m_jobs.scheduleTestBlocker(draft);
        const jobsheet::JobScheduleStatus status = jobsheet::scheduleStatus(
            draft, gate, thisComputer(), m_jobs.latestTestRun(draft.id), m_jobs.testRunOutdated(draft), m_jobs.now());
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *toggle = new SettingsSwitch(theme, status.switchOn);
        toggle->setObjectName(QStringLiteral("jobScheduleSwitch"));
        toggle->setEnabled(status.switchEnabled);
        toggle->setToolTip(status.switchTooltip);
        connect(toggle, &SettingsSwitch::toggled, this, [this](bool on) {
            if (!m_state.draft)
                return;
            // The blocker is asked for again at the click instead of using the one found when the
            // switch was built, so the decision rests on the runs and the draft as they are now.
            jobsheet::setScheduleOn(m_state, on, m_jobs.scheduleTestBlocker(*m_state.draft));
            changed();
        });
        line->addWidget(toggle);
        ThemedLabel *title = jobNoteLabel(theme, QStringLiteral("Run on this schedule"), false);
        title->setWrapping(false);
        line->addWidget(title);
        if (status.nextRunText) {
            ThemedLabel *next = jobNoteLabel(theme, *status.nextRunText);
            next->setWrapping(false);
            line->addWidget(next);
        }
        line->addStretch(1);
        rows->addWidget(row);
        for (const QString &note : status.notes)
            rows->addWidget(new SheetMessage(theme, note, false));
        if (status.otherComputerNote) {
            auto *other = new QWidget;
            auto *otherLine = new QHBoxLayout(other);
            otherLine->setContentsMargins(0, 0, 0, 0);
            otherLine->setSpacing(8);
            otherLine->addWidget(new SheetMessage(theme, *status.otherComputerNote, false), 1);
            QPushButton *here = SettingsButtonStyle::makeButton(theme, QStringLiteral("Run on this computer instead"));
            here->setObjectName(QStringLiteral("jobRunHere"));
            connect(here, &QPushButton::clicked, this, [this] {
                jobsheet::runOnThisComputer(m_state, thisComputer());
                changed();
            });
            otherLine->addWidget(here);
            rows->addWidget(other);
        }
        // Built last but inserted at index 0, so the request for a time stands above the switch
        // and its notes.
        if (const JobSchedule::Daily *daily = draft.schedule.asDaily(); daily && daily->times.isEmpty())
            rows->insertWidget(0,
                               new SheetMessage(theme,
                                                QStringLiteral("Enter one or more times, such as 09:00, "
                                                               "17:00."),
                                                true));
    });

    // The test run area.
    const std::optional<JobRun> run = testRunRecord();
    m_testRunLine->setText(run ? sheetRunStateLine(*run) : QString());
    m_testRunLine->setVisible(run.has_value() && !m_options.runView);
    // The page of a run is built once for each test run id. Rebuilding it with every refresh would
    // replace the page while the person is using it, and refreshes come with every edit and every
    // change of the job's runs.
    if (m_builtTestRunId != m_state.testRunId)
        rebuildTestRunPage();
    m_testAgain->rebuild([this, &theme](QVBoxLayout *rows) {
        // Set when a denied tool is allowed from the test run's page, and cleared when a new test
        // run starts, so the offer to test again lasts just between the two.
        if (!m_state.lastAllowedRule)
            return;
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        ThemedLabel *saved = jobNoteLabel(theme, QStringLiteral("Saved. Test again?"), false);
        saved->setWrapping(false);
        line->addWidget(saved);
        QPushButton *again = SettingsButtonStyle::makeButton(theme, QStringLiteral("Run Again"));
        again->setObjectName(QStringLiteral("jobTestAgain"));
        again->setEnabled(canTestRun());
        connect(again, &QPushButton::clicked, this, &JobSheet::testRun);
        line->addWidget(again);
        line->addStretch(1);
        rows->addWidget(row);
    });

    // The advanced section.
    m_advancedSummary->setText(jobsheet::advancedSummary(draft));
    const std::optional<QString> advancedProblem = jobsheet::definitionProblem(draft);
    m_advancedProblem->setText(advancedProblem.value_or(QString()));
    // Shown only while the advanced section is folded, so that a problem inside it is not hidden
    // with its fields.
    m_advancedProblem->setVisible(advancedProblem && !m_state.showsAdvanced);
    m_advancedBody->setVisible(m_state.showsAdvanced);
    m_mcpProblem->rebuild([&theme, draft](QVBoxLayout *rows) {
        if (const std::optional<QString> problem = jobMCPServersProblem(draft))
            rows->addWidget(new SheetMessage(theme, *problem, true));
    });
    m_actions->rebuild([this, &theme, draft](QVBoxLayout *rows) {
        // The stored job is needed beside the draft because the "Runs automatically" line below
        // reports the stored switch of each action.
        const std::optional<Job> stored = m_jobs.jobWithId(draft.id);
        for (const JobAction &action : draft.actions) {
            auto *row = new QWidget;
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            auto *symbol = new SymbolView(
                theme, action.kind == JobActionKind::call ? QStringLiteral("paperplane") : QStringLiteral("play"), 11,
                [](const Theme &t) { return t.text(); }, row);
            symbol->setObjectName(QStringLiteral("jobActionSymbol"));
            line->addWidget(symbol);
            auto *name = new ThemedLabel(theme, action.name, systemFont(13, QFont::Medium),
                                         [](const Theme &t) { return t.text(); });
            name->setTextFormat(Qt::PlainText);
            line->addWidget(name);
            ThemedLabel *kind = jobNoteLabel(theme,
                                             action.kind == JobActionKind::call ? QStringLiteral("Closing call")
                                                                                : QStringLiteral("Agent run"),
                                             false);
            kind->setWrapping(false);
            line->addWidget(kind);
            line->addStretch(1);
            QPushButton *edit = SettingsButtonStyle::makeButton(theme, QStringLiteral("Edit"));
            edit->setObjectName(QStringLiteral("jobActionEdit:") + action.id.toString(QUuid::WithoutBraces));
            // The action is captured by value: the rows are replaced with each refresh and the
            // list in the draft may change, so a reference into it would not last.
            connect(edit, &QPushButton::clicked, this, [this, action] { editAction(action); });
            line->addWidget(edit);
            QPushButton *remove = SettingsButtonStyle::makeButton(theme, QStringLiteral("Remove"));
            remove->setObjectName(QStringLiteral("jobActionRemove:") + action.id.toString(QUuid::WithoutBraces));
            const QUuid id = action.id;
            connect(remove, &QPushButton::clicked, this, [this, id] {
                jobsheet::removeAction(m_state, id);
                changed();
            });
            line->addWidget(remove);
            rows->addWidget(row);
            // An action added in this sheet but not yet saved has no stored counterpart, so it
            // gets no "Runs automatically" line, whatever the draft says.
            const std::optional<JobAction> storedAction = stored ? stored->actionWithId(action.id) : std::nullopt;
            if (action.kind == JobActionKind::run && storedAction && storedAction->runsAutomatically) {
                ThemedLabel *automatic = jobNoteLabel(theme, QStringLiteral("Runs automatically"), false);
                automatic->setContentsMargins(19, 0, 0, 0);
                automatic->setToolTip(
                    QStringLiteral("Run automatically is switched in the action's sheet. Click Edit to change it."));
                rows->addWidget(automatic);
            }
        }
        if (const std::optional<QString> problem = validateActions(draft.actions, draft.harness.id(), draft.fields))
            rows->addWidget(new SheetMessage(theme, *problem, true));
        QPushButton *add = SettingsButtonStyle::makeButton(theme, QStringLiteral("Add Action"));
        add->setObjectName(QStringLiteral("jobAddAction"));
        add->setCursor(Qt::PointingHandCursor);
        connect(add, &QPushButton::clicked, this, &JobSheet::addAction);
        rows->addWidget(add, 0, Qt::AlignLeft);
    });
    m_budgetMessages->rebuild([this, &theme, draft](QVBoxLayout *rows) {
        if (draft.harness.id() != u"claude")
            return;
        // Reads the budget from the typed text, not from the draft, so an entry that can't be read
        // is reported while it stands in the field.
        if (const std::optional<QString> error = jobsheet::readBudget(m_state.budgetText).error)
            rows->addWidget(new SheetMessage(theme, *error, true));
        const JobRunCosts costs =
            runCostThisMonth(m_jobs.runner().runsForJob(draft.id), m_jobs.now(), QTimeZone::systemTimeZone());
        // No cost line is shown when none of the runs reported a cost; a total of zero would look
        // like a measured figure.
        if (costs.reportedCount > 0) {
            ThemedLabel *cost = jobNoteLabel(theme, monthCostText(costs.thisMonth, costs.lastThirtyRuns));
            cost->setToolTip(QStringLiteral(
                "What this job's runs on this computer cost. The agent works out what a run costs from the tokens the "
                "run used, at API prices. When the agent runs on a subscription, such as Claude Pro or Max, the "
                "subscription covers the runs and you don't pay this amount."));
            rows->addWidget(cost);
        }
    });
    // The settings for automatic runs matter only when at least one action is an agent run. With
    // closing calls alone, or with no actions, they are hidden.
    m_automaticRuns->setVisible(std::any_of(draft.actions.begin(), draft.actions.end(),
                                            [](const JobAction &a) { return a.kind == JobActionKind::run; }));
    m_linkHostProblem->rebuild([&theme, draft](QVBoxLayout *rows) {
        if (const std::optional<QString> problem = validateLinkHosts(draft.linkHosts))
            rows->addWidget(new SheetMessage(theme, *problem, true));
    });
    if (m_memory)
        m_memory->refresh();
    if (m_commands)
        m_commands->refresh();
    if (m_fields)
        m_fields->refresh();
    // The command line is rebuilt only while it is shown, which spares the work on each edit when
    // it is folded away.
    if (m_state.showsCommand)
        rebuildCommandLine();
    emit stateChanged();
}

// Asks the creator's runView for a page of the test run and puts it in the form. The box stays
// empty when there is no run, no runView, no draft, or when runView gives no widget.
void JobSheet::rebuildTestRunPage()
{
    m_builtTestRunId = m_state.testRunId;
    m_testRunPage->rebuild([this](QVBoxLayout *rows) {
        const std::optional<JobRun> run = testRunRecord();
        if (!run || !m_options.runView || !m_state.draft)
            return;
        // The page keeps the callback and may call it later, so the callback holds a guarded
        // pointer and does nothing once the sheet is gone.
        QPointer<JobSheet> self(this);
        if (QWidget *page = m_options.runView(*m_state.draft, *run, [self](const QString &rule) {
                if (self)
                    self->allowDeniedTool(rule);
            }))
            rows->addWidget(page);
    });
}

// Takes over a rule allowed from the test run's page into the draft, so that a later save from
// this sheet keeps it. A rule already in the list is not added twice: with "A" and "B" listed, "B"
// leaves the list as it is and "C" makes it three lines.
void JobSheet::allowDeniedTool(const QString &rule)
{
    QStringList rules = normalizedStringList(m_state.allowedText.split(u'\n'));
    if (!rules.contains(rule))
        rules.append(rule);
    jobsheet::setToolRulesText(m_state, QStringLiteral("allowedTools"), rules.join(u'\n'));
    // Reads the stored job again, so that the comparison between draft and saved job uses what is
    // stored now and not the state from before the rule was allowed.
    if (m_state.draft)
        m_state.saved = m_jobs.jobWithId(m_state.draft->id);
    m_state.lastAllowedRule = rule;
    rebuildPermissions();
    changed();
}

// Stores the draft, makes the stored job the new draft and starts its confirmation. The result
// says only that the job was stored; whether it was confirmed arrives later in
// trackConfirmation(). Nothing is returned without a draft or when a new job can't be added, and
// then the draft is left as it was and no confirmation starts.
std::optional<Job> JobSheet::save()
{
    if (!m_state.draft)
        return std::nullopt;
    // Whether the job exists is asked of the store at the time of saving, so a second save of a
    // new job updates it instead of adding it again.
    const std::optional<Job> stored = m_jobs.jobWithId(m_state.draft->id);
    Job copy = jobsheet::tidiedForSave(*m_state.draft, stored);
    std::optional<Job> saved;
    if (!stored) {
        saved = m_jobs.addJob(copy, JobActor::user);
        if (!saved)
            return std::nullopt;
    } else {
        m_jobs.updateJob(copy, JobActor::user);
        // Read back so that the sheet continues with the job as the store holds it. The tidied
        // copy stands in if the store no longer has the job.
        saved = m_jobs.jobWithId(copy.id).value_or(copy);
    }
    // Saved job and draft are set to the same value, which makes it the base for telling later
    // edits apart. The confirmation and the refresh after it rely on both being in place.
    m_state.saved = saved;
    m_state.draft = saved;
    trackConfirmation(saved->id);
    refresh();
    return saved;
}

// Counts confirmations under way, because the person can save again before the last one is
// answered. After two quick saves the count is 2; the first answer lowers it to 1 and leaves the
// sheet open, the second brings it to 0 and may close it.
void JobSheet::trackConfirmation(QUuid jobId)
{
    // The operations outlive the sheet; the confirmation goes on after a Save closed it.
    ++m_pendingConfirmations;
    QPointer<JobSheet> self(this);
    JobOperations *jobs = &m_jobs;
    // The operations are the context here, not the sheet, so the callback still runs after the
    // sheet is deleted. That is why it goes through self and returns before touching a member when
    // self is null.
    QCoro::connect(
        m_jobs.approveJob(jobId, JobActor::user, JobLogEvent::approved), &m_jobs, [self, jobs](bool confirmed) {
            if (!self)
                return;
            --self->m_pendingConfirmations;
            if (confirmed) {
                self->m_confirmFailure.reset();
            } else {
                // The job is stored all the same; the sheet stays to say why it isn't confirmed.
                self->m_confirmFailure =
                    jobs->lastApprovalFailure().value_or(QStringLiteral("Bramblet couldn't confirm the job."));
                // A failure cancels the wish to close, so another confirmation that succeeds
                // afterwards doesn't close the sheet; only a new Save asks for it again.
                self->m_closeWhenConfirmed = false;
            }
            if (self->m_closeWhenConfirmed && self->m_pendingConfirmations == 0) {
                self->m_closeWhenConfirmed = false;
                if (self->m_onClose) {
                    self->m_onClose();
                    // Closing may delete the sheet, so no member may be used after the call, and
                    // the refresh below is skipped.
                    return;
                }
            }
            self->refresh();
        });
}

void JobSheet::saveAndClose()
{
    // Checked here as well as in the button's state, because the sheet's default key action also
    // leads here.
    if (!m_state.draft || saveProblem())
        return;
    // Closes once the saved job is confirmed on this computer: a confirmation that fails (no
    // keyring to hold the signing key, an approval file that can't be written) is said here.
    m_closeWhenConfirmed = true;
    // The wish to close is set ahead of this call, because the confirmation that save() starts
    // reads it and may be answered early. If nothing was stored, no confirmation follows, so the
    // flag is taken back here; otherwise a later test run's save would close the sheet.
    if (!save())
        m_closeWhenConfirmed = false;
}

// Saves first, so the test uses the job as it stands in the sheet, then hands over to
// confirmAndTest(). A save that fails ends here, before the button is blocked.
void JobSheet::testRun()
{
    if (!canTestRun())
        return;
    const std::optional<Job> saved = save();
    if (!saved)
        return;
    // Set only after the save succeeded, since confirmAndTest() is what clears it. The refresh
    // then disables the test buttons at once.
    m_testStarting = true;
    refresh();
    QCoro::connect(confirmAndTest(saved->id), this, [] {});
}

QCoro::Task<> JobSheet::confirmAndTest(QUuid jobId)
{
    // The run must be of what the person saw and saved here: confirm it first, then start it.
    QPointer<JobSheet> self(this);
    // Taken before the wait, so the function works with a local reference. After the wait, self
    // has to be checked before any member is used, as the sheet may have been closed and deleted
    // meanwhile.
    JobOperations &jobs = m_jobs;
    const bool confirmed = co_await jobs.approveJob(jobId, JobActor::user, JobLogEvent::approved);
    if (!self)
        co_return;
    m_testStarting = false;
    // Read again after the wait: the job may have been changed or removed in the meantime. Without
    // a confirmation or without a job no run is started, and the refresh below makes the button
    // usable again.
    const std::optional<Job> job = jobs.jobWithId(jobId);
    if (confirmed && job) {
        try {
            // Starting can give no run or throw an Error. In both cases the previous test run id
            // and the offer to test again stay as they were, and an Error is also written to the
            // log.
            if (const std::optional<JobRun> run = jobs.runner().startRun(*job, JobRunTrigger::test)) {
                m_state.testRunId = run->id;
                m_state.lastAllowedRule.reset();
            }
        } catch (const Error &error) {
            log(u"JobSheet", QStringLiteral("Test run not started: ") + error.description());
        }
    }
    refresh();
}

JobActionSheet *JobSheet::actionSheet() const
{
    return m_actionSheet.data();
}

void JobSheet::addAction()
{
    editAction(jobsheet::newAction());
}

// Opens the action's own sheet for a new or an existing action. Only one can be open at a time; a
// second request is ignored while m_actionSheet is set.
void JobSheet::editAction(const JobAction &action)
{
    if (!m_state.draft || m_actionSheet)
        return;
    QList<JobAction> others;
    for (const JobAction &each : m_state.draft->actions) {
        // The action itself is left out of the list handed over as the others. With A, B and C in
        // the draft, editing B passes A and C, while a new action, whose id is not in the draft,
        // passes all three.
        if (each.id != action.id)
            others.append(each);
    }
    QPointer<JobSheet> self(this);
    JobActionSheet::Hooks hooks;
    hooks.onApply = [self](const JobAction &applied) {
        if (self)
            self->applyAction(applied);
    };
    // Saving from the action's sheet saves the whole job: the action goes into the draft first, so
    // that save() stores it together with all other edits made here. An empty result tells the
    // action's sheet that nothing was stored.
    hooks.onSaveJob = [self](const JobAction &applied) -> std::optional<Job> {
        if (!self)
            return std::nullopt;
        self->applyAction(applied);
        return self->save();
    };
    hooks.onClose = [self] {
        if (self)
            self->closeActionSheet();
    };
    JobActionSheet::Options actionOptions;
    actionOptions.login = m_options.login;
    actionOptions.mcpConfigPath = m_options.mcpConfigPath;
    actionOptions.worktreesOn = settingsStoreOf(m_jobs.state()).settings().experimental.worktrees;
    actionOptions.runView = m_options.runView;
    actionOptions.branches = m_options.branches;
    AppState &state = m_jobs.state();
    // Passed as a function so that the workspaces are read when needed. It captures the
    // application state and not this sheet, so it doesn't depend on the sheet's lifetime.
    actionOptions.workspaces = [&state] { return workspaceStoreOf(state).workspaces(); };
    m_actionSheet =
        new JobActionSheet(m_jobs, m_theme, *m_state.draft, action, others, std::move(hooks), std::move(actionOptions));
    // A sheet that isn't on screen can't carry another one, so the action's sheet is then only
    // created, and stays reachable through actionSheet().
    if (isVisible())
        m_actionSheet->presentAsSheet(this);
}

void JobSheet::applyAction(const JobAction &action)
{
    jobsheet::applyAction(m_state, action, m_state.draft ? m_jobs.jobWithId(m_state.draft->id) : std::nullopt);
    changed();
}

void JobSheet::closeActionSheet()
{
    if (!m_actionSheet)
        return;
    JobActionSheet *sheet = m_actionSheet;
    // Cleared before the window is closed, so a second call during the closing returns at the
    // guard above.
    m_actionSheet = nullptr;
    // Closes the window the action's sheet was presented in, if it has one of its own. When the
    // sheet was not presented it is its own window, and when it sits inside this sheet's window,
    // closing that would take this sheet along.
    if (QWidget *window = sheet->window(); window && window != sheet && window != this->window())
        window->close();
    // Deleted later and not at once, because this is called through the action sheet's own onClose
    // hook, and the sheet may still be running the code that called it.
    sheet->deleteLater();
}

ModalSheet::KeyAction JobSheet::defaultAction()
{
    // Enabled under the same conditions as the Save button, so the key can't save what the button
    // refuses.
    return {[this] { saveAndClose(); }, m_state.draft && !saveProblem()};
}

ModalSheet::KeyAction JobSheet::cancelAction()
{
    return {[this] {
                if (m_onClose)
                    m_onClose();
            },
            true};
}

void JobSheet::showEvent(QShowEvent *event)
{
    // The form takes the height it needs between 420 and 640 pixels, and scrolls beyond that.
    if (m_scroll && m_formWidget)
        m_scroll->setMinimumHeight(std::clamp(m_formWidget->sizeHint().height(), 420, 640));
    ModalSheet::showEvent(event);
    if (!m_state.scrollTarget || !m_scroll)
        return;
    // After the form is laid out: bring the asked-for section to the top, then forget it.
    QPointer<JobSheet> self(this);
    // The zero timer runs after control returns to the event loop. The sheet may be gone by then,
    // or an earlier timer may have used up the target if the sheet was shown twice, so both are
    // checked again.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_state.scrollTarget)
            return;
        // The target is the object name of a widget in the form. Its top in form coordinates is
        // also the scroll position that brings it to the top: a section at 700 needs the value
        // 700, which the scroll bar limits to its maximum. A name that isn't found leaves the
        // position alone.
        if (QWidget *section = self->m_formWidget->findChild<QWidget *>(*self->m_state.scrollTarget))
            self->m_scroll->verticalScrollBar()->setValue(section->mapTo(self->m_formWidget, QPoint(0, 0)).y());
        self->m_state.scrollTarget.reset();
    });
}

} // namespace bramblet
