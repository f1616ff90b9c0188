/*
 * Draws a pulsing outline around a widget while the guide's current target is among the tasks
 * given for it. refresh() decides whether to show; it runs on construction, on flag changes and
 * when the target is shown or hidden, and it starts or stops the timer that drives repainting. The
 * event filter keeps the geometry in step with the target, and paintEvent derives the opacity from
 * the clock, so no animation state is stored.
 */
#include "layout/GuideTargetHighlight.h"

#include "state/InterfaceFlagStore.h"
#include "ui/Theme.h"

#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace bramblet {

GuideTargetHighlight *GuideTargetHighlight::attach(QWidget *target, InterfaceFlagStore &flags, Theme &theme,
                                                   Options options)
{
    return new GuideTargetHighlight(target, flags, theme, std::move(options));
}

GuideTargetHighlight::GuideTargetHighlight(QWidget *target, InterfaceFlagStore &flags, Theme &theme, Options options)
    : QWidget(target->parentWidget())
    , m_target(target)
    , m_flags(flags)
    , m_theme(theme)
    , m_options(std::move(options))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_pulse = new QTimer(this);
    m_pulse->setInterval(kFrameIntervalMs);
    connect(m_pulse, &QTimer::timeout, this, [this] { update(); });
    target->installEventFilter(this);
    // The highlight is a sibling of the target, not its child, so Qt would not delete the two
    // together.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    connect(&flags, &InterfaceFlagStore::interfaceFlagsChanged, this, &GuideTargetHighlight::refresh);
    m_theme.follow(this, [this] { update(); });
    // An explicit hide keeps Qt from showing this widget along with its parent; from here on
    // refresh() decides.
    hide();
    refresh();
}

void GuideTargetHighlight::refresh()
{
    const std::optional<GuideTask> current = m_flags.guideTarget();
    const bool wanted = m_target && m_target->isVisible() && current && m_options.tasks.contains(*current) &&
        (!m_options.condition || m_options.condition());
    if (wanted) {
        follow();
        if (!isVisible()) {
            show();
            raise();
            m_pulse->start();
        }
    } else if (isVisible() || m_pulse->isActive()) {
        // When an ancestor is hidden, isVisible() can already be false while the timer still runs,
        // hence the second test above.
        m_pulse->stop();
        hide();
    }
}

// Measuring from a fixed moment makes separate highlights pulse in step. Half a second past a
// whole second the cosine is 0, which gives 0.75.
qreal GuideTargetHighlight::pulseOpacity(const QDateTime &at)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const double seconds = double(reference.msecsTo(at)) / 1000.0;
    return 0.75 - 0.25 * std::cos(std::numbers::pi * seconds);
}

void GuideTargetHighlight::follow()
{
    if (!m_target) {
        return;
    }
    // The outline's stroke sits inside this widget, so it reaches two more pixels for it.
    const int reach = int(std::ceil(m_options.outset)) + 2;
    // Both widgets share a parent, so their coordinates match. An outset of 3 gives a reach of 5,
    // and a 100 by 30 target gets a 110 by 40 highlight.
    setGeometry(m_target->geometry().adjusted(-reach, -reach, reach, reach));
}

bool GuideTargetHighlight::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            refresh();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GuideTargetHighlight::paintEvent(QPaintEvent *)
{
    if (!m_target) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal strength = pulseOpacity(QDateTime::currentDateTimeUtc());
    const int reach = int(std::ceil(m_options.outset)) + 2;
    // This takes back the rounding in reach: an outset of 2.5 gives a reach of 5, so the outline
    // is inset by 2.5 and lies exactly 2.5 beyond the target.
    const QRectF outline = QRectF(rect()).adjusted(reach - m_options.outset, reach - m_options.outset,
                                                   -(reach - m_options.outset), -(reach - m_options.outset));
    QColor fill = m_theme.accent();
    fill.setAlphaF(0.12 * strength);
    QColor stroke = m_theme.accent();
    stroke.setAlphaF(strength);
    QPainterPath path;
    // The radius grows with the outset to keep the curve parallel to the control's corner, 6 + 3 =
    // 9 by default; a negative outset leaves it unchanged.
    path.addRoundedRect(outline, m_options.cornerRadius + std::max<qreal>(0, m_options.outset),
                        m_options.cornerRadius + std::max<qreal>(0, m_options.outset));
    p.fillPath(path, fill);
    p.setPen(QPen(stroke, 2));
    p.drawPath(path);
}

} // namespace bramblet
