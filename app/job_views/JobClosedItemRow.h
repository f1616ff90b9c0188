#pragma once

// Two rows of a job's earlier items: an item that is done or dismissed (its kind, how and when it
// was closed, Reopen and Show Run), and a run whose commands finished and whose agent waits for Run
// Agent (its status, when the commands ran, their output, Run Agent, Show Run and Dismiss). The
// rows keep no state; every button calls what the earlier-items view passed, and a failure it keeps
// shows under the buttons.

#include "jobs/JobItem.h"
#include "jobs/JobRun.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace bramblet {

class Theme;

class JobClosedItemRow : public QWidget {
    Q_OBJECT

public:
    JobClosedItemRow(Theme &theme, const JobItem &item, std::optional<QString> error, std::function<void()> onReopen,
                     std::function<void()> onShowRun, const QDateTime &now, QWidget *parent = nullptr);

    // "Diff · Rejected · Why: late · Today 09:05".
    static QString summary(const JobItem &item, const QDateTime &now);
    static QString kindWord(JobItemType type);
    // The status symbol's name.
    static QString symbolFor(JobItemStatus status);

    QLabel *titleLabel() const { return m_title; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *showRunButton() const { return m_showRun; }

private:
    QLabel *m_title;
    QLabel *m_summary;
    QLabel *m_refiled = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_reopen;
    QPushButton *m_showRun;
};

class JobAgentWaitingRow : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onRunAgent;
        std::function<void()> onOpenRun;
        std::function<void()> onDismiss;
        // The run's command results (the run page's view); empty: none shown.
        std::function<QWidget *(const JobRun &run)> commandResults;
    };

    JobAgentWaitingRow(Theme &theme, const JobRun &run, std::optional<QString> error, Actions actions,
                       const QDateTime &now, QWidget *parent = nullptr);

    static QString ranText(const JobRun &run, const QDateTime &now);
    // "Starts Claude Code with the output of the commands in its prompt".
    static QString runAgentTooltip(const JobRun &run);
    static QString dismissHelp();
    static QString symbolFor(JobRunOutcome outcome);

    QLabel *errorLabel() const { return m_error; }
    QPushButton *runAgentButton() const { return m_runAgent; }
    QPushButton *showRunButton() const { return m_showRun; }
    QPushButton *dismissButton() const { return m_dismiss; }

private:
    QLabel *m_error = nullptr;
    QPushButton *m_runAgent;
    QPushButton *m_showRun;
    QPushButton *m_dismiss;
};

} // namespace bramblet
