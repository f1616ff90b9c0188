#pragma once

// Puts the break overlay over a window while the timer store asks for its takeover: made when the
// store's flag goes up, faded in over 0.3 s and given the keyboard; faded out and thrown away when
// the flag goes down. It covers the whole window and follows its size.

#include "focus_timer/PomodoroBreakOverlayView.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace bramblet {

class PomodoroStore;

class PomodoroBreakOverlayHost : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::function<void(PomodoroVisualStyle)> setVisualStyle;
        // Read each time an overlay is made: the desktop's wish for less motion.
        std::function<bool()> reduceMotion;
        // Tests: no fade.
        bool animated = true;
    };

    PomodoroBreakOverlayHost(PomodoroStore &store, QWidget *window, Options options, QObject *parent = nullptr);
    ~PomodoroBreakOverlayHost() override;

    // The overlay while it is up (also while it fades out); null otherwise.
    PomodoroBreakOverlayView *overlay() const { return m_overlay; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    PomodoroStore &m_store;
    QPointer<QWidget> m_window;
    Options m_options;
    QPointer<PomodoroBreakOverlayView> m_overlay;
    bool m_leaving = false;
};

} // namespace bramblet
