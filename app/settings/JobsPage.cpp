// The Jobs page: pausing all jobs, how many runs go at once, the daily limit of automatic runs,
// notifications, opening at login while schedules run here; the run history's disk use and the
// clean-up of old runs; the files that count as code; the job worktrees no item uses; and the jobs
// scheduled on this computer with their next run. The job actions go through the jobs port;
// without one they are disabled.

#include "settings/JobsPage.h"
#include "model/Error.h"
#include "model/JobSettings.h"
#include "model/Log.h"
#include "settings/LeftoverWorktrees.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsDecisions.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsStepper.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextEditor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace bramblet {

namespace {

using S = Configuration::Settings;

// The row is built with this text, and refreshJobs later sets it again, adding the port's pause
// failure when there is one.
const QString kPauseDetail =
    QStringLiteral("While Pause Jobs is on, Bramblet skips scheduled runs and refuses runs started through the API on "
                   "this computer; runs already running finish, and you can still start runs yourself.");

// Makes an empty, wrapping label whose red stays the same in every theme, because its color
// function ignores the theme it is given. The text can be selected with the mouse, so a system
// error can be copied out of the page.
ThemedLabel *redText(Theme &theme, const QString &name)
{
    auto *label = new ThemedLabel(theme, {}, systemFont(12), [](const Theme &) { return QColor(0xEF, 0x44, 0x44); });
    label->setObjectName(name);
    label->setWrapping(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Builds the groups from top to bottom, then hooks up the change signals and fills in the live
// values. m_jobs is a shared copy of the port and may be null, so each use in this class checks it
// or sits behind such a check.
JobsSettingsView::JobsSettingsView(SettingsPageContext &context, QWidget *parent)
    : SettingsPage(context.theme, parent)
    , m_model(context.model)
    , m_theme(context.theme)
    , m_ports(context.ports)
    , m_jobs(context.ports.jobs)
{
    setObjectName(QStringLiteral("jobsSettings"));
    addGroup(runsGroup());
    addGroup(historyGroup());
    addGroup(codeFilesGroup());
    // The group keeps a reference to the port rather than a pointer, so it can't be built without
    // one.
    if (m_jobs) {
        addGroup(new LeftoverWorktreesGroup(m_theme, *m_jobs, m_ports.ask));
    }
    // A fixed place in the page for the scheduled jobs. refreshJobs deletes and recreates the
    // group inside it, and the box keeps that group at the end of the page, whenever it appears.
    m_scheduledBox = new QWidget;
    m_scheduledBox->setObjectName(QStringLiteral("scheduledJobs"));
    auto *box = new QVBoxLayout(m_scheduledBox);
    box->setContentsMargins(0, 0, 0, 0);
    addGroup(m_scheduledBox);
    if (m_jobs) {
        // The port is shared and can outlive the page, so its callback holds a guarded pointer
        // instead of this. The destructor also takes the callback off the port.
        QPointer<JobsSettingsView> self(this);
        m_jobs->onJobsChange = [self] {
            if (self) {
                self->refreshJobs();
            }
        };
    }
    connect(&workspaceStoreOf(m_model.state()), &WorkspaceStore::workspacesChanged, this,
            &JobsSettingsView::refreshJobs);
    // This has to come last: refreshJobs uses the pause switch and its row, the login block and
    // the scheduled box, all created above.
    refreshJobs();
}

JobsSettingsView::~JobsSettingsView()
{
    if (m_jobs) {
        m_jobs->onJobsChange = nullptr;
    }
}

// Builds the Runs group. The steppers and the notification switch are bound to the stored
// settings, while the pause switch talks to the jobs port and the login switch to the login item
// service.
SettingsGroup *JobsSettingsView::runsGroup()
{
    QWidget *owner = this;
    auto *group = new SettingsGroup(
        m_theme, QStringLiteral("Runs"),
        QStringLiteral("Bramblet runs one job at a time per folder. Runs past the limit wait in a queue."));
    // Starts off whatever the port says; the refreshJobs call at the end of the constructor sets
    // the real state.
    m_pause = new SettingsSwitch(m_theme, false);
    m_pause->setObjectName(QStringLiteral("pauseJobs"));
    m_pause->setEnabled(m_jobs != nullptr);
    // After passing the change on, the page reads the port again, so the switch shows the state
    // the port really has and the row shows a failure it reports.
    connect(m_pause, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_jobs) {
            m_jobs->setPaused(on);
        }
        refreshJobs();
    });
    m_pauseRow = new SettingsRow(m_theme, QStringLiteral("Pause Jobs"), kPauseDetail, m_pause);
    auto *notify = new SettingsRow(
        m_theme, QStringLiteral("Notify when a job needs attention or fails"),
        QStringLiteral("Bramblet sends a notification for a run only when this is on and the job's Notify setting "
                       "includes that run."),
        boundSwitch(m_model, m_theme,
                    {[](const S &s) { return s.jobs.notificationsEnabled; },
                     [](S &s, bool v) { s.jobs.notificationsEnabled = v; }},
                    owner));

    LoginItemService *login = m_ports.loginItem.get();
    // Without a login item service the switch is shown off and disabled.
    m_launchAtLogin = new SettingsSwitch(m_theme, login && login->isEnabled());
    m_launchAtLogin->setObjectName(QStringLiteral("jobsLaunchAtLogin"));
    m_launchAtLogin->setEnabled(login != nullptr);
    connect(m_launchAtLogin, &QAbstractButton::toggled, this, &JobsSettingsView::setLaunchAtLogin);
    // The divider, the row and the problem text share one widget, so refreshJobs can show or hide
    // them together. The block brings its own divider because it is added by itself, after the
    // rows that addSettingsRows lays out.
    m_loginBlock = new QWidget;
    auto *loginColumn = new QVBoxLayout(m_loginBlock);
    loginColumn->setContentsMargins(0, 0, 0, 0);
    loginColumn->setSpacing(0);
    loginColumn->addWidget(new SettingsDivider(m_theme));
    loginColumn->addWidget(new SettingsRow(
        m_theme, QStringLiteral("Open Bramblet at login"),
        QStringLiteral("Bramblet runs scheduled jobs only while Bramblet is open, so opening Bramblet at login keeps "
                       "the schedules running after a restart."),
        m_launchAtLogin));
    // Stays hidden until setLaunchAtLogin has a failure to show.
    m_loginProblem = redText(m_theme, QStringLiteral("launchAtLoginProblem"));
    m_loginProblem->setContentsMargins(14, 0, 14, 10);
    m_loginProblem->hide();
    loginColumn->addWidget(m_loginProblem);

    addSettingsRows(m_theme, group,
                    {m_pauseRow,
                     new SettingsRow(m_theme, QStringLiteral("Runs at the same time"), std::nullopt,
                                     boundStepper(m_model, m_theme,
                                                  {[](const S &s) { return s.jobs.maxConcurrentRuns; },
                                                   [](S &s, qint64 v) { s.jobs.maxConcurrentRuns = v; }},
                                                  1, 4, 1, std::nullopt, owner)),
                     new SettingsRow(m_theme, QStringLiteral("Automatic runs per day"),
                                     QStringLiteral("Bramblet starts at most this many automatic action runs a day "
                                                    "across all jobs; each job also has its own limit in its sheet."),
                                     boundStepper(m_model, m_theme,
                                                  {[](const S &s) { return s.jobs.dailyAutomaticLimit; },
                                                   [](S &s, qint64 v) { s.jobs.dailyAutomaticLimit = v; }},
                                                  1, 200, 1, std::nullopt, owner)),
                     notify});
    group->addRow(m_loginBlock);
    return group;
}

// Builds the Run History group. The disk use row starts with a placeholder that runMeasurement
// replaces, and the message under it stays hidden until deleteOldRuns has a count to report.
SettingsGroup *JobsSettingsView::historyGroup()
{
    auto *group = new SettingsGroup(m_theme, QStringLiteral("Run History"),
                                    QStringLiteral("Each job keeps its newest 200 runs on this computer. Run history "
                                                   "doesn't sync to your other computers."));
    QPushButton *remove = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Delete Runs Older Than 30 Days"));
    remove->setObjectName(QStringLiteral("deleteOldRuns"));
    remove->setEnabled(m_jobs != nullptr);
    connect(remove, &QPushButton::clicked, this, &JobsSettingsView::deleteOldRuns);
    // Without a port nothing will be measured, so the detail stays empty instead of promising a
    // result.
    m_diskUse =
        new SettingsRow(m_theme, QStringLiteral("Disk use"), m_jobs ? QStringLiteral("Measuring…") : QString(), remove);
    group->addRow(m_diskUse);
    m_deleted = new ThemedLabel(m_theme, {}, systemFont(12), [](const Theme &t) { return t.textSecondary(); });
    m_deleted->setObjectName(QStringLiteral("deletedRunsMessage"));
    m_deleted->setWrapping(true);
    m_deleted->setContentsMargins(14, 10, 14, 10);
    m_deleted->hide();
    group->addRow(m_deleted);
    return group;
}

// Builds the editor for the user's own patterns. The built-in patterns appear only in the
// description and are not put into the editor, so editing can't change them.
SettingsGroup *JobsSettingsView::codeFilesGroup()
{
    auto *group = new SettingsGroup(
        m_theme, QStringLiteral("Files That Run Code"),
        QStringLiteral("When a worktree run changes a file on this list, the diff item waits for you to read the "
                       "files and press I've Reviewed These Files before the tests or the item's actions run. "
                       "Bramblet always checks its own list: ") +
            JobSettings::builtInCodeFilePatterns().join(QStringLiteral(", ")) +
            QStringLiteral(". An entry ending in / is a folder of that name at any depth; an entry with a / in it is "
                           "a path from the top of the repository; any other entry is a file of that name at any "
                           "depth."));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);
    column->addWidget(new ThemedLabel(m_theme, QStringLiteral("Your entries, one per line"), systemFont(12),
                                      [](const Theme &t) { return t.textSecondary(); }));
    m_codeFiles = new SettingsTextEditor(m_theme, m_model.settings().jobs.codeFilePatterns.join(u'\n'), 60);
    m_codeFiles->setObjectName(QStringLiteral("codeFilePatterns"));
    // About five lines; the editor scrolls past them rather than growing the page.
    m_codeFiles->setFixedHeight(96);
    column->addWidget(m_codeFiles);
    // Each change of the text is stored at once; there is no separate save step.
    connect(m_codeFiles, &SettingsTextEditor::textChanged, this, [this](const QString &text) {
        // The editor keeps the text as typed; the stored list is its lines, trimmed.
        m_codeFilesTyped = true;
        const QStringList patterns = codeFilePatternsFromText(text);
        m_model.edit([&](S &s) { s.jobs.codeFilePatterns = patterns; });
    });
    // Changes of the stored list reach the editor only until the user types. After that the typed
    // text wins: writing the trimmed list back would remove a space or an empty line the user has
    // just entered and disturb the cursor.
    followSettings(m_model, m_codeFiles, [this](const S &s) {
        if (!m_codeFilesTyped) {
            const QString shown = s.jobs.codeFilePatterns.join(u'\n');
            if (m_codeFiles->text() != shown) {
                // Without the blocker, setText could reach the textChanged handler above, which
                // would mark the text as typed and store it again.
                const QSignalBlocker block(m_codeFiles);
                m_codeFiles->setText(shown);
            }
        }
    });
    group->addRow(content);
    return group;
}

void JobsSettingsView::showEvent(QShowEvent *event)
{
    SettingsPage::showEvent(event);
    measureDiskUsage();
}

// Does nothing without a port. Otherwise it starts the measurement and returns at once; the result
// arrives later through diskUsageMeasured.
void JobsSettingsView::measureDiskUsage()
{
    if (m_jobs) {
        runMeasurement();
    }
}

// Waits for the port's byte count, then stores it, shows it and announces it, in that order, so a
// receiver of the signal already finds the new value in diskUsage().
QCoro::Task<> JobsSettingsView::runMeasurement()
{
    // The page may be closed during the wait. After it, members are reached only through this
    // guarded pointer, and a result for a closed page is dropped.
    QPointer<JobsSettingsView> self(this);
    // A reference of the coroutine's own keeps the port alive until the measurement ends, even if
    // the page has given up its share.
    std::shared_ptr<JobsSettingsPort> jobs = m_jobs;
    const qint64 bytes = co_await jobs->measureDiskUsage();
    if (self) {
        self->m_diskUsage = bytes;
        self->m_diskUse->detailLabel()->setText(diskUseText(bytes, QLocale()));
        emit self->diskUsageMeasured(bytes);
    }
}

void JobsSettingsView::deleteOldRuns()
{
    if (!m_jobs) {
        return;
    }
    // The cutoff is the present moment less 30 days, not the start of a day: a click on 31 March
    // at 10:00 gives 1 March at 10:00.
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-30);
    const int count = m_jobs->deleteRunsFinishedBefore(cutoff);
    m_deleted->setText(deletedRunsMessage(count));
    m_deleted->show();
    // The clean-up may have freed space, so the figure shown before it is out of date.
    measureDiskUsage();
}

// Asks the service for the change, then reads back what it has. A refusal arrives as an exception,
// which is caught here, logged and shown under the row, so the switch returns to the real state
// with the reason below it.
void JobsSettingsView::setLaunchAtLogin(bool on)
{
    LoginItemService *login = m_ports.loginItem.get();
    if (!login) {
        return;
    }
    std::optional<QString> problem;
    try {
        login->setEnabled(on);
    } catch (const std::exception &error) {
        log(u"JobSettings", QStringLiteral("Failed to update launch at login: ") + errorDescription(error));
        problem = (on ? QStringLiteral("Bramblet couldn't turn on Open at login: ")
                      : QStringLiteral("Bramblet couldn't turn off Open at login: ")) +
            errorDescription(error);
    }
    // The switch shows what is registered now, not what was asked.
    {
        // Moving the switch back would otherwise emit toggled and call this method again, starting
        // another attempt.
        const QSignalBlocker block(m_launchAtLogin);
        m_launchAtLogin->setOn(login->isEnabled());
    }
    // Runs after a success too, so the message of an earlier failure goes away once a change
    // works.
    m_loginProblem->setText(problem.value_or(QString()));
    m_loginProblem->setVisible(problem.has_value());
}

// Brings the page in line with the port: the pause switch and its detail, whether the login block
// is shown, and the list of scheduled jobs. It runs from the constructor, the port's callback, the
// pause switch and the workspace store, so it must give the same result when nothing has changed.
void JobsSettingsView::refreshJobs()
{
    {
        // setOn would otherwise emit toggled, whose handler calls setPaused and then this method
        // again.
        const QSignalBlocker block(m_pause);
        m_pause->setOn(m_jobs && m_jobs->isPaused());
    }
    const std::optional<QString> failure = m_jobs ? m_jobs->pauseFailure() : std::nullopt;
    // The full text is set each time, so a failure is added once and disappears when the port no
    // longer reports it.
    m_pauseRow->detailLabel()->setText(failure ? kPauseDetail + u' ' + *failure : kPauseDetail);

    std::shared_ptr<JobsSettingsPort> jobs = m_jobs;
    const QList<ScheduledJobRow> rows = jobs
        ? scheduledJobRows(
              jobs->allJobs(), [jobs](const Job &job) { return jobs->runsOnThisComputer(job); },
              QDateTime::currentDateTime())
        : QList<ScheduledJobRow>();
    // Opening at login matters here only for schedules that run on this computer. This comes
    // before the early return below because a first call without rows already matches the empty
    // m_shownScheduled and would leave the block visible.
    m_loginBlock->setVisible(!rows.isEmpty());
    // Equal rows keep the group already on screen instead of building it again. With rows to show,
    // the group must also still exist; with none, having no group is the right state.
    if (rows == m_shownScheduled && (m_scheduledGroup || rows.isEmpty())) {
        return;
    }
    m_shownScheduled = rows;
    // Deleting the group takes it out of the box's layout and clears the guarded pointer, so the
    // return below leaves no group behind when the last schedule is gone.
    delete m_scheduledGroup;
    if (rows.isEmpty()) {
        return;
    }
    m_scheduledGroup = new SettingsGroup(m_theme, QStringLiteral("Scheduled on This Computer"), std::nullopt);
    const QList<Workspace> &workspaces = workspaceStoreOf(m_model.state()).workspaces();
    QList<QWidget *> shown;
    for (const ScheduledJobRow &row : rows) {
        // Stays empty when no workspace has the row's id; the job is then listed without a
        // workspace name.
        std::optional<QString> workspaceName;
        for (const Workspace &workspace : workspaces) {
            if (workspace.id == row.workspaceId) {
                workspaceName = workspace.name;
            }
        }
        auto *next = new ThemedLabel(m_theme, nextRunText(row.next, QLocale()), systemFont(12),
                                     [](const Theme &t) { return t.textSecondary(); });
        next->setObjectName(QStringLiteral("nextRun"));
        shown.append(new SettingsRow(m_theme, row.name, workspaceName, next));
    }
    addSettingsRows(m_theme, m_scheduledGroup, shown);
    m_scheduledBox->layout()->addWidget(m_scheduledGroup);
}

// The page is returned as a plain widget; the parent, when given, owns it as in any Qt widget
// tree.
QWidget *makeJobsPage(SettingsPageContext &c, QWidget *parent)
{
    return new JobsSettingsView(c, parent);
}

} // namespace bramblet
