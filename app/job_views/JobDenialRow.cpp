/*
 * Shows one denied tool use and lets the person add a matching permission rule to the job or to
 * one of its actions. The constructor builds the text and, where rules can be offered, the button
 * with its menu; `allow` stores a chosen rule and `refresh` then swaps the button for the
 * "Allowed" label. The job passed in serves for its id and for deciding what to offer, while the
 * allowed rules are read from the stored job each time.
 */
#include "job_views/JobDenialRow.h"

#include "job_views/JobPageKit.h"
#include "job_views/JobRunPageModel.h"
#include "job_views/JobRunPageParts.h"
#include "model/AgentLaunchSettings.h"
#include "ui/HoverCursor.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// Reading and writing share this key, so a rule that `allow` stores is found again by
// `allowedRules`.
const QString allowedToolsKey = QStringLiteral("allowedTools");

// The result points into the `job` passed in, so it is valid only while that object lives and its
// actions aren't changed. It is null when the action has been removed from the job; callers must
// check.
AgentProviderLaunchSettings *denialTarget(Job &job, const std::optional<QUuid> &actionId)
{
    if (!actionId) {
        return &job.launch;
    }
    for (JobAction &action : job.actions) {
        if (action.id == *actionId) {
            return &action.launch;
        }
    }
    return nullptr;
}

QStringList denialAllowedList(const AgentProviderLaunchSettings &settings)
{
    const auto it = settings.values.constFind(allowedToolsKey);
    // A missing setting and one that isn't a list of strings both count as no allowed rules.
    if (it == settings.values.cend() || !it->asStringList()) {
        return {};
    }
    return normalizedStringList(*it->asStringList());
}

} // namespace

JobDenialRow::JobDenialRow(JobRunPageContext context, JobDenial denial, Job job, std::optional<QUuid> actionId,
                           QString folder, std::function<void(const QString &)> onAllow, QWidget *parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_denial(std::move(denial))
    , m_job(std::move(job))
    , m_actionId(actionId)
    , m_folder(std::move(folder))
    , m_onAllow(std::move(onAllow))
{
    Theme &theme = *m_context.theme;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(
        jobPlainLabel(theme, m_denial.toolName, systemFont(15, QFont::Medium), &Theme::textStrong, true, this));
    // A summary equal to the tool's name would print the same words twice, so it is left out.
    if (const std::optional<QString> summary = m_denial.inputSummary(); summary && *summary != m_denial.toolName) {
        // At most three lines of what the agent tried.
        QStringList lines = summary->split(u'\n');
        // Five lines become the first three with "…" right after the third. The tooltip holds
        // more, up to 2000 characters.
        QString shown = lines.mid(0, 3).join(u'\n');
        if (lines.size() > 3) {
            shown += QStringLiteral("…");
        }
        ThemedLabel *input =
            jobPlainLabel(theme, shown, systemFont(13, QFont::Normal, true), &Theme::textSecondary, true, this);
        input->setToolTip(summary->left(2000));
        input->setObjectName(QStringLiteral("denialInput"));
        column->addWidget(input);
    }
    layout->addLayout(column, 1);
    layout->addSpacing(8);

    const bool offersAllow =
        m_job.harness.id() == QLatin1String("claude") && (!m_actionId || m_job.actionWithId(*m_actionId).has_value());
    // Without the offer `m_allow` and `m_allowed` stay null and `m_rules` stays empty, which is
    // why `refresh` checks the button first.
    if (!offersAllow) {
        return;
    }
    m_rules = m_denial.permissionRules(m_folder);
    m_allowed = jobPlainLabel(theme, QString(), systemFont(13), &Theme::textSecondary, false, this);
    layout->addWidget(m_allowed, 0, Qt::AlignTop);
    m_allow = new JobSplitButton(theme, QStringLiteral("Allow"), false, this);
    // `value(0)` gives an empty string when there are no rules, where `first()` would need a
    // non-empty list.
    m_allow->setToolTip(jobDenialAllowTooltip(m_rules.value(0), m_denial.toolName, m_actionId.has_value()));
    setHoverCursor(m_allow);
    auto *menu = new QMenu(m_allow);
    for (const QString &rule : m_rules) {
        QAction *entry = menu->addAction(rule);
        connect(entry, &QAction::triggered, this, [this, rule] { allow(rule); });
    }
    m_allow->setMenu(menu);
    // A click on the button itself takes the first candidate rule; the menu lists that one and the
    // rest.
    connect(m_allow, &QToolButton::clicked, this, [this] {
        if (!m_rules.isEmpty()) {
            allow(m_rules.first());
        }
    });
    layout->addWidget(m_allow, 0, Qt::AlignTop);
    refresh();
}

QStringList JobDenialRow::allowedRules() const
{
    if (!m_context.jobWithId) {
        return {};
    }
    std::optional<Job> stored = m_context.jobWithId(m_job.id);
    if (!stored) {
        return {};
    }
    const AgentProviderLaunchSettings *target = denialTarget(*stored, m_actionId);
    return target ? denialAllowedList(*target) : QStringList();
}

void JobDenialRow::refresh()
{
    if (!m_allow) {
        return;
    }
    const std::optional<QString> allowed = jobDenialAllowedRule(m_rules, allowedRules());
    m_allowed->setVisible(allowed.has_value());
    m_allowed->setText(allowed ? QStringLiteral("Allowed: ") + *allowed : QString());
    m_allow->setVisible(!allowed.has_value());
}

void JobDenialRow::allow(const QString &rule)
{
    if (!m_context.jobWithId) {
        return;
    }
    // Starts from the stored job and not from `m_job`, since the whole job is handed back below
    // and the older copy would undo edits made after the row was built.
    std::optional<Job> stored = m_context.jobWithId(m_job.id);
    if (!stored) {
        return;
    }
    AgentProviderLaunchSettings *target = denialTarget(*stored, m_actionId);
    if (!target) {
        return;
    }
    QStringList list = denialAllowedList(*target);
    // A rule already in the list ends the call before any write, so repeated clicks add no
    // duplicate and don't call `m_onAllow` again.
    if (list.contains(rule)) {
        return;
    }
    list.append(rule);
    target->values.insert(allowedToolsKey, AgentSettingValue(list));
    if (m_context.updateJobKeepingApproval) {
        m_context.updateJobKeepingApproval(*stored);
    }
    if (m_onAllow) {
        m_onAllow(rule);
    }
    // Comes after the update because `refresh` reads the stored job to decide between the label
    // and the button.
    refresh();
}

} // namespace bramblet
