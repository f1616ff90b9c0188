/*
 * Draws a key's name centred in a rounded outline. The size hint and the painting take their font
 * from one helper, so the width measured is the width drawn, and setKey() announces a new size
 * along with the repaint.
 */
#include "file_views/FileDrawerKeyCap.h"

#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace bramblet {

namespace {

// The cap's text: the fixed-pitch face at 10.5 pixels, a size between whole pixels given in points.
QFont drawerKeyCapFont(const QWidget *on)
{
    QFont font = systemFont(11, QFont::Normal, true);
    const int dpi = on->logicalDpiY() > 0 ? on->logicalDpiY() : 96;
    // At 96 dpi this gives 7.875 points; the fallback above keeps the divisor from being zero.
    font.setPointSizeF(10.5 * 72.0 / double(dpi));
    return font;
}

} // namespace

FileDrawerKeyCap::FileDrawerKeyCap(Theme &theme, QString key, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_key(std::move(key))
{
    setObjectName(QStringLiteral("drawerKeyCap"));
    setFixedHeight(16);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    theme.repaintOnChange(this);
}

void FileDrawerKeyCap::setKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    updateGeometry();
    update();
}

QSize FileDrawerKeyCap::sizeHint() const
{
    // The advance is rounded up, then 11 px are added: a text of 20.3 px makes a cap 32 px wide.
    return {int(std::ceil(QFontMetricsF(drawerKeyCapFont(this)).horizontalAdvance(m_key))) + 10 + 1, 16};
}

void FileDrawerKeyCap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_theme.popoverBorder(), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the one-pixel pen on whole pixels inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(drawerKeyCapFont(this));
    p.setPen(m_theme.textSecondary());
    p.drawText(rect(), Qt::AlignCenter, m_key);
}

} // namespace bramblet
