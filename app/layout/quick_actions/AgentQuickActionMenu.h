#pragma once

// The bolt button in an agent pane's header: its menu types a quick action's text into the
// session's terminal (Return follows unless the action says otherwise), adds one of the user's own
// through the add sheet, or removes one. The lists are read each time the menu opens, so an action
// added in any pane shows in every pane of the same agent kind.

#include "agents/AgentQuickActionStore.h"
#include "model/AgentType.h"
#include "ui/PaneButtonFrame.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>

class QMenu;

namespace bramblet {

class HarnessRegistry;
class PaneOperations;
struct StateNeighbours;

class AgentQuickActionMenu : public PaneIconButton {
    Q_OBJECT

public:
    // Null store or registry: the shared ones. The neighbours reach the session's terminal; the
    // operations record the guide's task.
    AgentQuickActionMenu(const StateNeighbours &neighbours, PaneOperations &operations, Theme &theme,
                         AgentType agentType, QUuid sessionId, qreal size, AgentQuickActionStore *store = nullptr,
                         const HarnessRegistry *registry = nullptr, QWidget *parent = nullptr);

    // The menu as it would open now; the caller owns it.
    QMenu *buildMenu(QWidget *parent);
    // Types the action into the session's terminal; false (and nothing recorded) without a terminal.
    static bool runAction(const StateNeighbours &neighbours, PaneOperations &operations, const QUuid &sessionId,
                          const HarnessDefinition::QuickAction &action);

    bool isAddingAction() const { return m_sheet != nullptr; }
    void presentAddSheet();
    QDialog *addSheetDialog() const { return m_sheet; }

private:
    void openMenu();

    const StateNeighbours &m_neighbours;
    PaneOperations &m_operations;
    Theme &m_theme;
    AgentType m_agentType;
    QUuid m_sessionId;
    AgentQuickActionStore &m_store;
    const HarnessRegistry *m_registry;
    QPointer<QDialog> m_sheet;
};

} // namespace bramblet
