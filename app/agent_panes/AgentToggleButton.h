#pragma once

// Starting an agent for a service: the header's "Start Agent" button, the popup that holds the
// agent picker, and the launcher behind both. The launcher starts the session through the state
// in the service's effective folder ("~" when the service is not loaded) and shows it in a pane
// of the selected view. The first pick of an agent (not the shell) while the MCP server is off and
// its set-up was never declined waits behind the MCP set-up sheet and starts when the sheet is
// done either way; "Not Now" remembers the choice.
//
// Other openers (the sidebar's add-agent action, the menus, the keyboard command) call
// AgentToggleButton::showPicker with an anchor of their own.

#include "model/AgentType.h"
#include "ui/PaneButtonFrame.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

#include <QFrame>

namespace bramblet {

class AgentPickerPopover;
class AppState;
class HarnessRegistry;
class Theme;

class AgentLauncher : public QObject {
    Q_OBJECT

public:
    // Shows the MCP set-up sheet; it calls `onEnable` after its set-up turned the server on and
    // `onDismiss` from "Not Now".
    using MCPSetupPresenter =
        std::function<void(QWidget *anchor, std::function<void()> onEnable, std::function<void()> onDismiss)>;
    // Set once by the window that has the sheet. Without one, a waiting agent starts at once.
    static void setMCPSetupPresenter(MCPSetupPresenter presenter);

    static constexpr int mcpSheetDelayMs = 300;

    AgentLauncher(AppState &state, std::optional<QUuid> projectId, QObject *parent = nullptr);

    std::optional<QUuid> projectId() const { return m_projectId; }
    std::optional<AgentType> pendingAgentType() const { return m_pending; }

    void launch(const AgentType &type);
    // The agent waits; the sheet opens a moment later, anchored to `anchor`.
    void deferLaunchForMCPSetup(const AgentType &type, QWidget *anchor);
    void finishMCPSetup();
    void declineMCPSetup();

signals:
    void launched(const QUuid &sessionId);

private:
    AppState &m_state;
    std::optional<QUuid> m_projectId;
    std::optional<AgentType> m_pending;
};

class AgentToggleButton : public PaneIconButton {
    Q_OBJECT

public:
    AgentToggleButton(AppState &state, Theme &theme, QUuid projectId, qreal size, QWidget *parent = nullptr);
    ~AgentToggleButton() override;

    // The picker in a popup under `anchor`; launches go through `launcher`. The popup closes on a
    // pick and is deleted when closed.
    static QFrame *showPicker(AppState &state, Theme &theme, AgentLauncher &launcher, QWidget *anchor,
                              const HarnessRegistry *registry = nullptr);

    AgentLauncher &launcher() { return m_launcher; }
    bool isPickerOpen() const { return m_popup != nullptr; }
    void openPicker();
    void closePicker();
    AgentPickerPopover *picker() const;
    // The harnesses the picker lists; null: the shared registry.
    void setRegistry(const HarnessRegistry *registry) { m_registry = registry; }

private:
    AppState &m_state;
    Theme &m_theme;
    AgentLauncher m_launcher;
    QPointer<QFrame> m_popup;
    const HarnessRegistry *m_registry = nullptr;
};

} // namespace bramblet
