#pragma once

// The 36-pixel bar at the top of an agent pane: the agent's icon in its harness colour, the
// run-state dot, the session's name (or the field that renames it), the git worktree the agent
// works in, the health chip while its output is throttled, and, while the pane is hovered, the
// session's buttons with the "More actions" menu, minimize and close. A click on the name or the
// free area minimizes the pane (Ctrl: collapses the split around it, Shift: toggles it in the
// selection); pressing and moving drags the pane. The pane hands in hover and calls
// `beginRename` from its context menu.

#include "agent_panes/AgentPaneServices.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "model/AgentSession.h"
#include "model/HarnessDefinition.h"
#include "model/LayoutNode.h"
#include "model/Project.h"
#include "model/QuickCommand.h"
#include "ui/LayoutEnvironment.h"
#include "ui/PaneActions.h"

#include <QLineEdit>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QMenu;

namespace bramblet {

class AgentRunStateDot;
class AgentSessionHealthChip;
class LayoutEnvironment;
class PaneHeaderBar;
class PanelHeaderControls;
class SessionPanelState;
class Theme;
class ThemedLabel;
struct PaneContext;

// The rename field: Return commits, Escape cancels, losing the keyboard commits.
class AgentRenameField : public QLineEdit {
    Q_OBJECT

public:
    // On the control fill (a darkening on a dark theme), rounded, in the theme's strong text.
    explicit AgentRenameField(Theme &theme, QWidget *parent = nullptr);

Q_SIGNALS:
    void cancelled();
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

class AgentPaneHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 36;

    AgentPaneHeader(PaneContext &context, AgentPaneServices &services, QUuid sessionId,
                    std::optional<LayoutNode::PanelNode> panel, std::optional<QUuid> layoutId,
                    LayoutEnvironment *environment, QWidget *parent = nullptr);
    ~AgentPaneHeader() override;

    void setPanelNode(const LayoutNode::PanelNode &panel);
    void setEnvironment(LayoutEnvironment *environment);
    // The pane reports the pointer entering and leaving it; the controls show only while hovered.
    void setHovered(bool hovered);
    bool isHovered() const { return m_hovered; }
    bool areControlsVisible() const;

    QUuid sessionId() const { return m_sessionId; }
    std::optional<AgentSession> session() const;
    bool isExited() const;
    bool isFolded() const;
    // The session's own name or title, else the harness name, else the raw agent type.
    QString displayName() const;
    std::optional<Project> sessionProject() const;
    std::optional<Project> repositoryProject() const;
    QString sessionFolder() const;
    std::optional<GitWorktree> sessionWorktree() const;
    static QString worktreeLabel(const GitWorktree &worktree);
    QColor harnessTint() const;

    // Renaming.
    void beginRename();
    void commitRename();
    void cancelRename();
    bool isEditing() const { return m_editing; }
    QString editingName() const { return m_editingName; }
    AgentRenameField *nameField() const { return m_nameField; }

    // Actions.
    void handleHeaderTap(Qt::KeyboardModifiers modifiers);
    void closePane();
    void reviewChanges();
    void requestNewWorktree();
    void runQuickCommand(const QuickCommand &command, const Project &owner);
    void requestAddQuickCommand(const Project &project);
    void runQuickAction(const HarnessDefinition::QuickAction &action);
    void presentAddQuickActionSheet();
    bool isAddingQuickAction() const { return m_addingQuickAction; }
    QWidget *addQuickActionSheet() const { return m_addSheet; }

    // Menus as they would open now; the caller owns them.
    void fillOverflowMenu(QMenu *menu);
    void fillQuickCommandsMenu(QMenu *menu, const Project &project);
    void fillQuickActionsMenu(QMenu *menu);

    // Pieces, for the pane and for tests.
    PaneHeaderBar *bar() const { return m_bar; }
    QWidget *iconView() const { return m_icon; }
    AgentRunStateDot *stateDot() const { return m_dot; }
    ThemedLabel *nameLabel() const { return m_name; }
    QAbstractButton *worktreeBadge() const { return m_badge; }
    AgentSessionHealthChip *healthChip() const { return m_chip; }
    PanelHeaderControls *controls() const { return m_controls; }

    // Runs on a secondary click on the bar: the pane's context menu.
    std::function<void(QMenu *)> fillContextMenu;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void rebuild();
    void scheduleRebuild();
    void applyControlsVisibility();
    PaneActions actions() const;
    QWidget *buildFullControls(int side);
    bool isMinimizable() const;
    const HarnessRegistry &registry() const;

    PaneContext &m_context;
    AgentPaneServices &m_services;
    QUuid m_sessionId;
    std::optional<LayoutNode::PanelNode> m_panel;
    std::optional<QUuid> m_layoutId;
    QPointer<LayoutEnvironment> m_environment;
    QMetaObject::Connection m_environmentConnection;
    QPointer<SessionPanelState> m_panelState;

    bool m_hovered = false;
    bool m_editing = false;
    QString m_editingName;
    bool m_selectOnFocus = false;
    int m_editingCursor = 0;
    bool m_addingQuickAction = false;
    bool m_rebuildPending = false;

    PaneHeaderBar *m_bar = nullptr;
    QWidget *m_icon = nullptr;
    AgentRunStateDot *m_dot = nullptr;
    ThemedLabel *m_name = nullptr;
    AgentRenameField *m_nameField = nullptr;
    QAbstractButton *m_badge = nullptr;
    AgentSessionHealthChip *m_chip = nullptr;
    PanelHeaderControls *m_controls = nullptr;
    QPointer<QWidget> m_addSheet;
};

} // namespace bramblet
