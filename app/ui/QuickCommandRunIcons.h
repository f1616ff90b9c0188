#pragma once

// The icons of a quick-command run: the status mark of a run tab, and the terminal symbol whose
// outline a bright segment with a fading tail travels around while a command runs.

#include "processes/ServiceViewModel.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QSizeF>
#include <QWidget>

#include <functional>

class QTimer;

namespace bramblet {

class Theme;

// The outline the segment follows and how the segment is drawn.
struct QuickCommandTerminalGeometry {
    QSizeF borderSize{15.06, 11.5};
    qreal cornerSize = 2.1;
    qreal lineWidth = 2;
    qreal dimmedBorderOpacity = 0.25;
    qreal period = 1; // seconds per lap
    qreal segmentFraction = 0.45;
    int tailSteps = 8; // at least 1
    qreal tailLayerOpacity = 0.3;
};

class QuickCommandTerminalIcon : public QWidget {
    Q_OBJECT

public:
    using Geometry = QuickCommandTerminalGeometry;
    // One trimmed stroke of the outline, from `from` to `to` as fractions of its length.
    struct Stroke {
        qreal from = 0;
        qreal to = 0;
        qreal opacity = 1;
        bool roundCaps = false;
        bool operator==(const Stroke &) const = default;
    };
    using ColorRole = std::function<QColor(const Theme &)>;

    // `scale` shrinks the whole drawing about its centre (the frame is 20 x 15 times it).
    QuickCommandTerminalIcon(Theme &theme, ColorRole tint, ColorRole segment, Geometry geometry = {}, qreal scale = 1,
                             QWidget *parent = nullptr);

    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    // The desktop's reduce-motion wish, asked at each change of state; empty: motion is on.
    void setReduceMotion(std::function<bool()> reduceMotion);
    // True while frames are being drawn (running, shown, motion on).
    bool isAnimating() const;
    // The clock the phase follows; tests fix it.
    void setClock(std::function<QDateTime()> clock);

    // Where the head stands along the outline at a moment: every icon shows the same phase then.
    static qreal phaseAt(const QDateTime &time, qreal period);
    // The strokes of one frame, bottom to top: the tail layers, then the head.
    static QList<Stroke> segmentStrokes(qreal phase, const Geometry &geometry);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();

    Theme &m_theme;
    ColorRole m_tint;
    ColorRole m_segment;
    Geometry m_geometry;
    qreal m_scale;
    bool m_running = false;
    std::function<bool()> m_reduceMotion;
    std::function<QDateTime()> m_clock;
    QTimer *m_timer = nullptr;
};

// The icon of a run tab: the animated terminal while the run is active, else a static mark in the
// status's colour.
class QuickCommandRunStatusIcon : public QWidget {
    Q_OBJECT

public:
    using Status = ServiceViewModel::QuickCommandRunStatus;

    QuickCommandRunStatusIcon(Theme &theme, Status status, QWidget *parent = nullptr);

    void setStatus(Status status);
    Status status() const { return m_status; }
    void setReduceMotion(std::function<bool()> reduceMotion) { m_terminal->setReduceMotion(std::move(reduceMotion)); }
    QuickCommandTerminalIcon *terminal() const { return m_terminal; }
    // The symbol drawn for a finished status and its colour; empty for a running one.
    QString symbolName() const;
    QColor symbolColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    Status m_status;
    QuickCommandTerminalIcon *m_terminal;
};

} // namespace bramblet
