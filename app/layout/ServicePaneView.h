#pragma once

// The pane of one service: its header (state, name, where it runs, in how many views, links and
// controls), a hairline, and its output: the live log with the offer to keep a local
// development-server address found in it as a link. Minimized, or inside a collapsed group, it is
// the 36-pixel header alone. The pane keeps what its header, menus and output share: follow mode,
// hover, the localhost offer and what was dismissed in this pane.
//
// Outside a view (no pane node, no view id) the same pane shows a service on its own; whatever
// needs the pane or the view is then left out.

#include "model/AgentType.h"
#include "model/GitWorktree.h"
#include "model/LayoutNode.h"
#include "model/LogPatternResolver.h"
#include "model/ProcessState.h"
#include "model/ProjectLink.h"
#include "model/TerminalFontSettings.h"
#include "processes/ServiceViewModel.h"
#include "state/PanelUIStore.h"
#include "state/RunFromOptions.h"
#include "ui/LayoutEnvironment.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QMenu;
class QPushButton;

namespace bramblet {

class AppState;
class ConfirmationSheetPresenter;
class LayoutEnvironment;
class PaneHeaderBar;
class PromptOverlay;
class QuickCommandRunnerView;
class ProjectLinksBar;
class QuickCommandsBar;
class ServiceEditSheet;
class ServiceLogPatternsSheet;
class PanelHeaderControls;
class ServiceViewModel;
class SharedServiceChip;
class ThemedLabel;
class UnifiedLogView;
struct PaneContext;

// The offer above the log: "Detected <address>, add it as a project link?" with "Add", then
// "Link saved. Open it here?" with "Open"; a close button dismisses either.
class LocalhostLinkBanner : public QWidget {
    Q_OBJECT

public:
    enum class Step { none, offerAdd, offerOpen };

    LocalhostLinkBanner(PaneContext &context, QWidget *parent = nullptr);
    void show(const QUrl &url, Step step);
    QString message() const;
    QPushButton *actionButton() const { return m_action; }
    QAbstractButton *closeButton() const { return m_close; }
    // Host, colon and port, without scheme or path.
    static QString addressText(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaneContext &m_context;
    QUrl m_url;
    Step m_step = Step::none;
    ThemedLabel *m_text;
    QPushButton *m_action;
    QAbstractButton *m_close;
};

class ServicePaneView : public QWidget {
    Q_OBJECT

public:
    using BannerStep = LocalhostLinkBanner::Step;

    ServicePaneView(PaneContext &context, ServiceViewModel *viewModel, std::optional<LayoutNode::PanelNode> panel,
                    std::optional<QUuid> layoutId, LayoutEnvironment *environment, QWidget *parent = nullptr);

    void setPanelNode(const LayoutNode::PanelNode &panel);
    void setEnvironment(LayoutEnvironment *environment);

    ServiceViewModel *viewModel() const { return m_viewModel; }
    QUuid serviceId() const;
    bool showsHeaderOnly() const;
    bool isHovered() const { return m_hovered; }
    bool areHeaderControlsVisible() const;
    ScrollFollowMode followMode() const { return m_followMode; }
    BannerStep bannerStep() const { return m_bannerStep; }
    std::optional<QUrl> bannerUrl() const { return m_bannerUrl; }

    // Pieces, for the window and for tests.
    PaneHeaderBar *header() const { return m_header; }
    ThemedLabel *nameLabel() const { return m_name; }
    ThemedLabel *subtitleLabel() const { return m_subtitle; }
    SharedServiceChip *chip() const { return m_chip; }
    PanelHeaderControls *controls() const { return m_controls; }
    UnifiedLogView *logView() const { return m_log; }
    LocalhostLinkBanner *banner() const { return m_banner; }
    QWidget *emptyState() const { return m_empty; }
    // The input card, present while the service waits for an answer.
    PromptOverlay *promptOverlay() const { return m_prompt; }
    QuickCommandsBar *quickCommandsBar() const { return m_quickBar; }
    // The links row of the header; null when only the header shows.
    ProjectLinksBar *linksBar() const { return m_linksBar; }
    // A quick command's run in a window of its own, until the file drawer shows runs.
    void showQuickCommandRun(const QUuid &commandId);
    QuickCommandRunnerView *runView() const;
    QWidget *stateDot() const { return m_dot; }

    // The state shown by the dot: tooltip and colour.
    static QString stateText(ProcessState state);
    static QColor stateColor(ProcessState state, bool light);
    // Project name, branch and folder below the project's root, joined by " · "; none when empty.
    std::optional<QString> headerSubtitle() const;

    // The menus as they would open now.
    QMenu *buildContextMenu(QWidget *parent = nullptr);
    void fillOverflowMenu(QMenu *menu);
    void fillLinksMenu(QMenu *menu);
    // The quick-command menu: the service's own commands, each run in the file drawer's run tab,
    // then "Add Quick Command".
    void fillQuickCommandMenu(QMenu *menu);
    // The add-quick-command sheet for the service: through the window's dialog presenter, or
    // straight over the pane without one.
    void addQuickCommand();

    // Run From: the worktrees git lists for the service's project folder, read again (in the
    // background) whenever a menu is built or the pointer comes over the pane; worktreesChanged
    // tells when a new list arrived. Nothing is read while the worktree features are off.
    void refreshWorktrees();
    const QList<GitWorktree> &worktrees() const { return m_worktrees; }
    RunFromOptions runFromOptions() const;
    // Adds the "Run From" submenu; none (null) for a service without a project folder, a command or
    // another worktree its folder lies in.
    QMenu *addRunFromMenu(QMenu *menu);
    // "Start Agent": the registered agents whose program is found (or that need none).
    QList<AgentType> installedAgentTypes() const;
    void fillStartAgentMenu(QMenu *menu);
    // A new agent session on the service, in the folder it runs from, shown in the selected view.
    void startAgent(const AgentType &type);
    // The device slot the service's command runs its app on, and the "Device" items choosing its
    // device ("No Devices Available" while there are none).
    std::optional<QString> deviceSlot() const;
    // The service's device menu, behind the header's device button and in the context menu.
    void fillServiceDeviceItems(QMenu *menu);

    // Actions of the header, menus and banner.
    void start();
    void stop();
    void restart();
    void clearLog();
    void openFolder();
    // "Edit": the service edit sheet over the window; "Delete": the removal confirmation.
    void editService();
    void confirmRemoval();
    ServiceEditSheet *editSheet() const;
    // "Log Patterns": the service's own patterns in their sheet.
    void editLogPatterns();
    ServiceLogPatternsSheet *logPatternsSheet() const;
    // The log tints lines that the global, workspace and service patterns match.
    void updateLogPatterns();
    ConfirmationSheetPresenter *removalConfirmation() const { return m_removal; }
    void handleHeaderTap(Qt::KeyboardModifiers modifiers);
    void resumeFollowing();
    void localhostDetected(const QUrl &url);
    void localhostLinkClicked(const QUrl &url);
    void addDetectedLink();
    void openSavedLink();
    void dismissDetectedLink();
    void resetLocalhostDetection();
    std::optional<ProjectLink> existingLink(const QUrl &url) const;

Q_SIGNALS:
    // A link was saved from the banner: the links bar highlights it.
    void localhostLinkAdded(const QUuid &linkId);
    void worktreesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    PaneContext &context() const;
    void build();
    void buildHeader();
    // What the header shows of the service: a change of it remakes the header, new log lines do not.
    QByteArray headerKey() const;
    void scheduleHeaderRebuild();
    void refreshFromModel();
    void refreshOutput();
    void updateLogInputs();
    void setHovered(bool hovered);
    void applyControlsVisibility();
    void setFollowMode(ScrollFollowMode mode);
    void positionNewLogs();
    void updatePromptOverlay();

    PaneContext &m_context;
    QPointer<ServiceViewModel> m_viewModel;
    std::optional<LayoutNode::PanelNode> m_panel;
    std::optional<QUuid> m_layoutId;
    QPointer<LayoutEnvironment> m_environment;
    QMetaObject::Connection m_environmentConnection;

    ScrollFollowMode m_followMode = ScrollFollowMode::following;
    std::optional<QUuid> m_scrollToBottomTrigger;
    bool m_hovered = false;
    bool m_builtHeaderOnly = false;
    bool m_headerRebuildPending = false;
    QByteArray m_headerKey;
    std::optional<ProcessState> m_shownState;
    // The terminal font the log was last given.
    TerminalFontSettings m_logFont;
    BannerStep m_bannerStep = BannerStep::none;
    std::optional<QUrl> m_bannerUrl;
    std::optional<ProjectLink> m_savedLink;
    QSet<QString> m_dismissed;

    PaneHeaderBar *m_header = nullptr;
    QWidget *m_dot = nullptr;
    ThemedLabel *m_name = nullptr;
    ThemedLabel *m_subtitle = nullptr;
    SharedServiceChip *m_chip = nullptr;
    PanelHeaderControls *m_controls = nullptr;
    QWidget *m_hairline = nullptr;
    QWidget *m_output = nullptr;
    LocalhostLinkBanner *m_banner = nullptr;
    UnifiedLogView *m_log = nullptr;
    QWidget *m_empty = nullptr;
    QPushButton *m_newLogs = nullptr;
    PromptOverlay *m_prompt = nullptr;
    QuickCommandsBar *m_quickBar = nullptr;
    ProjectLinksBar *m_linksBar = nullptr;
    std::optional<QUuid> m_flashLink;
    QElapsedTimer m_flashClock;
    QPointer<QWidget> m_runWindow;
    QPointer<ServiceEditSheet> m_editSheet;
    QPointer<ServiceLogPatternsSheet> m_patternsSheet;
    std::optional<LogPatternResolver> m_logPatterns;
    ConfirmationSheetPresenter *m_removal = nullptr;
    QList<GitWorktree> m_worktrees;
    QString m_worktreesRoot;
    bool m_listingWorktrees = false;
    bool m_listWorktreesAgain = false;
};

} // namespace bramblet
