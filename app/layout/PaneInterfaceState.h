#pragma once

// The short-lived pane state of one window that the panes share: which panes are selected
// together, which pane is being dragged, header clicks held back right after a control was
// pressed, and whether each service's log follows its end. Nothing here is saved.
// moves to PanelUIStore when it lands

#include "state/PanelUIStore.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

class PaneInterfaceState : public QObject {
    Q_OBJECT

public:
    explicit PaneInterfaceState(QObject *parent = nullptr);

    // The clock of the tap suppression; tests move it by hand.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    const QSet<QUuid> &selectedPanelIds() const { return m_selected; }
    std::optional<QUuid> selectionLayoutId() const { return m_selectionLayout; }
    // A pane of another view starts a new selection.
    void togglePanelSelection(const QUuid &panelId, const QUuid &layoutId);
    void clearPanelSelection();

    bool shouldHandleHeaderTap(const QUuid &panelId) const;
    void suppressHeaderTaps(const QUuid &panelId, double seconds);

    std::optional<QUuid> draggedPanelId() const { return m_dragged; }
    void beginPanelDrag(std::optional<QUuid> panelId);
    // The dragged pane is cleared on the next turn of the event loop, so a drop that is being
    // handled still sees the group it started with.
    void endPanelDrag();

    ScrollFollowMode scrollFollowMode(const QUuid &serviceId) const;
    void setScrollFollowMode(const QUuid &serviceId, ScrollFollowMode mode);

Q_SIGNALS:
    void selectionChanged();
    void dragChanged();
    void scrollFollowChanged(const QUuid &serviceId);

private:
    std::function<QDateTime()> m_now;
    QSet<QUuid> m_selected;
    std::optional<QUuid> m_selectionLayout;
    QHash<QUuid, QDateTime> m_suppressedUntil;
    std::optional<QUuid> m_dragged;
    quint64 m_dragGeneration = 0;
    QSet<QUuid> m_detached;
};

} // namespace bramblet
