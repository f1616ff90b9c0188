#pragma once

// One tool use the agent was refused: the tool, what it tried, and for jobs that run Claude Code
// "Allow" with wider and narrower rules, which adds the rule to the allowed tools of the job (or of
// the action the run ran). Once one of the candidate rules is allowed the row says which.

#include "job_views/JobRunPageContext.h"
#include "jobs/JobRun.h"

#include <QWidget>

#include <functional>

class QToolButton;

namespace bramblet {

class ThemedLabel;

class JobDenialRow : public QWidget {
    Q_OBJECT

public:
    JobDenialRow(JobRunPageContext context, JobDenial denial, Job job, std::optional<QUuid> actionId, QString folder,
                 std::function<void(const QString &rule)> onAllow, QWidget *parent = nullptr);

    // Reads the stored job again and shows "Allowed: ..." or the menu.
    void refresh();
    // Adds the rule to the stored job's (or action's) allowed tools; nothing when it is there.
    void allow(const QString &rule);

    QStringList candidateRules() const { return m_rules; }
    QToolButton *allowButton() const { return m_allow; }
    ThemedLabel *allowedLabel() const { return m_allowed; }
    // The rules already allowed, read from the stored job.
    QStringList allowedRules() const;

private:
    JobRunPageContext m_context;
    JobDenial m_denial;
    Job m_job;
    std::optional<QUuid> m_actionId;
    QString m_folder;
    std::function<void(const QString &)> m_onAllow;
    QStringList m_rules;
    QToolButton *m_allow = nullptr;
    ThemedLabel *m_allowed = nullptr;
};

} // namespace bramblet
