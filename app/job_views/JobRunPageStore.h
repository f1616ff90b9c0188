#pragma once

// The view state of run pages and item rows, kept by run and by item so that a page rebuilt for
// the same run (the jobs pages rebuild theirs on every selection) finds what the person had open,
// and so that deferred work (a confirmation's afterConfirm, the delayed mark-done) writes into the
// state and not into a widget that may be gone. Also the per-run caches of the output view's text
// and of whether the run's folder lies in a git repository. GUI thread only.

#include "job_views/JobItemClosing.h"
#include "jobs/JobItem.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

struct JobRunViewState {
    bool showsOutput = false;
    std::optional<QString> runAgentError;
    bool showsTechnicalFacts = false;
    QSet<int> openCommandRows; // positions in the run's command results
};

struct JobItemRowState {
    std::optional<bool> openState;
    bool isChecked = false;
    std::optional<QString> noteAction;
    QString noteText;
    std::optional<QString> startError;
    std::optional<JobItemClosing> closing;
    QString whyText;
    bool deletesBranch = false;
    std::optional<QUuid> callActionId;
    bool isSnoozing = false;
};

// What the output view read of a run: readable lines and the raw event text.
struct JobOutputText {
    QStringList lines;
    QString raw;
};

class JobRunPageStore : public QObject {
    Q_OBJECT

public:
    explicit JobRunPageStore(QObject *parent = nullptr);

    const JobRunViewState &run(const QUuid &runId) const;
    void updateRun(const QUuid &runId, const std::function<void(JobRunViewState &)> &change);

    const JobItemRowState &item(const QString &rowKey) const;
    void updateItem(const QString &rowKey, const std::function<void(JobItemRowState &)> &change);

    const JobOutputText *output(const QUuid &runId) const;
    void setOutput(const QUuid &runId, JobOutputText text);
    // Lines of the agent's error output naming refused actions, read once per finished run.
    const QStringList *codexHint(const QUuid &runId) const;
    void setCodexHint(const QUuid &runId, QStringList lines);
    // Whether the run's folder lies in a git repository: false for a skipped run or one without a
    // folder; none until the walk up the folder's parents for a ".git", started by the first
    // question and run off the GUI thread, has answered (then runStateChanged is emitted).
    std::optional<bool> folderInGitRepo(const QUuid &runId, const QString &folder, bool skipped);

signals:
    void runStateChanged(const QUuid &runId);
    void itemStateChanged(const QString &rowKey);
    void outputLoaded(const QUuid &runId);

private:
    QHash<QUuid, JobRunViewState> m_runs;
    QHash<QString, JobItemRowState> m_items;
    QHash<QUuid, JobOutputText> m_outputs;
    QHash<QUuid, QStringList> m_codexHints;
    QHash<QUuid, bool> m_inGitRepo;
    QSet<QUuid> m_checkingGitRepo;
};

} // namespace bramblet
