#pragma once

// The list of agents a service's picker offers: every registered harness in the registry's order,
// the plain shell included. An agent whose program is found is a row that starts it; one whose
// program is missing says so and, when its harness has an install command, offers "Install" and
// shows the command's progress and failure in place. Typing filters the rows by name; the arrow
// keys and Return pick from the keyboard.
//
// Launching and the MCP set-up wait belong to the caller (AgentLauncher): the picker only decides
// which of its two callbacks a pick goes to.

#include "agent_panes/AgentInstallCommand.h"
#include "model/AgentType.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace bramblet {

class AppState;
class HarnessRegistry;
class Theme;
class ThemedLabel;

class AgentPickerPopover : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const AgentType &)> onLaunch;
        std::function<void(const AgentType &)> onNeedsMCPSetup;
    };

    enum class RowState { available, installing, failed, notInstalled, notAvailable };

    static constexpr int popoverWidth = 220;

    AgentPickerPopover(AppState &state, Theme &theme, QUuid projectId, Callbacks callbacks,
                       const HarnessRegistry *registry = nullptr, QWidget *parent = nullptr);

    bool needsMCPSetup() const;
    void pick(const AgentType &type);
    void install(const AgentType &type);

    // The agents listed right now (after the filter), in order.
    QList<AgentType> listedTypes() const { return m_listed; }
    RowState rowState(const AgentType &type) const;
    std::optional<QString> installError(const AgentType &type) const;
    QWidget *rowFor(const AgentType &type) const { return m_rows.value(type.id()); }
    QString filter() const { return m_filter; }
    void setFilter(const QString &text);
    std::optional<AgentType> highlighted() const;

    // Builds the rows again from the registry and the programs found.
    void rebuild();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void moveHighlight(int step);
    QWidget *makeLaunchRow(const AgentType &type);
    QWidget *makeUnavailableBlock(const AgentType &type, RowState state);

    AppState &m_state;
    Theme &m_theme;
    QUuid m_projectId;
    Callbacks m_callbacks;
    const HarnessRegistry &m_registry;
    QHash<QString, bool> m_installResults;
    QHash<QString, QString> m_installErrors;
    QString m_filter;
    int m_highlight = -1;
    QList<AgentType> m_listed;
    QHash<QString, QWidget *> m_rows;
    QVBoxLayout *m_column = nullptr;
    ThemedLabel *m_filterLine = nullptr;
};

} // namespace bramblet
