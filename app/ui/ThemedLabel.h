#pragma once

#include <QLabel>

#include <functional>

namespace bramblet {

class Theme;

// A text in one of the theme's colours that follows theme changes: the kit's titles, details,
// footers and messages. The colour is stated for the role the label paints with, so a label inside
// a button or row keeps its colour instead of taking the button's text colour.
class ThemedLabel : public QLabel {
    Q_OBJECT

public:
    using ColorRole = std::function<QColor(const Theme &)>;

    ThemedLabel(Theme &theme, const QString &text, const QFont &font, ColorRole color, QWidget *parent = nullptr);

    void setColorRole(ColorRole color);
    QColor textColor() const;
    // Wraps onto as many lines as the width needs: the height follows the width it is given
    // (height-for-width), the text sits at the top, and its ideal width is one unwrapped line.
    void setWrapping(bool wraps);
    // A rounded background behind the text in theme colours, with a 1-pixel border inside it when
    // `border` is given: a snippet or a note set apart from what it sits on.
    void setBackground(ColorRole fill, qreal radius, ColorRole border = {});

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColor();

    Theme &m_theme;
    ColorRole m_color;
    ColorRole m_fill;
    ColorRole m_border;
    qreal m_radius = 0;
};

} // namespace bramblet
