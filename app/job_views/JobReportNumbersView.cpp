/*
 * Lays a list of metrics out as a grid that is built once, in the constructor. The columns are
 * settled first, and every row then gets its cells in the same number and order, so the rows stay
 * in step with the header. Tone colours are given both as a fixed colour and as a role, which can
 * work the colour out again for another theme.
 */
#include "job_views/JobReportNumbersView.h"

#include "job_views/JobReportEnvironment.h"
#include "job_views/JobReportGrid.h"
#include "ui/Theme.h"

#include <QVBoxLayout>

namespace bramblet {

namespace {

const QString kNumbersMissing(QChar(0x2014));

QString metricValueText(const JobReportBlock::Metric &metric)
{
    // A parsed value wins over the raw text; the dash is left for a metric with neither.
    if (metric.value)
        return reportvalue::displayText(*metric.value, metric.format, metric.currency);
    return metric.valueText.value_or(kNumbersMissing);
}

} // namespace

JobReportGridCell JobReportNumbersView::changeCell(const JobReportBlock::Metric &metric, bool isLightTheme)
{
    const std::optional<JobReportChange> change = metric.change();
    if (!change)
        return {kNumbersMissing};
    switch (change->tone) {
    case JobReportTone::good: {
        JobReportGridCell cell(change->text, reportGoodColor(isLightTheme), QFont::DemiBold);
        cell.colorRole = [](const Theme &t) { return reportGoodColor(t.isLight()); };
        return cell;
    }
    case JobReportTone::bad: {
        JobReportGridCell cell(change->text, reportBadColor(isLightTheme), QFont::DemiBold);
        cell.colorRole = [](const Theme &t) { return reportBadColor(t.isLight()); };
        return cell;
    }
    case JobReportTone::neutral:
        break;
    }
    return {change->text};
}

JobReportNumbersView::JobReportNumbersView(Theme &theme, const JobReportBlock::Numbers &numbers, QWidget *parent)
    : QWidget(parent)
{
    // A previous label or a single metric with a previous value is enough to give every row both
    // extra columns.
    const bool hasPrevious = numbers.previousLabel ||
        std::any_of(numbers.metrics.begin(), numbers.metrics.end(),
                    [](const auto &m) { return m.previous.has_value(); });
    QList<JobReportGridColumn> columns{{QStringLiteral("Metric"), false},
                                       {numbers.currentLabel.value_or(QStringLiteral("Value")), true}};
    if (hasPrevious) {
        columns.append({numbers.previousLabel.value_or(QStringLiteral("Previous")), true});
        columns.append({QStringLiteral("Change"), true});
    }
    QList<QList<JobReportGridCell>> rows;
    for (const JobReportBlock::Metric &metric : numbers.metrics) {
        QList<JobReportGridCell> row{{metric.label}, {metricValueText(metric)}};
        if (hasPrevious) {
            // A metric without an earlier value still needs a cell here, or its change would slip
            // from the fourth column into the third.
            row.append(JobReportGridCell(
                metric.previous ? reportvalue::displayText(*metric.previous, metric.format, metric.currency)
                                : kNumbersMissing));
            row.append(changeCell(metric, theme.isLight()));
        }
        rows.append(row);
    }
    // No text here is a link, so the test refuses each one and no handler for opening is passed.
    m_grid = new JobReportGrid(
        theme, columns, rows, [](const QString &) { return false; }, nullptr);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
}

} // namespace bramblet
