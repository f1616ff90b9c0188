#pragma once

// Draws the pane tree of one view as nested splits and lets the user resize the two sides of
// every split by dragging the divider between them. The dividers are our own: a 1-pixel line
// with a 10-pixel hit area that sends its movement as steps to its split, which clamps the ratio
// to the split's limits, arms a collapse when one step overshoots a limit toward a side-by-side
// group, and stores the result once, when the mouse is released. A stacked split whose one side is
// minimized hands its drag to the stacked split above it.
//
// The view follows the application state: when the stored tree changes it is built again on the
// next turn of the event loop; pane views are kept by pane id, so a pane keeps its log and
// scroll position when its place in the tree changes.

#include "layout/SplitGeometry.h"
#include "model/LayoutNode.h"

#include "ui/LayoutEnvironment.h"
#include "ui/ThemeFill.h"
#include <QHash>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {

class LayoutEnvironment;
class PaneView;
class SplitContainerView;
struct PaneContext;

// The 1-pixel line between two sides, in the theme's hairline colour or a colour given; one device
// pixel thick at any scale.
class PaneDivider : public ThemeFill {
    Q_OBJECT

public:
    PaneDivider(PaneContext &context, QWidget *parent = nullptr);
    void setColor(std::optional<QColor> color);

private:
    std::optional<QColor> m_color;
};

// The hit area over a divider: 10 pixels across, the line drawn in its middle. Reports the
// movement since the last step while the mouse is held and the end of the drag.
class SplitDragHandle : public QWidget {
    Q_OBJECT

public:
    SplitDragHandle(PaneContext &context, bool stacked, QWidget *parent = nullptr);

    std::function<void(double)> onDrag;
    std::function<void()> onDragEnd;

    bool isDragging() const { return m_dragging; }
    bool isHovered() const { return m_hovered; }
    QColor lineColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PaneContext &m_context;
    bool m_stacked;
    bool m_dragging = false;
    bool m_hovered = false;
    std::optional<QPointF> m_dragStart;
    double m_lastTranslation = 0;
};

// One split: two sides and a divider, or a collapsed row of pane headers.
class SplitContainerView : public QWidget {
    Q_OBJECT

public:
    using Builder = std::function<QWidget *(const LayoutNode &, LayoutEnvironment *, QWidget *parent)>;

    SplitContainerView(PaneContext &context, const LayoutNode::SplitNode &split, bool stacked, const QUuid &layoutId,
                       LayoutEnvironment *parentEnvironment, const Builder &build, QWidget *parent = nullptr);

    const LayoutNode::SplitNode &split() const { return m_split; }
    bool isStacked() const { return m_stacked; }
    bool isDragging() const { return m_dragging; }
    const split::DragState &dragState() const { return m_drag; }
    SplitDragHandle *handle() const { return m_handle; }
    LayoutEnvironment *childEnvironment() const { return m_environment; }
    bool showsStaticDivider() const;
    bool shouldForwardDrag() const;

    void handleDrag(double delta);
    void handleDragEnd();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    double total() const;
    void relayout();
    void setDragging(bool dragging);
    void refreshEnvironment();

    PaneContext &m_context;
    LayoutNode::SplitNode m_split;
    bool m_stacked;
    QUuid m_layoutId;
    QPointer<LayoutEnvironment> m_parentEnvironment;
    LayoutEnvironment *m_environment;
    QWidget *m_first = nullptr;
    QWidget *m_second = nullptr;
    SplitDragHandle *m_handle = nullptr;
    PaneDivider *m_staticDivider = nullptr;
    QList<QWidget *> m_row;          // collapsed: the panes of the split
    QList<PaneDivider *> m_dividers; // collapsed: the lines between them
    bool m_dragging = false;
    bool m_forwarding = false;
    split::DragState m_drag;
};

class SplitLayoutView : public QWidget {
    Q_OBJECT

public:
    SplitLayoutView(PaneContext &context, LayoutEnvironment *environment, QWidget *parent = nullptr);
    ~SplitLayoutView() override;

    // Shows the stored view with this id (none: nothing).
    void showLayout(std::optional<QUuid> layoutId);
    std::optional<QUuid> layoutId() const { return m_layoutId; }
    // Builds again from the stored tree now.
    void rebuild();

    PaneView *panelView(const QUuid &panelId) const;
    QList<SplitContainerView *> containers() const;
    SplitContainerView *container(const QUuid &splitId) const;
    // Rebuilds so far, for tests that wait for a stored change to show.
    int buildCount() const { return m_builds; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *build(const LayoutNode &node, LayoutEnvironment *environment, QWidget *parent);
    PaneView *buildPane(const LayoutNode::PanelNode &panel, LayoutEnvironment *environment, QWidget *parent);
    void scheduleRebuild();

    PaneContext &m_context;
    LayoutEnvironment *m_environment;
    std::optional<QUuid> m_layoutId;
    std::optional<LayoutNode> m_shownTree;
    std::optional<QUuid> m_shownFullscreen;
    QWidget *m_root = nullptr;
    QHash<QUuid, QPointer<PaneView>> m_panes;
    QHash<QUuid, QPointer<PaneView>> m_spare; // during a rebuild: panes not placed yet
    bool m_rebuildPending = false;
    int m_builds = 0;
};

} // namespace bramblet
