#pragma once

// The 40-pixel strip across the top of the main window: the sidebar toggle, the workspace tab bar
// and, at the trailing end, the announcement and update buttons the window hands in. The window
// manager draws the window's own decorations, so the row keeps no room for window buttons. Empty
// parts of the row move the window like a title bar, and a double click there maximises or
// restores it (WindowDragArea).
//
// SidebarResizeHandle is the thin handle at the sidebar's trailing edge: a drag proposes a width
// between 220 and 400 pixels, always the drag's start width plus the total movement.

#include "ui/ThemeFill.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {

class AppState;
class ChromeIconButton;
class Theme;
class WorkspaceTabBar;

// Moves the window from a press on the widget's empty parts and applies the double-click action,
// maximise or restore until told otherwise.
class WindowDragArea : public QObject {
    Q_OBJECT

public:
    enum class DoubleClickAction { maximize, minimize, none };

    explicit WindowDragArea(QWidget *area);
    void setDoubleClickAction(DoubleClickAction action) { m_action = action; }
    DoubleClickAction doubleClickAction() const { return m_action; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_area;
    DoubleClickAction m_action = DoubleClickAction::maximize;
    std::optional<QPoint> m_pressPosition;
};

class WindowTitleRow : public ThemeFill {
    Q_OBJECT

public:
    WindowTitleRow(AppState &state, Theme &theme, QWidget *parent = nullptr);

    WorkspaceTabBar *workspaceTabBar() const { return m_tabBar; }
    // What moves the window from the row's empty parts; the program gives it the desktop's
    // double-click action (DesktopTitleBarPreference).
    WindowDragArea *dragArea() const { return m_dragArea; }
    ChromeIconButton *sidebarToggle() const { return m_toggle; }
    // The announcement and update buttons, in that order at the trailing edge, 4 pixels apart.
    void addTrailingButton(QWidget *button);

    static constexpr int rowHeight = 40;

private:
    AppState &m_state;
    Theme &m_theme;
    ChromeIconButton *m_toggle;
    WorkspaceTabBar *m_tabBar;
    WindowDragArea *m_dragArea;
};

class SidebarResizeHandle : public QWidget {
    Q_OBJECT

public:
    SidebarResizeHandle(Theme &theme, double width, std::function<void(double)> onChange, std::function<void()> onEnd,
                        QWidget *parent = nullptr);

    // The sidebar width in force; the next drag starts from it.
    void setSidebarWidth(double width) { m_width = width; }

    static constexpr double minimumWidth = 220;
    static constexpr double maximumWidth = 400;
    static constexpr int handleWidth = 10;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Theme &m_theme;
    double m_width;
    std::function<void(double)> m_onChange;
    std::function<void()> m_onEnd;
    std::optional<double> m_pressX;
    std::optional<double> m_startWidth;
};

} // namespace bramblet
