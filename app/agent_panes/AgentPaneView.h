#pragma once

// The view of one pane whose content is an agent session: the header, a hairline, then the
// banners (launch error, memory growth, performance) and the terminal area with the file-drop
// layer and the pane-drag placeholder over it. A minimized pane, or one inside a collapsed group,
// is its header alone.
//
// The pane owns no terminal and no process. The session's terminal view belongs to the agent
// terminal manager and is lent to the pane's portal; every action goes through the pane actions,
// the session store, the application state or the manager. The header, the banners, the covers
// over the terminal and the file-drop layer are built by the parts handed in (plain stand-ins when
// a part is not given), so each can be replaced without touching the composition. GUI thread only.

#include "agent_panes/AgentPaneServices.h"
#include "agents/AgentLaunchDiagnostic.h"
#include "agents/MemoryGrowth.h"
#include "layout/PaneContentView.h"
#include "model/AgentSession.h"
#include "model/LayoutNode.h"
#include "model/Project.h"
#include "ui/FindBar.h"
#include "ui/ThemeFill.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QVBoxLayout;

namespace Gossamvex {
class TerminalFind;
}

namespace bramblet {

class AgentPaneView;
class AgentTerminalManager;
class AgentTerminalPortal;
class HarnessRegistry;
class LayoutEnvironment;
class SessionPanelState;
class SessionStore;
struct PaneContext;

enum class AgentPaneBanner { launchError, memoryGrowth, performance };
enum class AgentPaneCover { starting, settling, exited, suspended };
QString agentPaneBannerName(AgentPaneBanner banner);
QString agentPaneCoverName(AgentPaneCover cover);

// Builders of the pane's replaceable pieces and the pane's own hooks; an empty builder leaves the
// pane's plain stand-in. A builder is called again whenever what its piece shows changes, and reads
// the pane it is given.
struct AgentPaneParts {
    std::function<QWidget *(AgentPaneView &, QWidget *parent)> header;
    std::function<QWidget *(AgentPaneView &, AgentPaneBanner, QWidget *parent)> banner;
    std::function<QWidget *(AgentPaneView &, AgentPaneCover, QWidget *parent)> cover;
    // The layer that takes dropped files; it calls setFileDropTargeted while a drag hovers.
    std::function<QWidget *(AgentPaneView &, QWidget *parent)> fileDropLayer;
    // The agent session a browser pane's send-screenshot menu points at, and how the pane hears
    // that it changed (`changed` is called while `receiver` lives).
    std::function<std::optional<QUuid>()> screenshotTarget;
    std::function<void(QObject *receiver, std::function<void()> changed)> onScreenshotTargetChanged;
    // Empty: the system clipboard.
    std::function<void(const QString &)> copyText;
    // The instant before which the portal's wake observers stay quiet (a notification was clicked).
    std::function<QDateTime()> wakeSuppressedUntil;
};

// One entry of the header's context menu; a divider has an empty title.
struct AgentPaneMenuItem {
    QString title;
    QString symbol;
    bool destructive = false;
    std::function<void()> action;
    bool isDivider() const { return title.isEmpty(); }
};

class AgentPaneView : public ThemeFill, public PaneContentView, public FindHost {
    Q_OBJECT

public:
    AgentPaneView(PaneContext &context, std::shared_ptr<AgentPaneServices> services,
                  std::shared_ptr<const AgentPaneParts> parts, const LayoutNode::PanelNode &panel,
                  const QUuid &layoutId, LayoutEnvironment *environment, QWidget *parent = nullptr);
    ~AgentPaneView() override;

    static constexpr int kHeaderHeight = 36;
    static constexpr double kLeadingInset = 4;
    static constexpr double kKeepRunningSeconds = 300;
    static constexpr double kDismissWarningSeconds = 900;

    // Inputs.
    QUuid sessionId() const { return m_sessionId; }
    // The stored session; none once it is gone.
    std::optional<AgentSession> session() const;
    const LayoutNode::PanelNode &panelNode() const { return m_panel; }
    QUuid layoutId() const { return m_layoutId; }
    void setPanelNode(const LayoutNode::PanelNode &panel);
    void setEnvironment(LayoutEnvironment *environment);
    // The pane keeps its view for a changed record of the same session only.
    bool takePanelNode(const LayoutNode::PanelNode &panel) override;
    void takeEnvironment(LayoutEnvironment *environment) override { setEnvironment(environment); }
    LayoutEnvironment *environment() const;
    PaneContext &context() const { return m_context; }
    AgentPaneServices &services() const { return *m_services; }
    const AgentPaneParts &parts() const { return *m_parts; }
    AgentTerminalManager &terminals() const { return *m_services->terminals; }
    const HarnessRegistry &registry() const;
    SessionPanelState &panelState() const;

    // Derived values.
    bool isExited() const;
    bool isUnread() const;
    bool isSuspended() const;
    bool isMinimized() const { return m_panel.isMinimized; }
    bool isFolded() const;
    bool isSplitDragging() const;
    bool isLayoutActive() const;
    std::optional<AgentLaunchDiagnostic> launchDiagnostic() const;
    std::optional<MemoryGrowth> memoryNotice() const;
    QString displayName() const;
    QColor harnessTint() const;
    std::optional<Project> sessionProject() const;
    std::optional<Project> repositoryProject() const;
    QString sessionFolder() const;

    // View state.
    bool isHovered() const { return m_isHovered; }
    bool isEditing() const { return m_isEditing; }
    QString editingName() const { return m_editingName; }
    bool isFileDropTargeted() const { return m_isFileDropTargeted; }
    void setEditing(bool editing);
    void setEditingName(const QString &name);
    void setFileDropTargeted(bool targeted);

    // What the pane shows now, in order.
    QList<AgentPaneBanner> banners() const;
    QList<AgentPaneCover> covers() const;
    std::optional<QString> pasteHint() const;
    bool showsScrollToBottom() const;
    bool showsDragPlaceholder() const;
    bool showsFileDropLayer() const;

    // Actions.
    void handleHover(bool inside);
    void retryLaunch();
    void startFresh();
    void copyLaunchError();
    void dismissLaunchError();
    void snoozePerformanceWarning(double seconds);
    void openProcessManager();
    void requestNewWorktree();
    void reviewChanges();
    void beginRename();
    void scrollToBottom();

    // The find bar over the terminal's top trailing corner, searching the session's terminal.
    void showFind() override;
    void findNext() override;
    void findPrevious() override;
    void closeFind();
    FindBar *findBar() const { return m_findBar; }

    QList<AgentPaneMenuItem> contextMenuItems();
    // The context menu as the header opens it; the caller owns it.
    QMenu *buildContextMenu(QWidget *parent);
    void fillContextMenu(QMenu *menu);

    // Pieces, for the header and tests.
    QWidget *header() const { return m_header; }
    AgentTerminalPortal *portal() const { return m_portal; }
    QWidget *terminalArea() const;
    QWidget *bannerWidget(AgentPaneBanner banner) const;
    QWidget *coverWidget(AgentPaneCover cover) const;
    QWidget *pasteHintWidget() const { return m_hint; }
    QWidget *scrollToBottomButton() const { return m_scrollButton; }
    QWidget *dragPlaceholder() const { return m_placeholder; }
    QWidget *fileDropLayer() const { return m_dropLayer; }

    // Reads every input again and updates what changed.
    void refresh();

signals:
    // Anything the header or the banners read changed.
    void changed();
    // "Rename" was chosen; a header of its own starts its name field.
    void renameRequested();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    class TerminalStack;
    void rebuildHeader();
    void updateBanners();
    void updateCovers();
    void updateOverlays();
    void updatePortal();
    void observePanelState();
    QWidget *makeBanner(AgentPaneBanner banner);
    QWidget *makeCover(AgentPaneCover cover);

    PaneContext &m_context;
    std::shared_ptr<AgentPaneServices> m_services;
    std::shared_ptr<const AgentPaneParts> m_parts;
    LayoutNode::PanelNode m_panel;
    QUuid m_layoutId;
    QUuid m_sessionId;
    QPointer<LayoutEnvironment> m_environment;
    QMetaObject::Connection m_environmentConnection;
    QPointer<SessionPanelState> m_observedState;
    QMetaObject::Connection m_stateConnection;

    bool m_isHovered = false;
    bool m_isEditing = false;
    QString m_editingName;
    bool m_isFileDropTargeted = false;

    QVBoxLayout *m_column;
    QWidget *m_header = nullptr;
    QWidget *m_hairline;
    QWidget *m_main;
    QVBoxLayout *m_bannerColumn;
    QList<std::pair<AgentPaneBanner, QWidget *>> m_banners;
    QList<QString> m_bannerKeys;
    TerminalStack *m_area;
    AgentTerminalPortal *m_portal;
    QList<std::pair<AgentPaneCover, QWidget *>> m_covers;
    QWidget *m_hint = nullptr;
    QString m_hintText;
    QWidget *m_scrollButton;
    QWidget *m_dropLayer = nullptr;
    QWidget *m_placeholder;
    FindBar *m_findBar;
    Gossamvex::TerminalFind *m_find;
};

} // namespace bramblet
