#pragma once

// A numbers block as a grid: one row per metric with its value and, when the block has earlier
// values, the previous value and the change, coloured blue when good and orange when bad.

#include "jobs/JobReportBlock.h"

#include <QWidget>

namespace bramblet {

class Theme;
class JobReportGrid;
struct JobReportGridCell;

class JobReportNumbersView : public QWidget {
    Q_OBJECT

public:
    JobReportNumbersView(Theme &theme, const JobReportBlock::Numbers &numbers, QWidget *parent = nullptr);

    JobReportGrid *grid() const { return m_grid; }

    // The "Change" cell of a metric: its text in the tone's colour and weight, or "—".
    static JobReportGridCell changeCell(const JobReportBlock::Metric &metric, bool isLightTheme);

private:
    JobReportGrid *m_grid;
};

} // namespace bramblet
