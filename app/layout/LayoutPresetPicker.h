#pragma once

// Rearranges the panes of a view in one click: an icon button opens a popover with a grid of the
// rearrangement presets that fit the view's panes, each drawn as a miniature of the tree it would
// produce. Choosing one hands exactly that tree to the owner (applyToState installs it in the view
// and saves it) and closes the popover. The view tab bar shows the picker while the selected view
// has two or more panes.

#include "model/Layout.h"
#include "model/LayoutPresets.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace bramblet {

class AppState;
class ChromeIconButton;
class Theme;

// A pane tree drawn small: splits leave a 1.5-point gap, panes are rounded and coloured by kind.
class LayoutPresetThumbnail : public QWidget {
    Q_OBJECT

public:
    LayoutPresetThumbnail(Theme &theme, LayoutNode node, QSizeF size, QWidget *parent = nullptr);

    // The rectangles the panes are drawn in (before their 0.75-point inset), in tree order.
    static QList<QRectF> panelRects(const LayoutNode &node, const QRectF &rect);
    static QColor panelColor(const PanelContent &content, const Theme &theme);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawNode(QPainter &painter, const LayoutNode &node, const QRectF &rect) const;

    Theme &m_theme;
    LayoutNode m_node;
};

class LayoutPresetPicker : public QWidget {
    Q_OBJECT

public:
    LayoutPresetPicker(Theme &theme, Layout layout, std::function<void(const LayoutNode &)> onApply,
                       QWidget *parent = nullptr);
    ~LayoutPresetPicker() override;

    // Installs the tree in the stored view and saves it.
    static void applyToState(AppState &state, const QUuid &layoutId, const LayoutNode &tree);

    void setLayout(Layout layout) { m_layout = std::move(layout); }
    ChromeIconButton *button() const { return m_button; }
    bool isShowingPopover() const;
    QWidget *popover() const;
    void togglePopover();
    // The tile's action: hands the tree over and closes the popover.
    void applyPreset(const LayoutNode &tree);
    // The tiles of the open popover, in order (their trees as drawn).
    QList<QAbstractButton *> tiles() const;
    const QList<LayoutNode> &tileTrees() const { return m_trees; }

private:
    void openPopover();
    void closePopover();

    Theme &m_theme;
    Layout m_layout;
    std::function<void(const LayoutNode &)> m_onApply;
    ChromeIconButton *m_button;
    QPointer<QWidget> m_popover;
    QList<LayoutNode> m_trees;
};

} // namespace bramblet
