/*
 * Builds an agent pane's header, banners, covers and file-drop layer and wires them back to the
 * pane. A factory takes the pane and a parent widget and returns a child of that parent, or null
 * where there is nothing to show. Most callbacks hold the pane through a QPointer, so one that
 * fires after the pane is gone does nothing. The memory banner's buttons instead go straight to
 * the memory hooks in the pane's services, and a separate function here binds such hooks to the
 * application state's notice store.
 */
#include "agent_panes/AgentPaneParts.h"

#include "agent_panes/AgentPaneBanners.h"
#include "agent_panes/AgentPaneHeader.h"
#include "agent_panes/AgentPaneOverlays.h"
#include "agent_panes/FilePromiseDropOverlay.h"
#include "agent_panes/FilePromiseDropView.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "layout/PaneContext.h"
#include "state/MemoryNoticeStore.h"
#include "state/StateAccess.h"
#include "ui/AgentMenuTarget.h"
#include "ui/LayoutEnvironment.h"

#include <QPointer>

#include <memory>
#include <utility>

namespace bramblet {

namespace {

// An operation of the pane while it still exists.
std::function<void()> onPane(AgentPaneView &pane, std::function<void(AgentPaneView &)> body)
{
    // The body receives the pane as an argument instead of capturing it, so the test below is the
    // one place that decides whether the pane may still be used.
    QPointer<AgentPaneView> guarded(&pane);
    return [guarded, body = std::move(body)] {
        if (guarded)
            body(*guarded);
    };
}

QWidget *makeHeader(AgentPaneView &pane, QWidget *parent)
{
    auto *header = new AgentPaneHeader(pane.context(), pane.services(), pane.sessionId(), pane.panelNode(),
                                       pane.layoutId(), pane.environment(), parent);
    QPointer<AgentPaneView> guarded(&pane);
    header->fillContextMenu = [guarded](QMenu *menu) {
        if (guarded)
            guarded->fillContextMenu(menu);
    };
    // The header rebuilds its row for a new record or environment: only real changes reach it.
    auto shown = std::make_shared<std::pair<LayoutNode::PanelNode, QPointer<LayoutEnvironment>>>(pane.panelNode(),
                                                                                                 pane.environment());
    // The header is the receiver, so the connection ends with it and the raw `header` pointer is
    // not used afterwards. The remembered values start as those the constructor was given, so a
    // first signal without a real change passes on neither of them.
    QObject::connect(&pane, &AgentPaneView::changed, header, [guarded, header, shown] {
        if (!guarded)
            return;
        // The new value is stored before the header is told, so a `changed` raised from inside the
        // setter would compare equal and not repeat the call.
        if (shown->second != guarded->environment()) {
            shown->second = guarded->environment();
            header->setEnvironment(guarded->environment());
        }
        if (!(shown->first == guarded->panelNode())) {
            shown->first = guarded->panelNode();
            header->setPanelNode(guarded->panelNode());
        }
        header->setHovered(guarded->isHovered());
    });
    QObject::connect(&pane, &AgentPaneView::renameRequested, header, &AgentPaneHeader::beginRename);
    // The signal reports only later changes, so the hover state the pane already has is handed
    // over once here.
    header->setHovered(pane.isHovered());
    return header;
}

QWidget *makeBanner(AgentPaneView &pane, AgentPaneBanner banner, QWidget *parent)
{
    Theme &theme = pane.context().theme;
    switch (banner) {
    case AgentPaneBanner::launchError: {
        // Without a diagnostic the caller gets null and has to cope with having no banner.
        const auto diagnostic = pane.launchDiagnostic();
        if (!diagnostic)
            return nullptr;
        return new AgentLaunchErrorBanner(theme, *diagnostic, pane.registry(),
                                          onPane(pane, [](AgentPaneView &v) { v.retryLaunch(); }),
                                          onPane(pane, [](AgentPaneView &v) { v.startFresh(); }),
                                          onPane(pane, [](AgentPaneView &v) { v.copyLaunchError(); }),
                                          onPane(pane, [](AgentPaneView &v) { v.dismissLaunchError(); }), parent);
    }
    case AgentPaneBanner::memoryGrowth: {
        const auto notice = pane.memoryNotice();
        if (!notice)
            return nullptr;
        AgentMemoryNotices &memory = pane.services().memory;
        // Both buttons act on this copy, the notice the banner was built for, even if the pane has
        // another one by the time of the click. The hooks are captured by reference and tested on
        // the click, so the services must outlive the banner, and an empty hook makes its button
        // do nothing.
        const MemoryGrowth growth = *notice;
        return new MemoryGrowthBanner(
            theme, growth, QStringLiteral("Restart"),
            [&memory, growth] {
                if (memory.restart)
                    memory.restart(growth);
            },
            [&memory, growth] {
                if (memory.dismiss)
                    memory.dismiss(growth);
            },
            {}, parent);
    }
    case AgentPaneBanner::performance:
        // The health snapshot is taken once, as the banner is built. The last two callbacks both
        // snooze the warning and differ only in how long.
        return new AgentPerformanceWarningBanner(
            theme, pane.panelState().healthSnapshot(), onPane(pane, [](AgentPaneView &v) { v.openProcessManager(); }),
            onPane(pane, [](AgentPaneView &v) { v.startFresh(); }),
            onPane(pane, [](AgentPaneView &v) { v.snoozePerformanceWarning(AgentPaneView::kKeepRunningSeconds); }),
            onPane(pane, [](AgentPaneView &v) { v.snoozePerformanceWarning(AgentPaneView::kDismissWarningSeconds); }),
            parent);
    }
    // Reached only by a value that matches no case, since every case returns.
    return nullptr;
}

QWidget *makeCover(AgentPaneView &pane, AgentPaneCover cover, QWidget *parent)
{
    Theme &theme = pane.context().theme;
    switch (cover) {
    case AgentPaneCover::starting:
        return new AgentTerminalStartingOverlay(theme, pane.displayName(), parent);
    case AgentPaneCover::settling:
        return new TerminalSettlingOverlay(theme, parent);
    case AgentPaneCover::exited:
        return new ProcessExitedOverlay(theme, parent);
    case AgentPaneCover::suspended:
        return new AgentSuspendedOverlay(theme,
                                         onPane(pane,
                                                [](AgentPaneView &v) {
                                                    // The environment is looked up when Resume is
                                                    // pressed, so the session starts through the one the
                                                    // pane has then; with none, the press does nothing.
                                                    if (v.environment())
                                                        v.environment()->paneActions().startAgentSession(v.sessionId());
                                                }),
                                         parent);
    }
    return nullptr;
}

// The drop target watches the terminal area itself, so clicks and scrolling still reach the
// terminal; the layer only holds it, and takes it away when the pane drops the layer.
QWidget *makeFileDropLayer(AgentPaneView &pane, QWidget *parent)
{
    // Drops are pasted through the terminal manager, so without one no layer is made.
    if (pane.services().terminals == nullptr)
        return nullptr;
    QPointer<AgentPaneView> guarded(&pane);
    FilePromiseDropOverlay overlay;
    overlay.sessionId = pane.sessionId();
    overlay.paste = FilePromiseDropOverlay::managerPaste(pane.terminals());
    // The pane's environment of the moment, not the one it had when the layer was made.
    auto actions = [guarded]() -> const PaneActions * {
        // `&&` binds tighter than `?:`, so a pane that is gone and a pane without an environment
        // both give null, and the setters below then do nothing.
        return guarded && guarded->environment() ? &guarded->environment()->paneActions() : nullptr;
    };
    overlay.paneActions.setActiveAgentSessionId = [actions](std::optional<QUuid> id) {
        if (const PaneActions *a = actions())
            a->setActiveAgentSessionId(id);
    };
    overlay.paneActions.setActiveProjectId = [actions](std::optional<QUuid> id) {
        if (const PaneActions *a = actions())
            a->setActiveProjectId(id);
    };
    overlay.paneActions.setActiveBrowserSessionId = [actions](std::optional<QUuid> id) {
        if (const PaneActions *a = actions())
            a->setActiveBrowserSessionId(id);
    };
    auto *layer = new QWidget(parent);
    layer->setObjectName(QStringLiteral("agentFileDropLayer"));
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    FilePromiseDropView *target = FilePromiseDropOverlay::attach(parent, std::move(overlay), [guarded](bool on) {
        if (guarded)
            guarded->setFileDropTargeted(on);
    });
    // This has to follow the attaching, which is given the terminal area. From here the layer owns
    // the target, so deleting the layer deletes the target with it.
    target->setParent(layer);
    return layer;
}

} // namespace

std::shared_ptr<AgentPaneParts> makeAgentPaneParts()
{
    auto parts = std::make_shared<AgentPaneParts>();
    parts->header = makeHeader;
    parts->banner = makeBanner;
    parts->cover = makeCover;
    parts->fileDropLayer = makeFileDropLayer;
    parts->screenshotTarget = [] { return AgentMenuTarget::shared().agentSessionId(); };
    parts->onScreenshotTargetChanged = [](QObject *receiver, std::function<void()> changed) {
        // The receiver is the connection's context, so the callback ends when the receiver is
        // deleted and needs no explicit disconnect.
        QObject::connect(&AgentMenuTarget::shared(), &AgentMenuTarget::agentSessionIdChanged, receiver,
                         std::move(changed));
    };
    return parts;
}

AgentMemoryNotices stateMemoryNotices(AppState &state)
{
    AgentMemoryNotices notices;
    // The three hooks keep a reference to this store, so neither they nor copies of them may be
    // called once it is gone.
    MemoryNoticeStore &store = memoryNoticeStoreOf(state);
    notices.notice = [&store](const QUuid &sessionId) {
        return store.memoryGrowthNotice({MemoryGrowth::Subject::Kind::agent, sessionId});
    };
    // Restarting passes on just the subject's id, while dismissing hands over the whole notice.
    notices.restart = [&store](const MemoryGrowth &notice) { store.restartForMemoryGrowth(notice.subject.id); };
    notices.dismiss = [&store](const MemoryGrowth &notice) { store.dismissMemoryGrowth(notice); };
    return notices;
}

} // namespace bramblet
