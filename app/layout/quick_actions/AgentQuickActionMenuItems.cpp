/*
 * Turns the two lists of quick actions into menu items. fill() passes each list to addEntries(),
 * which groups it with entries() and adds a submenu or a plain item for each entry. The items hold
 * copies of their action and callback, so the menu keeps working after this object is gone, as it
 * must for AgentQuickActionMenu::buildMenu(), where the object is a local.
 */
#include "layout/quick_actions/AgentQuickActionMenuItems.h"

#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QMenu>

namespace bramblet {

namespace {

QIcon symbol(const QString &name, const Theme &theme)
{
    // The colour is drawn into the pixmap, so an open menu keeps the colour of the theme it was
    // filled with.
    return QIcon(SymbolIcon::pixmap(name, 14, theme.textSecondary(), 2));
}

} // namespace

AgentQuickActionMenuItems::AgentQuickActionMenuItems(QList<Action> harnessActions, QList<Action> userActions,
                                                     std::function<void(const Action &)> run,
                                                     std::function<void(const Action &)> remove,
                                                     std::function<void()> add)
    : m_harnessActions(std::move(harnessActions))
    , m_userActions(std::move(userActions))
    , m_run(std::move(run))
    , m_remove(std::move(remove))
    , m_add(std::move(add))
{}

// Entries keep the order of first appearance. Actions A, B (menu "Git"), C and D (menu "Git") give
// three entries: A, "Git" with B and D, then C.
QList<AgentQuickActionMenuItems::Entry> AgentQuickActionMenuItems::entries(const QList<Action> &actions)
{
    QList<Entry> result;
    for (const Action &action : actions) {
        if (action.menu) {
            // Entries of single actions have no title, so they never match a set menu title.
            const auto titled = std::find_if(result.begin(), result.end(),
                                             [&](const Entry &entry) { return entry.title == action.menu; });
            if (titled != result.end()) {
                titled->actions.append(action);
            } else {
                result.append({*action.menu, action.menu, {action}});
            }
        } else {
            result.append({action.identity(), std::nullopt, {action}});
        }
    }
    return result;
}

void AgentQuickActionMenuItems::addEntries(QMenu *menu, const QList<Action> &actions, const Theme &theme) const
{
    for (const Entry &entry : entries(actions)) {
        if (entry.title) {
            // The submenu shows its first action's symbol, whatever the later ones name.
            QMenu *sub = menu->addMenu(symbol(entry.actions.first().resolvedSymbol(), theme), *entry.title);
            for (const Action &action : entry.actions) {
                QAction *item = sub->addAction(action.name, sub, [run = m_run, action] { run(action); });
                item->setToolTip(action.send);
            }
            // QMenu hides tooltips by default, and the parent menu's setting does not carry over
            // to a submenu.
            sub->setToolTipsVisible(true);
        } else {
            const Action &action = entry.actions.first();
            QAction *item = menu->addAction(symbol(action.resolvedSymbol(), theme), action.name, menu,
                                            [run = m_run, action] { run(action); });
            item->setToolTip(action.send);
        }
    }
}

void AgentQuickActionMenuItems::fill(QMenu *menu, const Theme &theme) const
{
    menu->setToolTipsVisible(true);
    addEntries(menu, m_harnessActions, theme);
    if (!m_harnessActions.isEmpty() && !m_userActions.isEmpty()) {
        menu->addSeparator();
    }
    addEntries(menu, m_userActions, theme);
    // Added even when both lists are empty; QMenu by default does not show a separator that comes
    // first.
    menu->addSeparator();
    menu->addAction(symbol(QStringLiteral("plus"), theme), QStringLiteral("Add Quick Action\u2026"), menu,
                    [add = m_add] { add(); });
    if (!m_userActions.isEmpty()) {
        QMenu *removal = menu->addMenu(symbol(QStringLiteral("minus.circle"), theme), QStringLiteral("Remove"));
        // Listed flat, one item per action, whichever submenu the action stands in above.
        for (const Action &action : m_userActions) {
            removal->addAction(action.name, removal, [remove = m_remove, action] { remove(action); });
        }
    }
}

} // namespace bramblet
