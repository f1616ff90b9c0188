#pragma once

// The focus timer's full-window break screen: dark and animated, with a large round timer, a
// headline for the phase, the buttons that move the timer on and the dots that choose the
// background's look. It is a view over the timer store: it reads the store's state, calls its
// operations and holds no timer state of its own. Escape dismisses it; Return and Space go on
// (or pause and resume), Space again on every key repeat.

#include "model/PomodoroSettings.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QHBoxLayout;
class QVariantAnimation;

namespace bramblet {

class PomodoroAmbientBackground;
class PomodoroStore;
class PomodoroStyleDots;

// The overlay's buttons: the primary one filled in the phase's accent with a black label, the
// others a faint white fill and outline with a white label; pressed, they shrink to 0.96.
class PomodoroButton : public QAbstractButton {
    Q_OBJECT

public:
    PomodoroButton(const QString &text, bool primary, QColor accent, QWidget *parent = nullptr);

    bool isPrimary() const { return m_primary; }
    QSize sizeHint() const override;
    // Room around the face for the shadow; two neighbours' rooms make the 16 px between faces.
    static constexpr int shadowRoom = 8;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_primary;
    QColor m_accent;
    double m_scale = 1.0;
    QVariantAnimation *m_press;
};

// The round dial: a soft glow, the track, the progress arc and, in its middle, the time and the
// state label.
class PomodoroDial : public QWidget {
    Q_OBJECT

public:
    explicit PomodoroDial(QWidget *parent = nullptr);

    void setValues(double progress, const QString &timeText, const QString &label, QColor accent);
    QString timeText() const { return m_time; }
    QString label() const { return m_label; }
    double progress() const { return m_progress; }

    QSize sizeHint() const override { return {320, 320}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
    QString m_time, m_label;
    QColor m_accent;
};

class PomodoroBreakOverlayView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Stores a newly chosen look in the settings.
        std::function<void(PomodoroVisualStyle)> setVisualStyle;
        bool reduceMotion = false;
    };

    PomodoroBreakOverlayView(PomodoroStore &store, Options options, QWidget *parent = nullptr);

    static QColor phaseAccent(PomodoroPhase phase, PomodoroVisualStyle style);
    static QString headlineText(bool awaiting, PomodoroPhase phase);

    QString headline() const;
    PomodoroDial *dial() const { return m_dial; }
    QList<PomodoroButton *> buttons() const;
    PomodoroAmbientBackground *background() const { return m_background; }
    PomodoroStyleDots *styleDots() const { return m_dots; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void goOn();
    void place();

    PomodoroStore &m_store;
    Options m_options;
    PomodoroAmbientBackground *m_background;
    QWidget *m_content;
    QLabel *m_headline;
    PomodoroDial *m_dial;
    QHBoxLayout *m_buttonRow;
    PomodoroStyleDots *m_dots;
    // What the buttons were built for, so they are rebuilt only when it changes.
    QString m_buttonsKey;
};

} // namespace bramblet
