/*
 * Opens a menu of quick actions below a button and carries out what is chosen there. A click
 * reaches openMenu(), where buildMenu() reads the store's current lists and gives
 * AgentQuickActionMenuItems three callbacks: one types an action through runAction(), one removes
 * an action from the store, and one opens the add sheet. The neighbours, operations, theme and
 * store are held by reference and must outlive the button.
 */
#include "layout/quick_actions/AgentQuickActionMenu.h"

#include "agents/HarnessRegistry.h"
#include "layout/PaneOperations.h"
#include "layout/quick_actions/AddAgentQuickActionSheet.h"
#include "layout/quick_actions/AgentQuickActionMenuItems.h"
#include "state/StateNeighbours.h"

#include <QDialog>
#include <QMenu>

namespace bramblet {

AgentQuickActionMenu::AgentQuickActionMenu(const StateNeighbours &neighbours, PaneOperations &operations, Theme &theme,
                                           AgentType agentType, QUuid sessionId, qreal size,
                                           AgentQuickActionStore *store, const HarnessRegistry *registry,
                                           QWidget *parent)
    : PaneIconButton(theme, QStringLiteral("bolt"), std::nullopt, false, true, size, QStringLiteral("Quick actions"),
                     parent)
    , m_neighbours(neighbours)
    , m_operations(operations)
    , m_theme(theme)
    , m_agentType(std::move(agentType))
    , m_sessionId(sessionId)
    , m_store(store ? *store : AgentQuickActionStore::shared())
    , m_registry(registry)
{
    setObjectName(QStringLiteral("agentQuickActionMenu"));
    connect(this, &QAbstractButton::clicked, this, &AgentQuickActionMenu::openMenu);
}

QMenu *AgentQuickActionMenu::buildMenu(QWidget *parent)
{
    const AgentQuickActionStore::Offered offered =
        m_registry ? m_store.offeredActions(m_agentType, *m_registry) : m_store.offeredActions(m_agentType);
    auto *menu = new QMenu(parent);
    // The caller owns the menu and may keep it longer than this button lives; the callbacks then
    // find a null pointer and do nothing.
    QPointer<AgentQuickActionMenu> self(this);
    const AgentQuickActionMenuItems items(
        offered.harnessActions, offered.userActions,
        [self](const HarnessDefinition::QuickAction &action) {
            if (self) {
                runAction(self->m_neighbours, self->m_operations, self->m_sessionId, action);
            }
        },
        [self](const HarnessDefinition::QuickAction &action) {
            if (self) {
                self->m_store.removeAction(action, self->m_agentType.id());
            }
        },
        [self] {
            if (self) {
                self->presentAddSheet();
            }
        });
    items.fill(menu, m_theme);
    return menu;
}

// Takes all it needs as arguments, so an action can be run without a button.
bool AgentQuickActionMenu::runAction(const StateNeighbours &neighbours, PaneOperations &operations,
                                     const QUuid &sessionId, const HarnessDefinition::QuickAction &action)
{
    // Sent exactly as stored: no placeholders, no trimming.
    AgentTerminalPort &terminals = *neighbours.terminals;
    const bool sent = action.submit.value_or(true) ? terminals.pasteAndSubmit(sessionId, action.send)
                                                   : terminals.pasteText(sessionId, action.send);
    if (!sent) {
        return false;
    }
    operations.completeGuideTask(GuideTask::agentQuickActions);
    neighbours.telemetry->trackFeatureUse(QStringLiteral("agentQuickAction"), QStringLiteral("ui"));
    return true;
}

void AgentQuickActionMenu::presentAddSheet()
{
    // One sheet at a time. The QPointer also turns null when the dialog is destroyed in some other
    // way, so the sheet can be opened again after that.
    if (m_sheet) {
        return;
    }
    QPointer<AgentQuickActionMenu> self(this);
    auto *sheet = new AddAgentQuickActionSheet(
        m_theme, m_agentType,
        [self] {
            if (self && self->m_sheet) {
                QDialog *dialog = self->m_sheet;
                // Cleared before closing: should the close run this callback again, it finds no
                // sheet and stops.
                self->m_sheet = nullptr;
                dialog->close(); // the dialog deletes itself on close
            }
        },
        &m_store, m_registry);
    m_sheet = sheet->presentAsSheet(this);
}

void AgentQuickActionMenu::openMenu()
{
    QMenu *menu = buildMenu(this);
    // Each click builds a new menu with the button as parent; without this the closed ones would
    // pile up until the button is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, so the menu has to live on the heap. The point is the button's
    // lower left corner.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

} // namespace bramblet
