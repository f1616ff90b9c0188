#pragma once

// A chart block: bars or a line over its last 60 points in one fixed blue that does not follow the
// theme, with the labels the page has room for, and a note when points were left out.
//
// Painted here rather than with Qt Charts: a chart view there is a graphics scene per block, with
// axes, legend and animation to switch off one by one, and still places its own category labels;
// these charts need none of that, only bars in slots of equal width, a line, at most 14 labels and
// the report's own number texts, which a few dozen lines of QPainter draw exactly and cheaply.

#include "jobs/JobReportBlock.h"

#include <QColor>
#include <QWidget>

namespace bramblet {

class Theme;
class ThemedLabel;

class JobReportChartPlot : public QWidget {
    Q_OBJECT

public:
    JobReportChartPlot(Theme &theme, const JobReportBlock::Chart &chart, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where each shown point is drawn in the plot's coordinates: a bar's top centre (its zero end
    // for a negative bar's label) or the line's vertex.
    QList<QPointF> pointPositions() const;
    // The indexes that carry a label under the bars: 0, s, 2s, ... with s = max(1, ceil(n / 14)).
    static QList<int> axisLabelIndexes(int count);
    // The same, with s raised until labels as wide as the widest one no longer touch where each
    // bar's slot is `slotWidth` wide: day labels under twelve bars of a narrow column run together.
    static QList<int> axisLabelIndexes(int count, qreal slotWidth, qreal widestLabel);
    // The indexes labelled under the bars at the plot's present width.
    QList<int> shownAxisLabelIndexes() const;
    // Where the bars' value labels are drawn, one per shown point: centred on the bar, moved in from
    // the plot's edges so that none is cut off, and empty for a label left out because it would lie
    // over one drawn before it (fourteen money values in a narrow column). None for a line chart or
    // for more than 14 bars.
    QList<QRectF> valueLabelRects() const;
    // Where the labels under the bars are drawn, one per shownAxisLabelIndexes(), moved in from the
    // plot's edges likewise; empty for one that the moved edge label would touch.
    QList<QRectF> axisLabelRects() const;
    // The values a line chart draws its grid lines at: multiples of a round step, the lowest and
    // highest at the chart's bottom and top; none for bars.
    QList<double> gridValues() const;
    // The blue of every chart.
    static QColor chartColor();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double gridStep() const;
    struct Scale {
        double low = 0;
        double high = 1;
    };
    QRectF plotArea() const;
    // The bar whose top centre (its far end for a negative bar) is `top`.
    QRectF barRect(const QPointF &top) const;
    Scale valueScale() const;
    void paintBars(QPainter &p);
    void paintLine(QPainter &p);

    Theme &m_theme;
    JobReportBlock::Chart m_chart;
    QList<JobReportBlock::Point> m_points;
};

class JobReportChartView : public QWidget {
    Q_OBJECT

public:
    JobReportChartView(Theme &theme, const JobReportBlock::Chart &chart, QWidget *parent = nullptr);

    JobReportChartPlot *plot() const { return m_plot; }
    // "Bramblet draws the last 60 of N points.", only for charts of more than 60 points.
    ThemedLabel *note() const { return m_note; }
    // The line chart's row under the plot: the first label, and the last label with its value.
    QString firstLabelText() const;
    QString lastLabelText() const;

private:
    JobReportChartPlot *m_plot;
    ThemedLabel *m_note = nullptr;
    ThemedLabel *m_first = nullptr;
    ThemedLabel *m_last = nullptr;
};

} // namespace bramblet
