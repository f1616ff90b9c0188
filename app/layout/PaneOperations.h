#pragma once

// The pane-tree operations the split view and the panes need of the application state, behind an
// interface so a pane can be driven without the whole state. AppStatePaneOperations hands each one
// to AppState.

#include "model/CollapseTarget.h"
#include "model/DropZone.h"
#include "model/Layout.h"

#include <QSet>
#include <QUuid>

namespace bramblet {

class AppState;

class PaneOperations {
public:
    virtual ~PaneOperations() = default;

    virtual void updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio) = 0;
    virtual void collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget target) = 0;
    virtual void removePanel(const QUuid &layoutId, const QUuid &panelId) = 0;
    virtual void movePanel(const QUuid &layoutId, const QUuid &movedId, const QUuid &targetId, DropZone zone) = 0;
    virtual void swapPanels(const QUuid &layoutId, const QUuid &a, const QUuid &b) = 0;
    virtual bool isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const = 0;
    virtual void toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId) = 0;
    virtual void toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId) = 0;
    // How many views have the service in their pane tree.
    virtual int layoutsContainingService(const QUuid &serviceId) const = 0;
    // The panes dragged with the dragged pane: its selection in that view when it has more than
    // one pane, else empty.
    virtual QSet<QUuid> draggedPaneGroup(const QUuid &layoutId) const = 0;
};

class AppStatePaneOperations : public PaneOperations {
public:
    explicit AppStatePaneOperations(AppState &state);

    void updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio) override;
    void collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget target) override;
    void removePanel(const QUuid &layoutId, const QUuid &panelId) override;
    void movePanel(const QUuid &layoutId, const QUuid &movedId, const QUuid &targetId, DropZone zone) override;
    void swapPanels(const QUuid &layoutId, const QUuid &a, const QUuid &b) override;
    bool isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const override;
    void toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId) override;
    void toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId) override;
    int layoutsContainingService(const QUuid &serviceId) const override;
    QSet<QUuid> draggedPaneGroup(const QUuid &layoutId) const override;

private:
    AppState &m_state;
};

} // namespace bramblet
