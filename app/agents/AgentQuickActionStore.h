#pragma once

// The user's own quick actions, per harness id, next to the ones a harness file declares. The
// whole map is handed to the saver after every add and remove (the application state puts it into
// its settings and the configuration manager writes settings.json); the store never reads the
// settings itself. Keys are not checked against the registry: actions of a harness that is gone
// stay. Main thread only.

#include "model/AgentType.h"
#include "model/HarnessDefinition.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace bramblet {

class HarnessRegistry;

class AgentQuickActionStore : public QObject {
    Q_OBJECT
public:
    using Action = HarnessDefinition::QuickAction;
    using ActionMap = QMap<QString, QList<Action>>;
    using Saver = std::function<void(const ActionMap &)>;

    explicit AgentQuickActionStore(QObject *parent = nullptr);
    static AgentQuickActionStore &shared();

    void setSaver(Saver saver) { m_saver = std::move(saver); }

    const ActionMap &userActionsByHarness() const { return m_userActionsByHarness; }
    // Replaces the map only when it differs (keys, and every list in order).
    void setUserActions(const ActionMap &actions);
    QList<Action> userActions(const QString &harnessId) const;

    // Appends without checks, then saves.
    void addAction(const Action &action, const QString &harnessId);
    // Removes every action equal in all five fields; drops an emptied list; saves in every case.
    void removeAction(const Action &action, const QString &harnessId);

    // What an agent pane offers: the harness's own actions, then the user's, neither merged nor
    // de-duplicated. The harness actions come from the registered definition (none when it is not
    // registered).
    struct Offered {
        QList<Action> harnessActions;
        QList<Action> userActions;
    };
    Offered offeredActions(const AgentType &type, const HarnessRegistry &registry) const;
    Offered offeredActions(const AgentType &type) const;

signals:
    void userActionsChanged();

private:
    void saveUserActions();

    ActionMap m_userActionsByHarness;
    Saver m_saver;
};

} // namespace bramblet
