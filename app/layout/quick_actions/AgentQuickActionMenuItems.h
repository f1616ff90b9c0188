#pragma once

// The items of an agent pane's quick-action menu: the harness's actions, the user's, "Add Quick
// Action…" and a "Remove" submenu of the user's. Actions sharing a `menu` title gather in one
// submenu where the first of them stands. The items only call back; the quick-action button and
// the pane's own header menu fill their menus from here with the same callbacks.

#include "model/HarnessDefinition.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

namespace bramblet {

class Theme;

class AgentQuickActionMenuItems {
public:
    using Action = HarnessDefinition::QuickAction;

    // One top-level entry: a titled submenu, or a single action.
    struct Entry {
        QString id;
        std::optional<QString> title;
        QList<Action> actions;
        bool operator==(const Entry &) const = default;
    };

    AgentQuickActionMenuItems(QList<Action> harnessActions, QList<Action> userActions,
                              std::function<void(const Action &)> run, std::function<void(const Action &)> remove,
                              std::function<void()> add);

    static QList<Entry> entries(const QList<Action> &actions);

    // Appends the items to the menu.
    void fill(QMenu *menu, const Theme &theme) const;

private:
    void addEntries(QMenu *menu, const QList<Action> &actions, const Theme &theme) const;

    QList<Action> m_harnessActions;
    QList<Action> m_userActions;
    std::function<void(const Action &)> m_run;
    std::function<void(const Action &)> m_remove;
    std::function<void()> m_add;
};

} // namespace bramblet
