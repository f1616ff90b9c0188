#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QMargins>

#include <functional>
#include <utility>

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
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColor();
    // Laying a wrapping text out (shaping it) is what a page of many of them spends its time on,
    // and a layout pass asks the same questions many times: the answers are kept for the text,
    // font and margins they were given for.
    struct MeasureKey {
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        bool operator==(const MeasureKey &) const = default;
    };
    MeasureKey measureKey() const;

    Theme &m_theme;
    mutable MeasureKey m_measured;
    mutable int m_lineWidth = -1;                 // the unwrapped line's width for m_measured
    mutable QList<std::pair<int, int>> m_heights; // width -> height for m_measured, the last few
    ColorRole m_color;
    ColorRole m_fill;
    ColorRole m_border;
    qreal m_radius = 0;
};

} // namespace bramblet
