/*
 * Shows the jobs log as a scrolling list under a header with two filter pickers. Data flows one
 * way: reload() copies the entries from JobOperations into m_entries, and redraw() runs them with
 * m_filter through jobLogViewModel and builds the header and list anew from the result. A picker
 * doesn't change its own display; it queues a setFilter() call, which stores the new filter and
 * redraws. A new log version goes through reload() and keeps the filter. Widgets from an earlier
 * redraw are discarded, so pointers to them mustn't be kept.
 */
#include "job_views/JobLogView.h"

#include "job_runner/JobOperations.h"
#include "job_views/JobDetailModels.h"
#include "job_views/JobPageKit.h"
#include "jobs/JobSnooze.h"
#include "model/SanitizedText.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QDir>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// Rows are made in batches as the reader scrolls towards the end.
constexpr int logRowBatch = 150;

// A position in this list is the value the actor picker carries, so the order here is the menu's
// order. The empty optional comes first and means no filter by actor; JobActor::api, for example,
// travels as 2.
const QList<std::optional<JobActor>> logActorOptions{std::nullopt,   JobActor::user,     JobActor::api,
                                                     JobActor::sync, JobActor::bramblet, JobActor::upgrade};

// Builds one line of the log: time, then title with optional job name and detail beneath, then
// actor. The row belongs to `parent`, and an empty `jobName` or detail simply leaves its label
// out.
QWidget *logRow(Theme &theme, const JobLogEntry &entry, const QDateTime &now, const std::optional<QString> &jobName,
                QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 7, 8, 7);
    line->setSpacing(12);
    const auto selectable = [](ThemedLabel *label) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    auto *time = selectable(jobLabel(theme, jobLogDateText(entry.date, now), 12, QFont::Normal,
                                     jobRoleColor(JobTextRole::textTertiary), false, row));
    // The fixed width makes the middle column start at the same place in each row: 8 margin + 120
    // + 12 spacing = 140 pixels from the left.
    time->setFixedWidth(120);
    line->addWidget(time, 0, Qt::AlignTop);
    auto *middle = new QVBoxLayout;
    middle->setSpacing(3);
    auto *head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(selectable(jobLabel(theme, jobLogEventTitle(entry.event), 13, QFont::Medium,
                                        jobRoleColor(JobTextRole::textStrong), false, row)));
    if (jobName)
        head->addWidget(selectable(
            jobLabel(theme, *jobName, 13, QFont::Normal, jobRoleColor(JobTextRole::textSecondary), false, row)));
    head->addStretch(1);
    middle->addLayout(head);
    if (const std::optional<QString> detail = entry.displayDetail()) {
        auto *label = selectable(
            jobLabel(theme, *detail, 12, QFont::Normal, jobRoleColor(JobTextRole::textSecondary), true, row));
        // Caps a long detail at three lines of text plus 2 pixels; with a line spacing of 15 that
        // is 47 pixels.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 3 + 2);
        middle->addWidget(label);
    }
    line->addLayout(middle, 1);
    line->addSpacing(8);
    line->addWidget(selectable(jobLabel(theme, jobActorTitle(entry.actor), 12, QFont::Medium,
                                        jobRoleColor(JobTextRole::textSecondary), false, row)),
                    0, Qt::AlignTop);
    return row;
}

} // namespace

JobLogView::JobLogView(JobOperations &operations, Theme &theme, std::optional<QDateTime> now, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_operations(operations)
    , m_theme(theme)
    , m_now(std::move(now))
{
    setObjectName(QStringLiteral("jobLogView"));
    theme.follow(this, [this] { setPalette(m_theme.palette()); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setFixedHeight(36);
    column->addWidget(m_header);
    column->addWidget(jobRule(theme));
    m_scroll = jobScrollArea(this);
    column->addWidget(m_scroll, 1);
    // Both m_header and m_scroll must exist before the first reload(), because redraw() uses them
    // without a check.
    connect(&operations, &JobOperations::jobLogVersionChanged, this, [this] { reload(); });
    reload();
}

// Redraws from the entries already held, without asking the log again. Since the redraw replaces
// both pickers, their handlers must not call this directly.
void JobLogView::setFilter(const JobLogFilter &filter)
{
    m_filter = filter;
    redraw();
}

void JobLogView::reload()
{
    m_entries = m_operations.jobLog().entries();
    redraw();
}

void JobLogView::redraw()
{
    const QString logPath = QDir(m_operations.jobLog().folder()).filePath(QStringLiteral("log.jsonl"));
    const JobLogViewModel model = jobLogViewModel(m_entries, m_filter, logPath);
    // Counts the matching rows in the model, not the widgets made so far: with 320 matches this is
    // 320 while the first batch has built 150.
    m_rowCount = int(model.rows.size());
    m_note = model.note.value_or(QString());
    m_emptyHeading = model.emptyHeading.value_or(QString());

    // A widget can have just one layout, so the old one has to go at once or the new bar wouldn't
    // be installed. Deleting a layout leaves its widgets alive, hence the separate loop; they are
    // released later, when control is back in the event loop.
    delete m_header->layout();
    for (QWidget *child : m_header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    auto *bar = new QHBoxLayout(m_header);
    bar->setContentsMargins(18, 0, 18, 0);
    bar->setSpacing(10);
    bar->addWidget(jobElidedLabel(m_theme, QStringLiteral("LOG · THIS COMPUTER"), 12, QFont::DemiBold,
                                  jobRoleColor(JobTextRole::textTertiary), m_header),
                   1);
    // The empty string is the entry for all jobs. It has no name in jobNames, so the title lookup
    // falls back to "All jobs".
    QList<QVariant> jobOptions{QString()};
    QHash<QString, QString> jobNames;
    for (const auto &[id, name] : model.jobChoices) {
        // Options, names and the current selection must all write the id without braces, or the
        // picker's value wouldn't match its entry.
        const QString key = id.toString(QUuid::WithoutBraces);
        jobOptions.append(key);
        jobNames.insert(key, sanitizedSingleLine(name));
    }
    const QString selectedJob = m_filter.jobId ? m_filter.jobId->toString(QUuid::WithoutBraces) : QString();
    m_jobPicker = new SettingsMenuPicker(
        m_theme, jobOptions, selectedJob,
        [jobNames](const QVariant &value) { return jobNames.value(value.toString(), QStringLiteral("All jobs")); },
        std::nullopt, m_header);
    m_jobPicker->setToolTip(QStringLiteral("Show the lines of one job"));
    connect(m_jobPicker, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
        JobLogFilter next = m_filter;
        next.jobId = value.toString().isEmpty() ? std::nullopt : std::optional<QUuid>(QUuid(value.toString()));
        // Queued so that the picker finishes emitting its signal before setFilter() replaces it.
        // With `this` as the context, the call is dropped if the view is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, next] { setFilter(next); }, Qt::QueuedConnection);
    });
    bar->addWidget(m_jobPicker);
    QList<QVariant> actorOptions;
    for (int i = 0; i < logActorOptions.size(); ++i)
        actorOptions.append(i);
    const int selectedActor = int(logActorOptions.indexOf(m_filter.actor));
    m_actorPicker = new SettingsMenuPicker(
        m_theme, actorOptions, selectedActor,
        [](const QVariant &value) {
            // An index outside the list yields an empty optional, which reads as "Everyone".
            const std::optional<JobActor> actor = logActorOptions.value(value.toInt());
            return actor ? jobActorTitle(*actor) : QStringLiteral("Everyone");
        },
        std::nullopt, m_header);
    m_actorPicker->setToolTip(QStringLiteral("Show the lines of one actor"));
    connect(m_actorPicker, &SettingsMenuPicker::selectionChanged, this, [this](const QVariant &value) {
        JobLogFilter next = m_filter;
        next.actor = logActorOptions.value(value.toInt());
        QMetaObject::invokeMethod(
            this, [this, next] { setFilter(next); }, Qt::QueuedConnection);
    });
    bar->addWidget(m_actorPicker);

    auto *content = new QWidget;
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(10, 0, 10, 16);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    outer->addLayout(column, 1);
    outer->addStretch(0);
    // The extra 20 covers the left and right margins of 10, leaving at most 900 pixels for the
    // rows.
    content->setMaximumWidth(900 + 20);
    if (model.rows.isEmpty()) {
        auto *empty = new QVBoxLayout;
        empty->setContentsMargins(8, 16, 8, 0);
        empty->setSpacing(6);
        empty->addWidget(jobLabel(m_theme, m_emptyHeading, 13, QFont::Medium, jobRoleColor(JobTextRole::textSecondary),
                                  false, content));
        empty->addWidget(jobLabel(m_theme, QString::fromUtf8(jobLogExplanation), 12, QFont::Normal,
                                  jobRoleColor(JobTextRole::textTertiary), true, content));
        column->addLayout(empty);
    } else {
        // Taken once per redraw, so the dates in one list are all worded against the same moment.
        // A time given to the constructor replaces the clock.
        const QDateTime now = m_now.value_or(QDateTime::currentDateTimeUtc());
        const QList<Job> jobs = m_operations.allJobs();
        const auto currentName = [&jobs](const std::optional<QUuid> &id) -> std::optional<QString> {
            for (const Job &job : jobs) {
                if (id && job.id == *id)
                    return job.name;
            }
            return std::nullopt;
        };
        auto *rows = new QVBoxLayout;
        rows->setSpacing(0);
        // Rows get a layout of their own, so that batches added later still land above the note
        // and the closing stretch.
        column->addLayout(rows);
        // Builds the next batch of rows; the scroll bar asks for more near its end.
        auto built = std::make_shared<int>(0);
        const auto more = [this, rows, content, model, now, currentName, built] {
            // The counter is shared because `more` is copied into the connection below; each copy
            // must go on where the last batch ended. For 320 rows the successive ends are 150, 300
            // and 320, after which the loop does nothing.
            const int until = std::min<int>(*built + logRowBatch, int(model.rows.size()));
            for (; *built < until; ++*built) {
                const JobLogEntry &entry = model.rows.at(*built);
                rows->addWidget(
                    logRow(m_theme, entry, now, jobLogRowJobName(entry, currentName(entry.jobId)), content));
            }
        };
        more();
        // With `content` as the context, the connection ends when this list is deleted by a later
        // redraw.
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, content,
                [bar = m_scroll->verticalScrollBar(), more](int value) {
                    // With a maximum of 3000 this holds from 2601 on. If the maximum is under 400,
                    // any change of value passes.
                    if (value > bar->maximum() - 400)
                        more();
                });
        if (model.note) {
            auto *note = jobLabel(m_theme, *model.note, 12, QFont::Normal, jobRoleColor(JobTextRole::textTertiary),
                                  true, content);
            note->setTextInteractionFlags(Qt::TextSelectableByMouse);
            note->setContentsMargins(8, 12, 8, 0);
            column->addWidget(note);
        }
    }
    column->addStretch(1);
    // takeWidget() hands the old list back to the caller, who must then delete it. Doing that
    // later avoids destroying widgets that may still be handling an event.
    QWidget *old = m_scroll->takeWidget();
    if (old)
        old->deleteLater();
    setJobScrollContent(m_scroll, content);
}

} // namespace bramblet
