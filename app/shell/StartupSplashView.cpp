/*
 * Shows a spinner beside one status line, centred on a window-coloured area. The spinner's timer
 * advances an angle and asks for a repaint, and painting turns that angle into the position of the
 * spokes. The timer runs only between the show and hide events. The status text lives in the label
 * alone, which both the setter and the getter use.
 */
#include "shell/StartupSplashView.h"

#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

namespace bramblet {

SplashSpinner::SplashSpinner(Theme &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_timer(new QTimer(this))
{
    setFixedSize(sizeHint());
    m_timer->setInterval(80);
    // Twelve ticks of 30 degrees make one turn, so 12 x 80 ms = 960 ms; the modulo keeps the angle
    // between 0 and 330.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
    theme.repaintOnChange(this);
}

void SplashSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void SplashSpinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void SplashSpinner::paintEvent(QPaintEvent *)
{
    // Twelve spokes, the leading one solid and the rest fading behind it.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_angle);
    const qreal outer = qMin(width(), height()) / 2.0 - 0.5;
    for (int i = 0; i < 12; ++i) {
        QColor c = m_theme.accent();
        // Alpha runs from 0.15 + 0.85 = 1.0 at i = 0 down to about 0.22 at i = 11, so no spoke
        // vanishes.
        c.setAlphaF(0.15 + 0.85 * (12 - i) / 12.0);
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
        // A negative turn steps counter-clockwise, against the spin, so the fainter spokes trail.
        p.rotate(-30);
    }
}

StartupSplashView::StartupSplashView(Theme &theme, const QString &status, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.window(); }, false, parent)
    , m_theme(theme)
    , m_spinner(new SplashSpinner(theme, this))
    , m_label(new ThemedLabel(
          theme, status, systemFont(13), [](const Theme &t) { return t.textTertiary(); }, this))
{
    setObjectName(QStringLiteral("startupSplash"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void StartupSplashView::setStatus(const QString &status)
{
    m_label->setText(status);
}

QString StartupSplashView::status() const
{
    return m_label->text();
}

} // namespace bramblet
