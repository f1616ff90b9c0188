#pragma once

// The getting-started guide's highlight: an animated rounded outline drawn around a control while
// the guide points at one of the control's tasks and the control's own condition holds. It sits in
// the control's parent (so it may reach beyond the control's edges), follows the control's geometry
// and visibility, and takes no input.

#include "model/GuideTask.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QDateTime;
class QTimer;

namespace bramblet {

class InterfaceFlagStore;
class Theme;

class GuideTargetHighlight : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QList<GuideTask> tasks;
        // Whether the control may be highlighted at all; none: always.
        std::function<bool()> condition;
        qreal cornerRadius = 6;
        // How far the outline reaches beyond the control's edges (negative: inside them).
        qreal outset = 3;
    };

    // Attaches a highlight to `target` (which must have a parent); it lives as long as the target.
    static GuideTargetHighlight *attach(QWidget *target, InterfaceFlagStore &flags, Theme &theme, Options options);

    // Drawn right now: the guide points at one of the tasks, the condition holds and the target shows.
    bool isShowing() const { return isVisible(); }
    // Re-reads the guide and the condition (the control calls it when its condition may have changed).
    void refresh();

    // The outline's opacity at a moment: 0.75 - 0.25 cos(pi t), t in seconds since 2001-01-01 UTC,
    // so it swings between 0.5 (at every even whole second) and 1.0 with a period of 2 s.
    static qreal pulseOpacity(const QDateTime &at);
    // Redraws while showing: at most 30 a second.
    static constexpr int kFrameIntervalMs = 34;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    GuideTargetHighlight(QWidget *target, InterfaceFlagStore &flags, Theme &theme, Options options);
    void follow();

    QPointer<QWidget> m_target;
    InterfaceFlagStore &m_flags;
    Theme &m_theme;
    Options m_options;
    QTimer *m_pulse = nullptr;
};

} // namespace bramblet
