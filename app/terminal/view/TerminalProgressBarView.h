#pragma once

// The thin bar along the top edge of a terminal view that shows the progress a program reports: a
// growing bar for a known percentage, a sliding segment for an unknown amount, red for an error and
// orange for a pause. It never takes a click; those reach the terminal below.

#include "terminal/core/TerminalDelegate.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace Gossamvex {

class TerminalProgressBarView : public QWidget {
    Q_OBJECT

public:
    explicit TerminalProgressBarView(QWidget *parent = nullptr);

    static constexpr double barWidthRatio = 0.25;
    static constexpr int indeterminateDurationMs = 1200;
    static constexpr int determinateDurationMs = 200;

    void update(ProgressReportState state, std::optional<uint8_t> progress);
    ProgressReportState state() const { return m_state; }
    std::optional<uint8_t> progress() const { return m_progress; }
    // What is drawn now, in this widget's coordinates.
    QRectF barRect() const;
    bool trackVisible() const { return !isHidden() && !m_progress; }
    QColor barColor() const;
    bool sliding() const { return m_slide.state() == QAbstractAnimation::Running; }
    bool growing() const { return m_grow.state() == QAbstractAnimation::Running; }
    // Accent colour of the theme; red and orange are fixed.
    QColor accent = QColor(0x0A, 0x84, 0xFF);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restartSlide();

    ProgressReportState m_state = ProgressReportState::remove;
    std::optional<uint8_t> m_progress;
    QVariantAnimation m_grow;  // bar width in pixels
    QVariantAnimation m_slide; // segment centre x
    double m_barWidth = 0;
    double m_segmentCentre = 0;
};

} // namespace Gossamvex
