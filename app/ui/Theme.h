#pragma once

#include "model/ThemeColors.h"
#include "ui/FixedColor.h"

#include <QColor>
#include <QObject>
#include <QPalette>

#include <functional>

class QWidget;

namespace bramblet {

// The active colours that a window hands to every view it shows. Views keep a reference, draw
// every themed role from a slot here (never from a literal colour) and follow `changed` so that a
// theme switch repaints everything that is open.
//
//     class StatusStrip : public QWidget {
//     public:
//         StatusStrip(Theme &theme, QWidget *parent = nullptr) : QWidget(parent), m_theme(theme)
//         {
//             theme.repaintOnChange(this);          // paint-only widget
//             // or: theme.follow(this, [this] { m_label->setPalette(m_theme.palette()); });
//         }
//     protected:
//         void paintEvent(QPaintEvent *) override
//         {
//             QPainter p(this);
//             p.fillRect(rect(), m_theme.chrome());
//         }
//     private:
//         Theme &m_theme;
//     };
//
// The object must outlive the views that hold it: the application state owns the shared one; a
// panel that takes a snapshot (the confirmation panel) owns its own copy.
class Theme : public QObject {
    Q_OBJECT

public:
    // Graphite, the colours of a view that no window gave a theme.
    explicit Theme(QObject *parent = nullptr);
    explicit Theme(const ThemeColors &colors, QObject *parent = nullptr);

    const ThemeColors &colors() const { return m_colors; }
    // Emits changed() only when something differs.
    void setColors(const ThemeColors &colors);

    QColor color(ThemeColorSlot slot) const;

    // One accessor per colour slot: window(), chrome(), pane(), ..., accent(), onAccent().
#define BRAMBLET_THEME_ACCESSOR(name, usage)                                                                           \
    QColor name() const                                                                                                \
    {                                                                                                                  \
        return color(ThemeColorSlot::name);                                                                            \
    }
    BRAMBLET_THEME_COLOR_SLOTS(BRAMBLET_THEME_ACCESSOR)
#undef BRAMBLET_THEME_ACCESSOR

    const ThemeTerminalColors &terminal() const
    {
        return m_colors.terminal;
    }
    // The selection behind terminal and log text: the terminal selection colour (else the general
    // one), laid over the text's background at 55% when the theme gives it opaque, so the selected
    // text stays readable.
    QColor terminalSelection() const;
    bool isLight() const
    {
        return m_colors.isLight;
    }

    // The appearance's ink laid thin over any background: black on a light theme, white on a dark
    // one, at `opacity` (the wash behind a pill button, the outline of a round button).
    QColor ink(qreal opacity) const;
    // Black at `alpha` (0-255): a darkening laid over any background, such as an inset field on a
    // dark theme.
    static QColor shade(int alpha)
    {
        return QColor(0, 0, 0, alpha);
    }

    // A fixed colour, the light or dark member as this theme's appearance asks.
    QColor fixed(FixedColor color) const
    {
        return fixedColor(color, isLight());
    }

    // A palette for stock Qt widgets placed inside themed views (text entries, scroll bars,
    // menus), so that they match without colours of their own.
    QPalette palette() const;

    // Calls `apply` now and after every change, as long as `receiver` lives.
    void follow(QObject *receiver, std::function<void()> apply);
    // For widgets that only paint: schedule a repaint on every change.
    void repaintOnChange(QWidget *widget);

    // The shared graphite theme for views that were given none. Never changes.
    static Theme &fallback();

    static QColor toColor(HexColor color)
    {
        return QColor(color.red, color.green, color.blue, color.alpha);
    }
    // Colour text (theme, tag and workspace colours) as a QColor, parsed leniently like
    // HexColor::fromHex: malformed text gives black, never an error.
    static QColor colorFromHex(QStringView text)
    {
        return toColor(HexColor::fromHex(text));
    }

signals:
    void changed();

private:
    ThemeColors m_colors;
};

} // namespace bramblet
