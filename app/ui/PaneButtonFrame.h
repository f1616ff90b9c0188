#pragma once

#include "ui/HoverButton.h"
#include <QColor>

#include <optional>

namespace bramblet {

class PressButtonStyle;
class Theme;

// The symbol of a pane header button: 15/28 of the button's side (12/28 for ".fill" symbols), in
// `textFaint` when disabled, else the tint, else `textStrong` when hovered, else `textSecondary`.
struct PaneButtonGlyph {
    QString icon;
    std::optional<QColor> tint;
    bool isHovered = false;
    bool isEnabled = true;
    qreal size = 28;

    qreal pointSize() const;
    QColor color(const Theme &theme) const;
    void paint(QPainter &painter, const QRectF &square, const Theme &theme) const;
};

// The square of a pane header button: `selection` when on, else `hover` while hovered; an "on"
// button also gets a 2-pixel accent bar along its bottom, inset 4 pixels. While a split divider is
// dragged, hover changes are ignored.
class PaneButtonFrame {
public:
    static void paint(QPainter &painter, const QRectF &square, bool isOn, bool isHovered, const Theme &theme);
    static QColor background(bool isOn, bool isHovered, const Theme &theme);
};

// A pane header icon button: frame plus glyph, shrinking to 0.92 while pressed, with a tooltip.
class PaneIconButton : public HoverButton {
    Q_OBJECT

public:
    PaneIconButton(Theme &theme, const QString &icon, std::optional<QColor> tint, bool isOn, bool isEnabled, qreal size,
                   const QString &help, QWidget *parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return m_on; }
    // The symbol, for buttons whose symbol follows a state (a chevron that turns).
    void setIcon(const QString &icon);
    QString icon() const { return m_icon; }
    // A fixed colour taken afresh when the theme changes; none: the default tint.
    void setTint(std::optional<QColor> tint);
    PaneButtonGlyph glyph() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QString m_icon;
    std::optional<QColor> m_tint;
    bool m_on;
    qreal m_size;
    PressButtonStyle *m_press;
};

// The thin divider between groups of header controls: 1 x 16 pixels of `separator`, 6 pixels of
// space at each side.
class PaneHeaderSeparator : public QWidget {
    Q_OBJECT

public:
    explicit PaneHeaderSeparator(Theme &theme, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

} // namespace bramblet
