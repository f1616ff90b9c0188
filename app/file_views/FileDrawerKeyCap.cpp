#include "file_views/FileDrawerKeyCap.h"

#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QPainter>

namespace bramblet {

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
    return {QFontMetrics(systemFont(11, QFont::Normal, true)).horizontalAdvance(m_key) + 10 + 1, 16};
}

void FileDrawerKeyCap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_theme.popoverBorder(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(systemFont(11, QFont::Normal, true));
    p.setPen(m_theme.textSecondary());
    p.drawText(rect(), Qt::AlignCenter, m_key);
}

} // namespace bramblet
