#pragma once

// What the jobs pages are built over: the job operations (state, runner, approvals, log), the theme,
// and the pieces other parts of the job views supply, each optional: the run's page, a run's output
// page and a run's menu entries. Where a piece is missing the page shows
// a plain stand-in, so every page works on its own.

#include "jobs/JobRun.h"
#include "model/Job.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace bramblet {

class JobOperations;
class Theme;

struct JobPagesContext {
    JobOperations *operations = nullptr;
    Theme *theme = nullptr;

    struct RunPageOptions {
        bool showsOpenInSidebar = true;
        std::function<void(const QUuid &runId)> onShowRun;
        // The run details block is shown; the page keeps the switch, and the run's page turns it
        // off through onHideDetails when its details line is clicked.
        bool runDetailsShown = false;
        std::function<void()> onHideDetails;
        // Scrolls the surrounding page to the view with that identifier.
        std::function<void(const QUuid &)> scrollTo;
    };
    // A run's page; empty: the run's status, dates and result as plain lines.
    std::function<QWidget *(const Job &, const JobRun &, const RunPageOptions &, QWidget *parent)> runPage;
    // A run's output as a whole page with a way back; empty: the final message as plain text.
    std::function<QWidget *(const Job &, const JobRun &, std::function<void()> onBack, QWidget *parent)> outputPage;
    // Entries for one run in the job's menu ("Open Conversation", "Show Output", ...); empty: "Show
    // Output" alone.
    std::function<void(QMenu *, const Job &, const JobRun &, std::function<void()> showOutput)> runCommands;
    // The harness's display name; empty: the registry's, else the id.
    std::function<QString(const QString &harnessId)> harnessName;
    std::function<QDateTime()> clock;

    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTimeUtc(); }
    QString agentName(const QString &harnessId) const;
};

} // namespace bramblet
