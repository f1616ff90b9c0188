/*
 * Shows one card with a title and a chart of recent CPU, memory or orphan samples. The card cuts
 * the incoming history to its newest points and hands them to the inner plot, which works out the
 * value scale and replaces all the data in its Qt Charts objects. The plot's constructor builds
 * either the bar objects or the line and area objects, and its later methods tell the two cases
 * apart by whether m_bars is null. A theme change takes a separate path that restyles the chart
 * without touching its data.
 */
#include "metrics_views/ProcessHistoryChart.h"

#include "processes/ProcessInspectorEntry.h"
#include "ui/KitPainting.h"
#include "ui/SettingsCard.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace bramblet {

namespace {

// The orphan case breaks out to the final return, so every path returns a value while the switch
// needs no default.
double seriesValue(ProcessHistoryChart::Series series, const ProcessInspectorSamplePoint &point)
{
    switch (series) {
    case ProcessHistoryChart::Series::cpu:
        return point.totalCPUPercent;
    case ProcessHistoryChart::Series::memory:
        return point.totalRSSMB;
    case ProcessHistoryChart::Series::orphans:
        break;
    }
    return double(point.orphanCount);
}

// The colour is taken by value, so the caller's own colour keeps its alpha.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

const QColor kOrphanAmber(0xF5, 0x9E, 0x0B);

} // namespace

// The chart itself, over Qt Charts: an area and a line series (or a bar series) on a hidden
// date-time axis and a value axis at the leading edge.
class ProcessHistoryChart::Plot : public QChartView {
public:
    Plot(Theme &theme, Series series)
        : m_theme(theme)
        , m_series(series)
    {
        auto *chart = new QChart;
        chart->legend()->hide();
        chart->setBackgroundVisible(false);
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->layout()->setContentsMargins(0, 0, 0, 0);
        chart->setBackgroundRoundness(0);
        m_values = new QValueAxis;
        // Three ticks fall at the bottom, middle and top of the range, for example 0, 50 and 100.
        m_values->setTickCount(3);
        chart->addAxis(m_values, Qt::AlignLeft);
        if (series == Series::orphans) {
            m_bars = new QBarSeries;
            m_barSet = new QBarSet(QStringLiteral("Orphans"));
            m_bars->append(m_barSet);
            m_bars->setBarWidth(0.8);
            chart->addSeries(m_bars);
            // Categories give each sample a slot of equal width, whatever time passed between
            // samples; the line charts place theirs by timestamp instead.
            m_categories = new QBarCategoryAxis;
            m_categories->setVisible(false);
            chart->addAxis(m_categories, Qt::AlignBottom);
            m_bars->attachAxis(m_categories);
            m_bars->attachAxis(m_values);
        } else {
            m_line = new QLineSeries;
            m_line->setName(series == Series::cpu ? QStringLiteral("CPU") : QStringLiteral("Memory"));
            m_floor = new QLineSeries;
            m_area = new QAreaSeries(m_line, m_floor);
            // The area draws between the two lines but does not own them; they go with it.
            m_line->setParent(m_area);
            m_floor->setParent(m_area);
            chart->addSeries(m_area);
            // The line again over the area, at its own width.
            m_top = new QLineSeries;
            chart->addSeries(m_top);
            m_time = new QDateTimeAxis;
            m_time->setVisible(false);
            chart->addAxis(m_time, Qt::AlignBottom);
            // A series can attach only to axes of a chart it already belongs to, so this comes
            // after the addSeries and addAxis calls.
            for (QAbstractSeries *s : {static_cast<QAbstractSeries *>(m_area), static_cast<QAbstractSeries *>(m_top)}) {
                s->attachAxis(m_time);
                s->attachAxis(m_values);
            }
        }
        // The view takes ownership of the chart, which owns the series and axes added to it, so
        // the raw member pointers stay valid as long as the plot does.
        setChart(chart);
        setRenderHint(QPainter::Antialiasing);
        setFrameShape(QFrame::NoFrame);
        setBackgroundRole(QPalette::NoRole);
        // The plot is kept see-through so that the rounded frame the card paints beneath it stays
        // visible.
        setAttribute(Qt::WA_TranslucentBackground);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        // This must follow the building of the series and axes, because it dereferences them.
        applyTheme();
    }

    void applyTheme()
    {
        const QColor accent = m_theme.accent();
        m_values->setGridLineColor(m_theme.hairline());
        m_values->setGridLinePen(QPen(m_theme.hairline(), 0.6));
        m_values->setLinePenColor(Qt::transparent);
        m_values->setLineVisible(false);
        m_values->setLabelsColor(m_theme.textTertiary());
        m_values->setLabelsFont(systemFont(9, QFont::Normal, true));
        if (m_bars != nullptr) {
            m_barSet->setColor(withAlpha(kOrphanAmber, 0.7));
            m_barSet->setBorderColor(Qt::transparent);
        } else {
            QLinearGradient fade(QPointF(0, 0), QPointF(0, 1));
            // Object mode measures the gradient in fractions of the drawn shape, so 0 to 1 runs
            // from the area's top to its bottom at any widget size.
            fade.setCoordinateMode(QGradient::ObjectMode);
            fade.setColorAt(0, withAlpha(accent, 0.45));
            fade.setColorAt(1, withAlpha(accent, 0));
            m_area->setBrush(fade);
            // The area gets no outline, since m_top draws the visible line.
            m_area->setPen(Qt::NoPen);
            QPen line(accent, 1.6);
            line.setCapStyle(Qt::RoundCap);
            line.setJoinStyle(Qt::RoundJoin);
            m_top->setPen(line);
        }
    }

    void setPoints(const QList<ProcessInspectorSamplePoint> &points)
    {
        m_count = points.size();
        m_upper = upperBound(m_series, points);
        m_values->setRange(0, m_upper);
        // Whole numbers unless the scale is small: 0, 96.9 and 193.8 read worse than 0, 97 and 194.
        const bool whole = m_series == Series::orphans || m_upper >= 10;
        m_values->setLabelFormat(whole ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));
        if (m_bars != nullptr) {
            QStringList categories;
            QList<qreal> values;
            for (const ProcessInspectorSamplePoint &point : points) {
                // The axis needs distinct labels, so the full millisecond time is used; the axis
                // is hidden, so nobody reads it.
                categories << QString::number(point.timestamp.toMSecsSinceEpoch());
                values << qreal(point.orphanCount);
            }
            // The old values go first, because append would otherwise add to them. Values and
            // categories come from the same loop, so bar i belongs to category i.
            m_barSet->remove(0, m_barSet->count());
            m_barSet->append(values);
            m_categories->setCategories(categories);
            return;
        }
        QList<QPointF> line;
        QList<QPointF> floor;
        for (const ProcessInspectorSamplePoint &point : points) {
            const qreal x = qreal(point.timestamp.toMSecsSinceEpoch());
            line << QPointF(x, seriesValue(m_series, point));
            // The floor repeats each x at value 0, which makes the area reach down to the bottom
            // of the scale.
            floor << QPointF(x, 0);
        }
        m_line->replace(line);
        m_floor->replace(floor);
        m_top->replace(line);
        // A single sample would give a range of no width, so it gets one second: a sample at
        // 12:00:00 spans to 12:00:01. With no samples the previous range stays.
        if (!points.isEmpty())
            m_time->setRange(points.constFirst().timestamp,
                             points.size() > 1 ? points.constLast().timestamp
                                               : points.constFirst().timestamp.addSecs(1));
    }

    double upper() const { return m_upper; }
    qsizetype count() const { return m_count; }

private:
    Theme &m_theme;
    Series m_series;
    QValueAxis *m_values = nullptr;
    // The bar members are set only for the orphan series and stay null for CPU and memory.
    QBarSeries *m_bars = nullptr;
    QBarSet *m_barSet = nullptr;
    QBarCategoryAxis *m_categories = nullptr;
    // These members, down to the time axis, are the reverse: null for the orphan series.
    QLineSeries *m_line = nullptr;
    QLineSeries *m_floor = nullptr;
    QLineSeries *m_top = nullptr;
    QAreaSeries *m_area = nullptr;
    QDateTimeAxis *m_time = nullptr;
    double m_upper = 0;
    qsizetype m_count = 0;
};

ProcessHistoryChart::ProcessHistoryChart(Theme &theme, Series series, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_series(series)
    , m_plot(new Plot(theme, series))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new ThemedLabel(theme, title(), systemFont(12, QFont::Medium),
                                      [](const Theme &t) { return t.textSecondary(); }));
    header->addWidget(new ThemedLabel(theme, QStringLiteral("live"), systemFont(10, QFont::Medium),
                                      [](const Theme &t) { return t.textFaint(); }));
    header->addStretch(1);
    layout->addLayout(header);
    // The plot was created without a parent; adding it to the layout makes it a child of the card,
    // which then deletes it.
    layout->addWidget(m_plot, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // An empty list sets the scale before the first sample arrives: up to 100 for CPU, 128 for
    // memory and 2 for orphans.
    m_plot->setPoints({});
    // Passing this as the context ends the connection when the card is destroyed. The update call
    // repaints the frame, whose colours are read in paintEvent.
    connect(&theme, &Theme::changed, this, [this] {
        applyTheme();
        update();
    });
}

ProcessHistoryChart::~ProcessHistoryChart() = default;

void ProcessHistoryChart::applyTheme()
{
    m_plot->applyTheme();
}

QString ProcessHistoryChart::title() const
{
    switch (m_series) {
    case Series::cpu:
        return QStringLiteral("CPU% (visible total)");
    case Series::memory:
        return QStringLiteral("RSS MB (visible total)");
    case Series::orphans:
        break;
    }
    return QStringLiteral("Orphan Count");
}

void ProcessHistoryChart::setHistory(const QList<ProcessInspectorSamplePoint> &history)
{
    // Cutting comes before scaling, so a peak that has dropped out of the kept points no longer
    // stretches the value axis.
    m_plot->setPoints(chartHistory(history));
}

QList<ProcessInspectorSamplePoint> ProcessHistoryChart::chartHistory(const QList<ProcessInspectorSamplePoint> &history)
{
    // With 450 samples this keeps indexes 150 to 449; a history of 300 or fewer is returned whole.
    return history.size() > kMaxPoints ? history.mid(history.size() - kMaxPoints) : history;
}

double ProcessHistoryChart::upperBound(Series series, const QList<ProcessInspectorSamplePoint> &points)
{
    if (series == Series::orphans) {
        std::int64_t largest = 0;
        for (const ProcessInspectorSamplePoint &point : points)
            largest = std::max(largest, point.orphanCount);
        // One is added so the tallest bar stays below the top: 4 orphans give 5, while 0 and 1
        // both give 2.
        return double(std::max<std::int64_t>(largest + 1, 2));
    }
    const double floor = series == Series::cpu ? 100.0 : 128.0;
    const double factor = series == Series::cpu ? 1.15 : 1.1;
    if (points.isEmpty())
        return floor;
    double largest = 0;
    for (const ProcessInspectorSamplePoint &point : points)
        largest = std::max(largest, seriesValue(series, point));
    // The factor leaves headroom above the peak once it passes the floor. A CPU peak of 60 gives
    // 69 and so stays at 100, while 200 gives 230; a memory peak of 500 gives 550.
    return std::max(floor, largest * factor);
}

void ProcessHistoryChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Theme colours are fetched at each paint, so a repaint is enough to pick up a new theme.
    paintRoundedFrame(painter, QRectF(rect()), SettingsCard::cornerRadius,
                      withAlpha(m_theme.control(), SettingsCard::fillOpacity), m_theme.hairline());
}

} // namespace bramblet
