#pragma once

// The pane-tree operations the split view and the panes need of the application state. Some are
// not in AppState yet; AppStatePaneOperations carries them out here with the model's pure tree
// edits and AppState::persistLayout, so the views can already work, and each is marked where it
// goes once the state grows the operation itself.

#include "model/CollapseTarget.h"
#include "model/DropZone.h"
#include "model/Layout.h"

#include <QList>
#include <QSet>
#include <QUuid>

namespace bramblet {

class AppState;
class PaneInterfaceState;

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
    // The views whose pane tree shows the service.
    virtual QList<Layout> layoutsContainingService(const QUuid &serviceId) const = 0;
    // The panes dragged with the dragged pane: its selection in that view when it has more than
    // one pane, else empty.
    virtual QSet<QUuid> draggedPaneGroup(const QUuid &layoutId) const = 0;
};

class AppStatePaneOperations : public PaneOperations {
public:
    AppStatePaneOperations(AppState &state, PaneInterfaceState &ui);

    // moves to AppState::updateLayoutRatio when it lands
    void updateLayoutRatio(const QUuid &layoutId, const QUuid &splitId, double ratio) override;
    // moves to AppState::collapseGroup when it lands
    void collapseGroup(const QUuid &layoutId, const QUuid &splitId, CollapseTarget target) override;
    // moves to AppState::removePanel when it lands
    void removePanel(const QUuid &layoutId, const QUuid &panelId) override;
    // moves to AppState::movePanel when it lands
    void movePanel(const QUuid &layoutId, const QUuid &movedId, const QUuid &targetId, DropZone zone) override;
    // moves to AppState::swapPanels when it lands
    void swapPanels(const QUuid &layoutId, const QUuid &a, const QUuid &b) override;
    // moves to AppState::isPanelMinimizable when it lands
    bool isPanelMinimizable(const QUuid &layoutId, const QUuid &panelId) const override;
    // moves to AppState::toggleMinimizePanel when it lands
    void toggleMinimizePanel(const QUuid &layoutId, const QUuid &panelId) override;
    // moves to AppState::toggleCollapsePanel when it lands
    void toggleCollapsePanel(const QUuid &layoutId, const QUuid &panelId) override;
    // moves to AppState::layoutsContainingService when it lands
    QList<Layout> layoutsContainingService(const QUuid &serviceId) const override;
    // moves to AppState::draggedPaneGroup when it lands
    QSet<QUuid> draggedPaneGroup(const QUuid &layoutId) const override;

private:
    AppState &m_state;
    PaneInterfaceState &m_ui;
};

} // namespace bramblet
