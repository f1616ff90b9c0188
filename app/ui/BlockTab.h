#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace bramblet {

class Theme;

// The right triangle over the upper-right half of a rectangle: the mark in a tab's corner.
QPainterPath cornerMarkPath(const QRectF &rect);

// The tab-shaped background of view, workspace, drawer and run tabs. Put the tab's content in
// contentLayout(); it is padded left and right and stretched to the full height. An unselected
// tab has a hairline along its bottom; the selected one has none, so it joins the content below.
class BlockTab : public QWidget {
    Q_OBJECT

public:
    explicit BlockTab(Theme &theme, QWidget *parent = nullptr);

    QHBoxLayout *contentLayout() const { return m_layout; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The 2-pixel stripe along the top of the selected tab; none draws no stripe.
    void setStripe(std::optional<QColor> stripe);
    void setFill(const QColor &fill);
    void setSelectedFill(const QColor &fill);
    void setHorizontalPadding(int padding);
    void setMarked(bool marked);

    static constexpr int stripeHeight = 2;
    static constexpr int cornerMarkSize = 7;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    QHBoxLayout *m_layout;
    bool m_selected = false;
    std::optional<QColor> m_stripe;
    QColor m_fill;
    QColor m_selectedFill;
    bool m_marked = false;
};

} // namespace bramblet
