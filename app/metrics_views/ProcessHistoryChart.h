#pragma once

// One card of the Process Manager's history row: a title with a "live" badge over a chart of the
// inspector's last 300 samples. CPU and memory draw an area under a line in the accent colour (the
// area fading from 45% to nothing), the orphan count draws amber bars; the time axis is hidden and
// the value axis carries about three grid lines. The value ranges start at 0 and have a floor, so a
// quiet machine still shows a scale.

#include <QList>
#include <QWidget>

#include <utility>

namespace bramblet {

class Theme;
struct ProcessInspectorSamplePoint;

class ProcessHistoryChart : public QWidget {
    Q_OBJECT

public:
    enum class Series { cpu, memory, orphans };

    ProcessHistoryChart(Theme &theme, Series series, QWidget *parent = nullptr);
    ~ProcessHistoryChart() override;

    // The inspector's whole history; the chart keeps its last 300 points.
    void setHistory(const QList<ProcessInspectorSamplePoint> &history);

    QString title() const;

    // The series drawn: the last 300 points of a history, oldest first.
    static QList<ProcessInspectorSamplePoint> chartHistory(const QList<ProcessInspectorSamplePoint> &history);
    // The upper end of the value range for a series over those points.
    static double upperBound(Series series, const QList<ProcessInspectorSamplePoint> &points);

    static constexpr int kMaxPoints = 300;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Plot;
    void applyTheme();

    Theme &m_theme;
    Series m_series;
    Plot *m_plot;
};

} // namespace bramblet
