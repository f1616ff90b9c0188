#pragma once

// The focus timer's face in the status bar: an icon, the time and the phase (or "Ready for break"
// and "Break complete" when a phase has ended); a click opens the popover with the phase, the
// round, a large time, a progress bar and Start/Pause, Skip and Reset. Both only read the store
// and call its operations; neither keeps timer state of its own.

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace bramblet {

class PomodoroStore;
class Theme;
class ThemedLabel;
class PomodoroProgressTrack;

class PomodoroControlPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 320;
    PomodoroControlPopover(PomodoroStore &store, Theme &theme, QWidget *parent = nullptr);

    QString timeText() const;
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *resetButton() const { return m_reset; }
    bool showsMessage() const;

private:
    void refresh();

    PomodoroStore &m_store;
    Theme &m_theme;
    ThemedLabel *m_title;
    ThemedLabel *m_round;
    ThemedLabel *m_time;
    PomodoroProgressTrack *m_track;
    QPushButton *m_primary;
    QPushButton *m_skip;
    QPushButton *m_reset;
    ThemedLabel *m_message;
};

class PomodoroToolbarWidget : public QWidget {
    Q_OBJECT
public:
    PomodoroToolbarWidget(PomodoroStore &store, Theme &theme, QWidget *parent = nullptr);
    ~PomodoroToolbarWidget() override;

    QString iconName() const;
    QColor iconColor() const;
    // The texts drawn after the icon: the completion text, or the time and the phase.
    QStringList texts() const;
    PomodoroControlPopover *popover() const { return m_popover.data(); }
    void togglePopover();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PomodoroStore &m_store;
    Theme &m_theme;
    QPointer<PomodoroControlPopover> m_popover;
};

} // namespace bramblet
