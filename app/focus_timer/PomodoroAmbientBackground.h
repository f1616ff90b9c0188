#pragma once

// The break overlay's animated background: it fills the space it gets and redraws at most 60 times
// a second (15 with reduced motion) through its own engine, made when the view is first shown and
// kept while the view lives, so each new overlay starts a fresh arrangement. A click anywhere in it
// pulls the blobs towards the click, the next one pushes them away. The pointer shows the arrow.

#include "focus_timer/PomodoroNebulaEngine.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace bramblet {

class PomodoroAmbientBackground : public QWidget {
    Q_OBJECT

public:
    // Seconds of a steady clock; a monotonic one by default.
    using Clock = std::function<double()>;

    PomodoroAmbientBackground(PomodoroVisualStyle style, bool reduceMotion, QWidget *parent = nullptr,
                              Clock clock = {});
    ~PomodoroAmbientBackground() override;

    void setStyle(PomodoroVisualStyle style);
    void setReduceMotion(bool reduceMotion);
    PomodoroVisualStyle style() const { return m_style; }
    bool reducesMotion() const { return m_reduceMotion; }
    // The frame timer's interval in milliseconds.
    int frameInterval() const;
    // None until the view was first shown.
    PomodoroNebulaEngine *engine() const { return m_engine.get(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    PomodoroVisualStyle m_style;
    bool m_reduceMotion;
    Clock m_clock;
    QElapsedTimer m_elapsed;
    QTimer *m_frames;
    std::unique_ptr<PomodoroNebulaEngine> m_engine;
};

} // namespace bramblet
