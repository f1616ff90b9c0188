#pragma once

// The application state's view of the agent terminal manager (its AgentTerminalPort).

#include "state/StateNeighbours.h"

namespace bramblet {

class AgentTerminalManager;

class AgentTerminalPortAdapter : public AgentTerminalPort {
public:
    // The manager must outlive the adapter.
    explicit AgentTerminalPortAdapter(AgentTerminalManager &manager)
        : m_manager(manager)
    {}

    void setSettlingProvider(std::function<bool()> provider) override;
    void finishInitialSettling() override;
    void setPanelZoomLevels(const QMap<QUuid, double> &levels) override;
    bool sendText(const QUuid &sessionId, const QString &text) override;
    bool isSessionProcess(const QUuid &sessionId, qint64 pid) const override;
    bool focusTerminal(const QUuid &sessionId) override;
    void requestFocusWhenShown(const QUuid &sessionId) override;
    bool pasteText(const QUuid &sessionId, const QString &text) override;
    bool pasteAndSubmit(const QUuid &sessionId, const QString &text) override;
    std::optional<QUuid> focusedSessionId() const override;
    AgentTerminalLifecycle *lifecycle() override;
    std::optional<QSizeF> terminalHostSize(const QUuid &sessionId) const override;
    void parkTerminal(const QUuid &sessionId) override;
    bool hasTerminalView(const QUuid &sessionId) const override;
    void setFloating(const QUuid &sessionId, bool floating) override;

private:
    AgentTerminalManager &m_manager;
};

} // namespace bramblet
