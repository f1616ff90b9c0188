#pragma once

// The dashboard drawer's content: a tab bar of four tabs (Statistics, To-Do, Voice, Jobs) in the
// order the user dragged them into, with the pin, expand and close controls at its trailing end,
// and below it the page of the selected tab. Order, selection, pin and expansion live in the
// panel store, so they outlast the drawer; the statistics range and a drag in progress live here.
// The Statistics page follows the usage tracker's published rollups; the other pages come from
// factories the program installs (a note stands in where none is installed).

#include "metrics/UsageStatistics.h"
#include "state/StateRecords.h"
#include "ui/ThemeFill.h"

#include <QColor>
#include <QDateTime>
#include <QMap>
#include <QPointer>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QTimer;

namespace bramblet {

class AppState;
class ChromeIconButton;
class DashboardTabButton;
class StatisticsView;
class UsageMetricsTracker;

class DashboardWindowView : public ThemeFill {
    Q_OBJECT

public:
    struct Sources {
        // The usage tracker; may answer none until the profile is loaded.
        std::function<UsageMetricsTracker *()> tracker;
        // Pages of the other tabs; empty: a note stands in (the Voice tab's says how to set it up).
        std::function<QWidget *()> kanbanPage;
        std::function<QWidget *()> voicePage;
        std::function<QWidget *()> jobsPage;
        // Items of Jobs waiting for the user; empty: never a count.
        std::function<int()> jobsWaiting;
        std::function<QDateTime()> now;
    };

    DashboardWindowView(AppState &state, Theme &theme, Sources sources, QWidget *parent = nullptr);
    ~DashboardWindowView() override;

    // The tab buttons in their order, and the page shown now.
    QList<DashboardTabButton *> tabButtons() const { return m_buttons; }
    QWidget *currentPage() const;
    StatisticsView *statisticsView() const;
    ChromeIconButton *pinButton() const { return m_pin; }
    ChromeIconButton *expandButton() const { return m_expand; }
    ChromeIconButton *closeButton() const { return m_close; }

    UsageStatisticsRange statisticsRange() const { return m_range; }
    std::optional<DashboardTab> draggedTab() const { return m_dragged; }

    // The steps of a click and of a tab drag; the widgets' events call them.
    void selectTab(DashboardTab tab);
    void beginTabDrag(DashboardTab tab);
    // The pointer entered `target`'s button while dragging: the dragged tab moves to its place.
    void dragEntered(DashboardTab target);
    // A drop on a tab or on the controls area ends the drag; false when no drag was in progress.
    bool endTabDrag();
    // Re-reads the waiting count of the Jobs tab.
    void refreshJobsWaiting();

    // "Statistics", "To-Do", ... and the symbol each tab shows.
    static QString tabIcon(DashboardTab tab);
    // "Expand (Ctrl+Shift+...)" or "Collapse (...)".
    QString expandHelp() const;
    // The display name of a workspace key: "Focus" for the Focus pseudo-workspace's.
    std::optional<QString> workspaceName(const QString &key) const;
    std::optional<QString> projectName(const QString &key) const;
    std::optional<QColor> agentColor(const QString &agent) const;

    static constexpr int tabBarHeight = 36;

private:
    void rebuildTabBar();
    void updateControls();
    void showSelectedPage();
    QWidget *makePage(DashboardTab tab);
    void connectTracker();
    void refreshStatistics();

    AppState &m_state;
    Theme &m_theme;
    Sources m_sources;
    UsageStatisticsRange m_range = UsageStatisticsRange::thirtyDays;
    std::optional<DashboardTab> m_dragged;
    QHBoxLayout *m_tabRow;
    QList<DashboardTabButton *> m_buttons;
    QWidget *m_controls;
    ChromeIconButton *m_pin;
    ChromeIconButton *m_expand;
    ChromeIconButton *m_close;
    QStackedWidget *m_pages;
    QMap<DashboardTab, QPointer<QWidget>> m_pageOf;
    QPointer<StatisticsView> m_statistics;
    QPointer<UsageMetricsTracker> m_tracker;
    QTimer *m_statisticsRefresh;
};

// One tab of the dashboard's tab bar: its symbol, title, the Jobs tab's waiting count, and the
// Ctrl+digit hint, on a block tab. A click selects it; dragging it reorders the bar.
class DashboardTabButton : public QWidget {
    Q_OBJECT

public:
    DashboardTabButton(DashboardWindowView &owner, Theme &theme, DashboardTab tab, int shortcutDigit, bool selected,
                       QWidget *parent = nullptr);

    DashboardTab tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    // "Ctrl+2"
    QString hintText() const;
    // The waiting count shown, empty when none.
    QString countText() const;
    void setWaiting(int count);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void updateColors();

    DashboardWindowView &m_owner;
    Theme &m_theme;
    DashboardTab m_tab;
    int m_digit;
    bool m_selected;
    bool m_hovered = false;
    std::optional<QPoint> m_pressAt;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_count;
    QLabel *m_hint;
};

} // namespace bramblet
