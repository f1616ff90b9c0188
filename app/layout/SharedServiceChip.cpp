/*
 * Keeps one view count and derives the label, the tooltip, the fixed size and the painted capsule
 * from it, so a changed count has to refresh all of them.
 */
#include "layout/SharedServiceChip.h"

#include "ui/KitPainting.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace bramblet {

namespace {

QFont chipFont()
{
    return systemFont(12);
}

} // namespace

SharedServiceChip::SharedServiceChip(Theme &theme, qint64 viewCount, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_count(viewCount)
{
    theme.repaintOnChange(this);
    setToolTip(helpText(m_count));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SharedServiceChip::setViewCount(qint64 count)
{
    if (count == m_count)
        return;
    m_count = count;
    setToolTip(helpText(count));
    // The size policy is fixed, so a layout goes by sizeHint; going from 9 to 10 views widens the
    // text, and the layout has to ask again.
    updateGeometry();
    update();
}

QString SharedServiceChip::text() const
{
    return QStringLiteral("in %1 views").arg(m_count);
}

QString SharedServiceChip::helpText(qint64 count)
{
    return QStringLiteral("This service's pane is in %1 views. It is one process, so stopping or restarting it "
                          "affects every view.")
        .arg(count);
}

QSize SharedServiceChip::sizeHint() const
{
    const QFontMetricsF metrics(chipFont());
    // The 16 and 2 pixels are the margins paintEvent takes off the text, 8 at each side and 1
    // above and below, so the two places must change together.
    return QSize(qCeil(metrics.horizontalAdvance(text()) + 16), qCeil(metrics.height() + 2));
}

void SharedServiceChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    // Half the height caps the radius: a chip 18 high gets 9, not 10.
    paintRoundedFrame(p, r, std::min(10.0, r.height() / 2), m_theme.control(), m_theme.hairline());
    QColor ink = m_theme.text();
    ink.setAlphaF(0.8);
    p.setPen(ink);
    p.setFont(chipFont());
    p.drawText(r.adjusted(8, 1, -8, -1), Qt::AlignCenter, text());
}

} // namespace bramblet
