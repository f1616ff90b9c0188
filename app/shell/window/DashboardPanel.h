#pragma once

// The dashboard drawer that rises from the bottom of the main window's content area, and the
// pieces around its content: the panel with its edge line, the strip on its top edge that the
// user drags to change its height, the height rule, and the watch that closes an unpinned drawer
// when the user clicks anywhere above it in the same window (the click still reaches its target).
//
// The dashboard's own view (to-do, voice, statistics and jobs tabs) belongs to another part of the
// program and is handed in with setContent; until then a plain note stands in.

#include "ui/ThemeFill.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {

class PanelUIStore;
class Theme;

namespace dashboard {

// The drawer's height for a content area of this height: the dragged height while a drag lasts,
// the whole area while expanded, else the stored share, kept between min(240, area) and the area.
double height(double contentHeight, std::optional<double> dragged, bool expanded, double share);
double lowerBound(double contentHeight);

} // namespace dashboard

// The 5-pixel strip on the drawer's top edge; dragging up grows the drawer point for point.
class DashboardResizeHandle : public QWidget {
    Q_OBJECT

public:
    explicit DashboardResizeHandle(QWidget *parent = nullptr);

    // The height the drag starts from and the heights it may produce.
    std::function<double()> currentHeight;
    std::function<std::pair<double, double>()> range;
    std::function<void(double)> onChange;
    std::function<void()> onEnd;

    static constexpr int handleHeight = 5;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<double> m_startHeight;
    std::optional<double> m_pressY;
};

// On the pane colour, with a hairline along its top edge.
class DashboardPanel : public ThemeFill {
    Q_OBJECT

public:
    DashboardPanel(PanelUIStore &ui, Theme &theme, QWidget *parent = nullptr);
    ~DashboardPanel() override;

    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    DashboardResizeHandle *handle() const { return m_handle; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    PanelUIStore &m_ui;
    Theme &m_theme;
    QPointer<QWidget> m_content;
    DashboardResizeHandle *m_handle;
};

} // namespace bramblet
