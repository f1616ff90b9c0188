/*
 * Paints a checkable button as a pill with a round knob. The state lives in QAbstractButton, which
 * also handles clicks and Space, so only the drawing is done here.
 */
#include "ui/SettingsSwitch.h"

#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/Theme.h"

#include <QPainter>

namespace bramblet {

SettingsSwitch::SettingsSwitch(Theme &theme, bool isOn, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    // Must come before setChecked, which has no effect on a button that is not checkable.
    setCheckable(true);
    setChecked(isOn);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    setHoverCursor(this);
    theme.repaintOnChange(this);
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(contentOpacity(this));
    const QRectF track = snapToDevice(p, QRectF(trackRect()));
    const qreal r = track.height() / 2;
    paintRoundedFrame(p, track, r, isChecked() ? m_theme.accent() : m_theme.control(),
                      isChecked() ? std::optional<QColor>() : m_theme.hairline());
    // A 15-pixel track gives a 12-pixel knob with 1.5 pixels around it. Before snapping, the
    // knob's left edge is at 4.5 when off and 15.5 when on.
    const qreal knob = track.height() - 3;
    const qreal x = isChecked() ? track.right() - knob - 1.5 : track.left() + 1.5;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? m_theme.onAccent() : m_theme.textSecondary());
    p.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    if (showsFocusRing(this))
        paintFocusRing(p, QRectF(rect()), rect().height() / 2.0, m_theme.accent());
}

} // namespace bramblet
