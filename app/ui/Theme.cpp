/*
 * Holds the current colour set and turns it into Qt colours and a palette. Colours are worked out
 * on request; setColors replaces the set and emits changed, which re-runs the functions given to
 * follow and repaints the widgets given to repaintOnChange. Code that keeps a colour or palette of
 * its own has to fetch it again after that signal.
 */
#include "ui/Theme.h"

#include <QWidget>

namespace bramblet {

Theme::Theme(QObject *parent)
    : Theme(ThemeColors::graphite(), parent)
{}

Theme::Theme(const ThemeColors &colors, QObject *parent)
    : QObject(parent)
    , m_colors(colors)
{}

void Theme::setColors(const ThemeColors &colors)
{
    if (colors == m_colors)
        return;
    // Stored before the signal, because listeners read their new colours from this object.
    m_colors = colors;
    emit changed();
}

QColor Theme::color(ThemeColorSlot slot) const
{
    return toColor(m_colors.color(slot));
}

QPalette Theme::palette() const
{
    QPalette p;
    // Every group gets every role; the disabled one then dims the texts.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window());
        p.setColor(group, QPalette::WindowText, text());
        p.setColor(group, QPalette::Base, control());
        p.setColor(group, QPalette::AlternateBase, pane());
        p.setColor(group, QPalette::Text, text());
        p.setColor(group, QPalette::PlaceholderText, textFaint());
        p.setColor(group, QPalette::Button, control());
        p.setColor(group, QPalette::ButtonText, text());
        p.setColor(group, QPalette::BrightText, textStrong());
        p.setColor(group, QPalette::Highlight, accent());
        p.setColor(group, QPalette::HighlightedText, onAccent());
        p.setColor(group, QPalette::Link, accent());
        p.setColor(group, QPalette::LinkVisited, accent());
        p.setColor(group, QPalette::ToolTipBase, popover());
        p.setColor(group, QPalette::ToolTipText, textStrong());
        p.setColor(group, QPalette::Light, hover());
        p.setColor(group, QPalette::Midlight, separator());
        p.setColor(group, QPalette::Mid, hairline());
        p.setColor(group, QPalette::Dark, hairline());
        p.setColor(group, QPalette::Shadow, popoverBorder()); // menus and tooltips draw their border with it
    }
    // Has to come after the loop, which would otherwise overwrite these entries with the normal
    // text colours.
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, textFaint());
    p.setColor(QPalette::Disabled, QPalette::Highlight, selection());
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, text());
    return p;
}

void Theme::follow(QObject *receiver, std::function<void()> apply)
{
    // Called before the move below, which may leave apply empty. The receiver is the connection's
    // context, so updates stop when it is destroyed.
    apply();
    connect(this, &Theme::changed, receiver, std::move(apply));
}

void Theme::repaintOnChange(QWidget *widget)
{
    connect(this, &Theme::changed, widget, qOverload<>(&QWidget::update));
}

Theme &Theme::fallback()
{
    // Made on first use with the default colours and never deleted here, so references to it stay
    // usable until the process ends.
    static Theme *shared = new Theme();
    return *shared;
}

QColor Theme::ink(qreal opacity) const
{
    // Black on a light theme, white otherwise; opacity runs from 0 to 1, so ink(0.1) is a tenth
    // opaque.
    QColor c = isLight() ? QColor(0, 0, 0) : QColor(255, 255, 255);
    c.setAlphaF(opacity);
    return c;
}

QColor Theme::terminalSelection() const
{
    QColor c = m_colors.terminal.selection.isEmpty() ? selection() : colorFromHex(m_colors.terminal.selection);
    // A fully opaque colour is made 55 percent opaque; one with an alpha of its own, such as 128,
    // is kept as it is.
    if (c.alpha() == 255) {
        c.setAlphaF(0.55f);
    }
    return c;
}

} // namespace bramblet
