#pragma once

// What a run's agent wrote, in place of the run's page: the event stream as readable lines, the
// final message and the error output, with "Raw" for the unparsed event text. The files are read
// and parsed away from the GUI thread and kept per run in the page store, so opening the view again
// reads nothing; the text sits in a log view that draws only the lines in sight.

#include "job_views/JobRunPageContext.h"
#include "job_views/JobRunPageModel.h"
#include "job_views/JobRunPageStore.h"
#include "jobs/JobRun.h"

#include <QWidget>

class QAbstractButton;

namespace bramblet {

class LogTextView;
class SettingsSwitch;

class JobOutputView : public QWidget {
    Q_OBJECT

public:
    JobOutputView(JobRunPageContext context, const JobRun &run, QWidget *parent = nullptr);

    bool isLoaded() const { return m_loaded; }
    bool showsRaw() const;
    void setShowsRaw(bool raw);
    // The text shown now, lines joined with line feeds.
    QString shownText() const;
    QAbstractButton *backButton() const { return m_back; }
    LogTextView *textView() const { return m_text; }

    // Reads and parses the run's output (any thread).
    static JobOutputText readOutput(const QString &runFolder, JobEventFormat format);

signals:
    void back();
    void loaded();

private:
    void load();
    void show(const JobOutputText &text);
    void fill();

    JobRunPageContext m_context;
    JobRun m_run;
    QAbstractButton *m_back = nullptr;
    SettingsSwitch *m_raw = nullptr;
    LogTextView *m_text = nullptr;
    JobOutputText m_output;
    bool m_loaded = false;
};

} // namespace bramblet
