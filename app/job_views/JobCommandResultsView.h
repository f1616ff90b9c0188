#pragma once

// The "Commands" section of a run's page: one row per command that ran before the agent with its
// status and duration, and while the commands run a last row with the one running now. A row opens
// to the command line, its folder and the first 64 KB of its standard output and error, read away
// from the GUI thread when the row opens; "Show in File Manager" reveals a longer file.

#include "job_views/JobRunPageContext.h"
#include "jobs/JobRun.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace bramblet {

class ThemedLabel;

class JobCommandResultsView : public QWidget {
    Q_OBJECT

public:
    JobCommandResultsView(JobRunPageContext context, QWidget *parent = nullptr);
    ~JobCommandResultsView() override;

    // Rows are kept by position; an open row stays open while results are appended after it.
    void setRun(const JobRun &run, const std::optional<JobCommandProgress> &progress);

    qsizetype rowCount() const { return m_rows.size(); }
    bool hasProgressRow() const;
    QString progressText() const;
    QAbstractButton *rowButton(int index) const;
    // The panel of an open row once its files are read; null otherwise.
    QWidget *outputPanel(int index) const;
    QString rowStatusText(int index) const;

    // The files of the command at `index` (0-based).
    static QString outputFile(const QString &runFolder, int index, bool standardError);

signals:
    void panelLoaded(int index);

private:
    struct Row;
    void toggle(int index);
    void updateRow(int index);
    void loadPanel(int index);

    JobRunPageContext m_context;
    JobRun m_run;
    QString m_runFolder;
    QVBoxLayout *m_list = nullptr;
    QList<Row *> m_rows;
    QWidget *m_progressRule = nullptr;
    QWidget *m_progressRow = nullptr;
    ThemedLabel *m_progressLabel = nullptr;
};

} // namespace bramblet
