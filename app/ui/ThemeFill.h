#pragma once

// A plain area in one of the theme's colours that follows theme changes: a sheet's header, content
// and footer bands, a quote bar. As a hairline it is a rule or separator that stays one device
// pixel thick at any scale; a fill has its edges on whole device pixels, so it meets its
// neighbours without a blurred seam at fractional scale factors. A fill may carry a hairline along
// one edge (a bar's top or bottom border). Views that are nothing but a themed area with children
// derive from it instead of painting the fill themselves.

#include <QColor>
#include <QWidget>

#include <functional>

namespace bramblet {

class Theme;

class ThemeFill : public QWidget {
public:
    using Color = std::function<QColor(const Theme &)>;

    ThemeFill(Theme &theme, Color color, bool hairline = false, QWidget *parent = nullptr);

    // A hairline along `edge`, drawn over the fill.
    void setEdgeLine(Qt::Edge edge, Color color);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Theme &m_theme;
    Color m_color;
    bool m_hairline;
    Color m_edgeColor;
    Qt::Edge m_edge = Qt::TopEdge;
};

} // namespace bramblet
