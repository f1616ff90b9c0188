#pragma once

// The content of a floating window that shows an agent pane: the session's live terminal, moved
// into the window through a terminal portal of its own. The pane the window came from shows a
// stand-in meanwhile; when the window closes the manager parks the terminal and the pane takes it
// back, with everything the session printed (the terminal session outlives its views).

#include "state/FloatingPaneManager.h"
#include "ui/ThemeFill.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

namespace bramblet {

class AgentTerminalManager;
class AgentTerminalPortal;
class Theme;
struct AgentPaneServices;

class FloatingAgentTerminal : public ThemeFill {
    Q_OBJECT

public:
    FloatingAgentTerminal(std::shared_ptr<AgentPaneServices> services, Theme &theme, const QUuid &sessionId,
                          QWidget *parent = nullptr);
    ~FloatingAgentTerminal() override;

    QUuid sessionId() const { return m_sessionId; }
    AgentTerminalPortal *portal() const { return m_portal; }
    AgentTerminalManager *terminals() const;
    // The terminal shows here and its program runs.
    bool isLive() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<AgentPaneServices> m_services;
    QUuid m_sessionId;
    AgentTerminalPortal *m_portal;
};

// The floating windows' content for agent panes whose session runs a terminal; null for anything
// else (the window then says what it holds).
std::function<QWidget *(const FloatingPaneManager::FloatingPanelInfo &)> makeFloatingAgentContentProvider(
    std::shared_ptr<AgentPaneServices> services, Theme &theme);

} // namespace bramblet
