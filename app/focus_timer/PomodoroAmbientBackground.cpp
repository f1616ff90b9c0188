/*
 * Drives the nebula engine as a widget: a timer asks for repaints, and each paint hands the engine
 * the current size and clock time. The timer runs only between a show and a hide event, so a
 * hidden view costs no frames. Painting and clicks do nothing until the first show has created the
 * engine.
 */
#include "focus_timer/PomodoroAmbientBackground.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace bramblet {

PomodoroAmbientBackground::PomodoroAmbientBackground(PomodoroVisualStyle style, bool reduceMotion, QWidget *parent,
                                                     Clock clock)
    : QWidget(parent)
    , m_style(style)
    , m_reduceMotion(reduceMotion)
    , m_clock(std::move(clock))
    , m_frames(new QTimer(this))
{
    setObjectName(QStringLiteral("pomodoroAmbientBackground"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::ArrowCursor);
    m_elapsed.start();
    // The default clock reads m_elapsed, which therefore has to be started first; it counts
    // seconds from the construction of this view.
    if (!m_clock)
        m_clock = [this] { return double(m_elapsed.nsecsElapsed()) / 1e9; };
    m_frames->setTimerType(Qt::PreciseTimer);
    m_frames->setInterval(frameInterval());
    connect(m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

PomodoroAmbientBackground::~PomodoroAmbientBackground() = default;

int PomodoroAmbientBackground::frameInterval() const
{
    // Whole milliseconds by integer division: 66 with reduced motion, otherwise 16.
    return m_reduceMotion ? 1000 / 15 : 1000 / 60;
}

void PomodoroAmbientBackground::setStyle(PomodoroVisualStyle style)
{
    if (m_style == style)
        return;
    m_style = style;
    update();
}

void PomodoroAmbientBackground::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    m_frames->setInterval(frameInterval());
}

void PomodoroAmbientBackground::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Created once; a later show goes on with the same engine.
    if (!m_engine)
        m_engine = std::make_unique<PomodoroNebulaEngine>();
    m_frames->start();
}

void PomodoroAmbientBackground::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames->stop();
}

void PomodoroAmbientBackground::paintEvent(QPaintEvent *)
{
    if (!m_engine)
        return;
    QPainter painter(this);
    m_engine->renderFrame(painter, m_style, m_reduceMotion, width(), height(), m_clock());
}

void PomodoroAmbientBackground::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_engine)
        m_engine->addAttractor(event->position().x(), event->position().y(), width(), height());
    // Accepted for every button, so no press travels on to the parent widget.
    event->accept();
}

} // namespace bramblet
