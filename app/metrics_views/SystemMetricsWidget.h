#pragma once

// The status bar's CPU and memory of the program and what it looks after: the latest sample of the
// process inspector as text, as two ring gauges, or as two sparklines of the last 30 samples. A
// click opens the Process Manager; the context menu switches the display mode, which the settings
// keep. The gauges and sparklines are painted here (40 by 16 is too small for a chart component's
// margins): a gauge eases to a new value, a sparkline is a smooth curve over a 15 % fill from zero.

#include "model/Configuration.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace bramblet {

class ProcessInspector;
class Theme;

class SystemMetricsWidget : public QWidget {
    Q_OBJECT

public:
    using DisplayMode = Configuration::SystemMetricsDisplayMode;

    struct Actions {
        std::function<void()> openProcessManager;
        std::function<void(DisplayMode)> changeDisplayMode;
        // The machine's memory in MB; empty: read from /proc/meminfo.
        std::function<double()> physicalMemoryMB;
    };

    SystemMetricsWidget(ProcessInspector &inspector, Theme &theme, DisplayMode mode, Actions actions,
                        QWidget *parent = nullptr);

    DisplayMode displayMode() const { return m_mode; }
    void setDisplayMode(DisplayMode mode);

    // The texts and fractions drawn now.
    QString cpuText() const;
    QString memoryText() const;
    double cpuFraction() const;
    double memoryFraction() const;
    QList<double> cpuSeries() const;
    QList<double> memorySeries() const;

    // The mode menu as it would open now.
    QMenu *buildMenu(QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // "12.3%" below 100, "154%" from 100 up; "512M" below 1024 MB, "2.0G" from 1024 up.
    static QString formatCPU(double percent);
    static QString formatCompactMB(double megabytes);
    // Where the sparkline's points sit in its frame: the value scale always holds zero.
    static QList<QPointF> sparklinePoints(const QList<double> &data, const QRectF &frame);
    // The gauges' fractions as drawn now (they move to new values over 0.3 s).
    double shownCpuFraction() const { return m_shownCpu; }
    double shownMemoryFraction() const { return m_shownMemory; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int groupWidth(bool cpu) const;

    ProcessInspector &m_inspector;
    Theme &m_theme;
    DisplayMode m_mode;
    Actions m_actions;
    QVariantAnimation m_cpuGauge;
    QVariantAnimation m_memoryGauge;
    double m_shownCpu = 0;
    double m_shownMemory = 0;
};

} // namespace bramblet
