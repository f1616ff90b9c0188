#include "ui/ThemedLabel.h"

#include "ui/Theme.h"

namespace bramblet {

ThemedLabel::ThemedLabel(Theme &theme, const QString &text, const QFont &font, ColorRole color, QWidget *parent)
    : QLabel(text, parent)
    , m_theme(theme)
    , m_color(std::move(color))
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    theme.follow(this, [this] { applyColor(); });
}

void ThemedLabel::setColorRole(ColorRole color)
{
    m_color = std::move(color);
    applyColor();
}

QColor ThemedLabel::textColor() const
{
    return m_color(m_theme);
}

void ThemedLabel::setWrapping(bool wraps)
{
    setWordWrap(wraps);
    setSizePolicy(wraps ? QSizePolicy::Preferred : QSizePolicy::Maximum,
                  wraps ? QSizePolicy::Minimum : QSizePolicy::Fixed);
}

void ThemedLabel::applyColor()
{
    QPalette p = palette();
    const QColor c = m_color(m_theme);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::WindowText, c);
    setPalette(p);
}

} // namespace bramblet
