/*
 * Draws a clickable capsule with a symbol and an optional label for one health snapshot.
 * setSnapshot() copies the label into the button's text, and both sizeHint() and paintEvent() read
 * it from there, so the measured and the drawn text agree. The status picks a single tint that
 * paintEvent() uses for outline, fill, symbol and text. Clicks are passed to the callback given at
 * construction.
 */
#include "agent_panes/AgentSessionHealthChip.h"

#include "ui/FixedColor.h"
#include "ui/HoverCursor.h"
#include "ui/KitPainting.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

constexpr int kSymbolSide = 10;
constexpr int kSpacing = 5;
constexpr int kPadX = 8;
constexpr int kPadY = 4;

QFont labelFont()
{
    return systemFont(10, QFont::DemiBold);
}

} // namespace

AgentSessionHealthChip::AgentSessionHealthChip(Theme &theme, AgentSessionHealthSnapshot snapshot,
                                               std::function<void()> onOpenDiagnostics, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    setObjectName(QStringLiteral("agent.healthChip"));
    setFocusPolicy(Qt::NoFocus);
    setHoverCursor(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
    // The callback moves into the connection and lives as long as the button. An empty function is
    // accepted; a click then does nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(onOpenDiagnostics)] {
        if (action)
            action();
    });
    setSnapshot(snapshot);
}

void AgentSessionHealthChip::setSnapshot(const AgentSessionHealthSnapshot &snapshot)
{
    m_snapshot = snapshot;
    setText(snapshot.chipLabel());
    setToolTip(snapshot.chipTooltip());
    // The width depends on the label, so the layout has to ask for sizeHint() again. A repaint
    // alone would leave the capsule at its old size.
    updateGeometry();
    update();
}

QColor AgentSessionHealthChip::healthColor(AgentSessionHealthStatus status, const Theme &theme)
{
    switch (status) {
    case AgentSessionHealthStatus::degraded:
        return theme.fixed(FixedColor::warningAmber);
    case AgentSessionHealthStatus::critical:
        return theme.fixed(FixedColor::errorRed);
    case AgentSessionHealthStatus::healthy:
    case AgentSessionHealthStatus::warming:
        break;
    }
    return theme.textSecondary();
}

QString AgentSessionHealthChip::symbol(AgentSessionHealthStatus status)
{
    switch (status) {
    case AgentSessionHealthStatus::critical:
        return QStringLiteral("waveform.path.ecg");
    case AgentSessionHealthStatus::degraded:
        return QStringLiteral("gauge.with.needle");
    case AgentSessionHealthStatus::healthy:
    case AgentSessionHealthStatus::warming:
        break;
    }
    return QStringLiteral("circle");
}

// Without a label the chip is 2 * 8 + 10 = 26 wide; a label 60 wide adds 60 + 5 and gives 91. The
// height is the taller of symbol and text plus 8. Fractions round up so that the text isn't
// clipped.
QSize AgentSessionHealthChip::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    const qreal textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + kSpacing;
    const qreal height = std::max<qreal>(kSymbolSide, metrics.height()) + 2 * kPadY;
    return QSize(int(std::ceil(2 * kPadX + kSymbolSide + textWidth)), int(std::ceil(height)));
}

void AgentSessionHealthChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = healthColor(m_snapshot.status, m_theme);
    // Half a pixel in on each side keeps the 1-pixel outline inside the widget; on the bare edge
    // half of it would be cut off.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    p.setPen(QPen(withOpacity(tint, 0.25), 1));
    p.setBrush(withOpacity(tint, 0.12));
    p.drawRoundedRect(capsule, radius, radius);
    const qreal mid = height() / 2.0;
    SymbolIcon::paint(p, QRectF(kPadX, mid - kSymbolSide / 2.0, kSymbolSide, kSymbolSide), symbol(m_snapshot.status),
                      tint);
    if (!text().isEmpty()) {
        p.setFont(labelFont());
        p.setPen(tint);
        p.drawText(QRectF(kPadX + kSymbolSide + kSpacing, 0, width() - kPadX - kSymbolSide - kSpacing, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

} // namespace bramblet
