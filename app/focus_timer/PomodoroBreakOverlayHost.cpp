/*
 * Keeps an overlay view in step with the store's takeover flag. Every store change runs follow,
 * which compares the flag with m_overlay and m_leaving and then builds, fades out or leaves alone.
 * m_leaving marks an overlay that still exists but is on its way out.
 */
#include "focus_timer/PomodoroBreakOverlayHost.h"

#include "focus_timer/PomodoroStore.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace bramblet {

namespace {

// The widget owns both the effect and the animation, so deleting it ends the fade as well. The
// caller connects to the animation and starts it.
QPropertyAnimation *fade(QWidget *widget, double from, double to)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(from);
    widget->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

} // namespace

PomodoroBreakOverlayHost::PomodoroBreakOverlayHost(PomodoroStore &store, QWidget *window, Options options,
                                                   QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_window(window)
    , m_options(std::move(options))
{
    if (m_window)
        m_window->installEventFilter(this);
    connect(&store, &PomodoroStore::changed, this, &PomodoroBreakOverlayHost::follow);
    // The store may already want the takeover, with no further change to announce it.
    follow();
}

PomodoroBreakOverlayHost::~PomodoroBreakOverlayHost()
{
    // Both pointers are QPointers: the window may be gone by now, and the overlay with it as its
    // child.
    if (m_window)
        m_window->removeEventFilter(this);
    delete m_overlay.data();
}

void PomodoroBreakOverlayHost::follow()
{
    if (!m_window)
        return;
    const bool wanted = m_store.isBreakTakeoverVisible();
    // A takeover wanted again during the fade out gets a new overlay; the fading one is dropped at
    // once.
    if (wanted && (!m_overlay || m_leaving)) {
        if (m_overlay)
            delete m_overlay.data();
        m_leaving = false;
        PomodoroBreakOverlayView::Options view;
        view.setVisualStyle = m_options.setVisualStyle;
        view.reduceMotion = m_options.reduceMotion && m_options.reduceMotion();
        m_overlay = new PomodoroBreakOverlayView(m_store, std::move(view), m_window);
        // No layout manages the overlay, so its size is set here and then by eventFilter.
        m_overlay->setGeometry(m_window->rect());
        m_overlay->raise();
        m_overlay->show();
        m_overlay->setFocus(Qt::OtherFocusReason);
        if (m_options.animated) {
            QPropertyAnimation *in = fade(m_overlay, 0, 1);
            QPointer<PomodoroBreakOverlayView> shown = m_overlay;
            connect(in, &QAbstractAnimation::finished, this, [shown] {
                // Drawn straight again once visible: the effect costs a copy of every frame.
                if (shown)
                    shown->setGraphicsEffect(nullptr);
            });
            in->start(QAbstractAnimation::DeleteWhenStopped);
        }
    } else if (!wanted && m_overlay && !m_leaving) {
        if (!m_options.animated) {
            delete m_overlay.data();
            return;
        }
        // Set before the fade so that further store changes do not start a second one. Mouse
        // events pass to the window below meanwhile.
        m_leaving = true;
        m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPropertyAnimation *out = fade(m_overlay, 1, 0);
        QPointer<PomodoroBreakOverlayView> leaving = m_overlay;
        connect(out, &QAbstractAnimation::finished, this, [this, leaving] {
            // Acts only if the overlay that faded is still the current one. deleteLater, because
            // the animation sending this signal is a child of the overlay.
            if (leaving && leaving == m_overlay && m_leaving) {
                leaving->deleteLater();
                m_overlay = nullptr;
                m_leaving = false;
            }
        });
        out->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

bool PomodoroBreakOverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    // Only the size matters: the overlay is placed relative to the window and moves with it.
    if (watched == m_window && event->type() == QEvent::Resize && m_overlay)
        m_overlay->setGeometry(m_window->rect());
    return QObject::eventFilter(watched, event);
}

} // namespace bramblet
