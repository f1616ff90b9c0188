/*
 * Shows whether an action runs automatically and saves a click on the switch at once. The switch
 * position comes from the stored action, while blocker() also looks at m_draft, the sheet's
 * unsaved copy. A click goes through setRunAutomatically(), which stores the value, reads it back,
 * redraws and reports it; setDraft() and outside changes only schedule a redraw through m_burst.
 */
#include "job_views/JobRunAutomaticallyField.h"

#include "job_runner/JobBlockers.h"
#include "job_runner/JobOperations.h"
#include "job_runner/JobRunner.h"
#include "job_views/JobActionSheet.h"
#include "job_views/JobFormParts.h"
#include "jobs/JobRunStore.h"
#include "ui/SettingsSwitch.h"
#include "ui/SheetText.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace bramblet {

JobRunAutomaticallyField::JobRunAutomaticallyField(JobOperations &operations, Theme &theme, QUuid jobId,
                                                   JobAction draft, std::function<void(bool)> onChange, QWidget *parent)
    : QWidget(parent)
    , m_operations(operations)
    , m_theme(theme)
    , m_jobId(jobId)
    , m_draft(std::move(draft))
    , m_onChange(std::move(onChange))
    , m_switch(new SettingsSwitch(theme))
    , m_lines(new QVBoxLayout)
{
    setObjectName(QStringLiteral("actionRunAutomatically"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *switchRow = new QHBoxLayout;
    switchRow->setSpacing(8);
    m_switch->setObjectName(QStringLiteral("actionRunAutomaticallySwitch"));
    m_switch->setAccessibleName(QStringLiteral("Run automatically"));
    switchRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    switchRow->addWidget(new ThemedLabel(theme, QStringLiteral("Run automatically"), systemFont(12),
                                         [](const Theme &t) { return t.text(); }),
                         0, Qt::AlignVCenter);
    switchRow->addStretch(1);
    column->addLayout(switchRow);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(6);
    column->addLayout(m_lines);
    // `clicked` comes from the person's action, not from a position set by code, so showing a
    // stored value does not save it again.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) { setRunAutomatically(on); });
    connect(&operations, &JobOperations::changed, this, [this] { m_burst.schedule(); });
    connect(&operations.runner(), &JobRunner::runsChanged, this, [this](const QUuid &id) {
        if (id == m_jobId)
            m_burst.schedule();
    });
    redraw();
}

void JobRunAutomaticallyField::setDraft(const JobAction &draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    m_burst.schedule();
}

// Worked out afresh on each call from the stored job and the draft. The lambda supplies the
// operations' own check, with the current sandbox state; an empty result means nothing stands in
// the way.
std::optional<QString> JobRunAutomaticallyField::blocker() const
{
    JobOperations &ops = m_operations;
    return jobactionsheet::runAutomaticallyBlocker(
        ops.jobWithId(m_jobId), m_draft, [&ops](const JobAction &saved, const Job &job) {
            return runAutomaticallyBlockerMessage(
                ops.runAutomaticallyBlocker(saved, job, ops.sandboxUnavailableReason()));
        });
}

void JobRunAutomaticallyField::setRunAutomatically(bool on)
{
    const std::optional<Job> saved = m_operations.jobWithId(m_jobId);
    if (saved)
        m_operations.setRunAutomatically(on, m_draft.id, m_jobId);
    // What was stored, not what was asked: a refused turn-on reads as off.
    const std::optional<Job> now = m_operations.jobWithId(m_jobId);
    // A missing job or an action that is not stored counts as off. If turning on is refused,
    // `stored` is false, the switch goes back and m_onChange gets false.
    const std::optional<JobAction> action = now ? now->actionWithId(m_draft.id) : std::nullopt;
    const bool stored = action && action->runsAutomatically;
    // Keeps the draft in step, so that a setDraft() with the same action finds no difference.
    m_draft.runsAutomatically = stored;
    redraw();
    if (saved && m_onChange)
        m_onChange(stored);
}

void JobRunAutomaticallyField::redraw()
{
    m_burst.begin();
    const std::optional<Job> saved = m_operations.jobWithId(m_jobId);
    const std::optional<JobAction> savedAction = saved ? saved->actionWithId(m_draft.id) : std::nullopt;
    const bool isOn = savedAction && savedAction->runsAutomatically;
    const std::optional<QString> standing = blocker();
    {
        const QSignalBlocker quiet(m_switch);
        m_switch->setOn(isOn);
    }
    // A blocker disables the switch only while it is off; an action that already runs
    // automatically can still be turned off.
    m_switch->setEnabled(!standing || isOn);
    // takeAt() hands over the layout item but does not delete its widget, so both are released
    // here. Otherwise old lines would stay visible under the new ones.
    while (QLayoutItem *item = m_lines->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (standing && !isOn) {
        auto *message = new SheetMessage(m_theme, *standing, false);
        message->setObjectName(QStringLiteral("actionRunAutomaticallyBlocker"));
        m_lines->addWidget(message);
    }
    if (saved && savedAction && m_operations.actionChangedSinceLastRun(*savedAction, *saved))
        m_lines->addWidget(new SheetMessage(m_theme, QStringLiteral("Settings changed since the last run"), false));
    // Without a stored job an empty record is used, so this line is still drawn.
    const JobActionRecord record =
        saved ? m_operations.runner().store().state(saved->id).actionRecord(m_draft.id) : JobActionRecord();
    auto *line = jobNoteLabel(m_theme, record.summaryText());
    line->setObjectName(QStringLiteral("actionRunAutomaticallyRecord"));
    m_lines->addWidget(line);
}

} // namespace bramblet
