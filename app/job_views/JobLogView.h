#pragma once

// The jobs log on the Jobs page: this computer's record of what happened to jobs outside their
// runs, newest line first, with a filter by job and one by actor. It reads the log when shown and
// again after every line the application writes; at most the newest 2000 matching lines are built.

#include "jobs/JobLog.h"
#include "ui/ThemeFill.h"

#include <QDateTime>

#include <optional>

class QScrollArea;

namespace bramblet {

class JobOperations;
class SettingsMenuPicker;

class JobLogView : public ThemeFill {
    Q_OBJECT

public:
    JobLogView(JobOperations &operations, Theme &theme, std::optional<QDateTime> now = std::nullopt,
               QWidget *parent = nullptr);

    const QList<JobLogEntry> &entries() const { return m_entries; }
    const JobLogFilter &filter() const { return m_filter; }
    void setFilter(const JobLogFilter &filter);
    // The rows shown now, and the note or empty heading.
    int rowCount() const { return m_rowCount; }
    QString noteText() const { return m_note; }
    QString emptyHeading() const { return m_emptyHeading; }

    void reload();

private:
    void redraw();

    JobOperations &m_operations;
    Theme &m_theme;
    std::optional<QDateTime> m_now;
    QList<JobLogEntry> m_entries;
    JobLogFilter m_filter;
    QScrollArea *m_scroll;
    QWidget *m_header;
    SettingsMenuPicker *m_jobPicker = nullptr;
    SettingsMenuPicker *m_actorPicker = nullptr;
    int m_rowCount = 0;
    QString m_note;
    QString m_emptyHeading;
};

} // namespace bramblet
