#pragma once

// The row of tabs of a browser pane that holds two or more: one cell per tab (a globe, or a moon
// for a tab whose page is unloaded, the title and a close button), a "New tab" button, a context
// menu per tab and drag to reorder. The strip changes nothing itself: every action goes through
// its services. Cells are kept by tab while the tab list changes, so a drag in progress keeps its
// source while the order moves under it.

#include "model/BrowserSession.h"
#include "model/BrowserTabsState.h"

#include <QColor>
#include <QHash>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QMenu;
class QScrollArea;

namespace bramblet {

class BrowserTabCell;
class Theme;

struct BrowserTabStripServices {
    std::function<std::optional<BrowserSession>(const QUuid &)> session;
    // The tab's page is loaded (not asleep, not unloaded).
    std::function<bool(const QUuid &)> isLoaded;
    std::function<void(const QUuid &)> activate;
    std::function<void(const QUuid &)> close;
    std::function<void(const QUuid &)> moveToSplit;
    std::function<void(const QUuid &)> sleepNow;
    std::function<void(const QString &url, std::optional<QUuid> serviceId)> addTab;
    std::function<void(const QUuid &, int index)> reorder;
    std::function<void(const QUuid &, BrowserSession::TabSleep)> setSleep;
    // The caption of a sleep entry (the default names the setting's value).
    std::function<QString(BrowserSession::TabSleep)> sleepLabel;
    // "Send Tab to View" and "Send Screenshot to Agent" for the tab; unset: neither.
    std::function<void(QMenu *, const QUuid &)> addSendMenus;
};

class BrowserTabStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 32;
    static inline const QColor brandColor{0xF9, 0x73, 0x16};

    BrowserTabStrip(Theme &theme, BrowserTabStripServices services, QWidget *parent = nullptr);

    // What a cell is titled: the page's title, else the address's host (and port), else the
    // address, else "Tab".
    static QString tabTitle(const std::optional<BrowserSession> &session);

    void setTabs(const BrowserTabsState &tabs);
    const BrowserTabsState &tabs() const { return m_tabs; }
    // Reads the tabs' records again (titles, sleep).
    void refresh();

    // The cell of a tab, in strip order.
    QList<BrowserTabCell *> cells() const;
    BrowserTabCell *cell(const QUuid &id) const { return m_cells.value(id); }
    QWidget *newTabButton() const { return m_newTab; }
    // The context menu of a tab, as it opens.
    QMenu *buildContextMenu(const QUuid &id, QWidget *parent);

    // Drag state, shared by the strip's cells.
    std::optional<QUuid> draggedTabId() const { return m_dragged; }
    std::optional<QUuid> dropTargetTabId() const { return m_dropTarget; }
    std::optional<QUuid> hoveredTabId() const { return m_hovered; }
    void dragEntered(const QUuid &target);
    void dragLeft(const QUuid &target);
    void dropped();
    void dragStarted(const QUuid &id);
    void hoverChanged(const QUuid &id, bool inside);

    const BrowserTabStripServices &services() const { return m_services; }
    Theme &theme() const { return m_theme; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void newTab();
    void updateCells();

    Theme &m_theme;
    BrowserTabStripServices m_services;
    BrowserTabsState m_tabs;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_rowLayout = nullptr;
    QWidget *m_newTab = nullptr;
    QHash<QUuid, BrowserTabCell *> m_cells;
    std::optional<QUuid> m_dragged;
    std::optional<QUuid> m_dropTarget;
    std::optional<QUuid> m_hovered;
};

// One tab of the strip; it draws itself.
class BrowserTabCell : public QWidget {
    Q_OBJECT
public:
    BrowserTabCell(BrowserTabStrip &strip, const QUuid &id, QWidget *parent);

    QUuid tabId() const { return m_id; }
    QString title() const { return m_title; }
    bool isActive() const;
    bool isAsleep() const { return m_asleep; }
    QString iconName() const { return m_asleep ? QStringLiteral("moon.zzz") : QStringLiteral("globe"); }
    QRect closeRect() const;
    void update(const std::optional<BrowserSession> &session, bool loaded);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;

private:
    QFont titleFont() const;

    BrowserTabStrip &m_strip;
    QUuid m_id;
    QString m_title;
    QString m_url;
    bool m_asleep = false;
    std::optional<QPoint> m_pressAt;
    bool m_pressOnClose = false;
};

} // namespace bramblet
