#pragma once

// The application state's view of the agent terminal manager (its AgentTerminalPort). The program
// makes the port before the state and the manager after it, over the state's session store, so the
// manager may come later; while there is none (and after it is gone) the port gives the quiet
// defaults.

#include "state/StateNeighbours.h"

#include <QPointer>

namespace bramblet {

class AgentTerminalManager;

class AgentTerminalPortAdapter : public AgentTerminalPort {
public:
    AgentTerminalPortAdapter() = default;
    explicit AgentTerminalPortAdapter(AgentTerminalManager &manager);

    void setManager(AgentTerminalManager *manager);
    AgentTerminalManager *manager() const { return m_manager; }

    void setSettlingProvider(std::function<bool()> provider) override;
    void finishInitialSettling() override;
    void setPanelZoomLevels(const QMap<QUuid, double> &levels) override;
    bool sendText(const QUuid &sessionId, const QString &text) override;
    void createTerminal(const AgentSession &session) override;
    void destroyTerminal(const QUuid &sessionId) override;
    void requestFocusWhenShown(const QUuid &sessionId) override;
    bool pasteText(const QUuid &sessionId, const QString &text) override;
    bool isBracketedPasteOn(const QUuid &sessionId) const override;
    bool pasteAndSubmit(const QUuid &sessionId, const QString &text) override;
    std::optional<qint64> processId(const QUuid &sessionId) const override;
    bool isSessionProcess(const QUuid &sessionId, qint64 pid) const override;
    bool focusTerminal(const QUuid &sessionId) override;
    std::optional<QUuid> focusedSessionId() const override;
    std::optional<QSizeF> terminalHostSize(const QUuid &sessionId) const override;
    void parkTerminal(const QUuid &sessionId) override;
    bool hasTerminalView(const QUuid &sessionId) const override;
    void setFloating(const QUuid &sessionId, bool floating) override;
    // The settings reach the program's one harness icon store and quick-action store.
    void setUsesBrandIcons(bool value) override;
    void setUserQuickActions(const QMap<QString, QList<HarnessDefinition::QuickAction>> &actions) override;

private:
    QPointer<AgentTerminalManager> m_manager;
    // Given before the manager came; handed to it when it does.
    std::function<bool()> m_settlingProvider;
};

} // namespace bramblet
