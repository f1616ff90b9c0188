#pragma once

// A table block: the first 10 of at most 200 rows as a grid, "Show All N Rows" for the rest of the
// 200, and a note once a longer table shows all it keeps. Link cells open only what the job allows.

#include "job_views/JobReportEnvironment.h"
#include "jobs/JobReportBlock.h"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace bramblet {

class JobReportGrid;
class ThemedLabel;

class JobReportTableView : public QWidget {
    Q_OBJECT

public:
    static constexpr int keptRowLimit = 200;
    static constexpr int shownRowLimit = 10;

    JobReportTableView(const JobReportEnvironment &environment, const JobReportBlock::Table &table,
                       QWidget *parent = nullptr);

    bool showsAll() const { return m_showsAll; }
    void showAll();

    JobReportGrid *grid() const { return m_grid; }
    QPushButton *showAllButton() const { return m_showAllButton; }
    ThemedLabel *note() const { return m_note; }

private:
    void rebuild();

    JobReportEnvironment m_environment;
    JobReportBlock::Table m_table;
    bool m_showsAll = false;
    QVBoxLayout *m_layout;
    JobReportGrid *m_grid = nullptr;
    QPushButton *m_showAllButton = nullptr;
    ThemedLabel *m_note = nullptr;
};

} // namespace bramblet
