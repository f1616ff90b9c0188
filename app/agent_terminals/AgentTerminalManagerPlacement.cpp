// Where an agent terminal is shown: parked (no view; the session and its program run on), attached
// to a pane's or floating window's container through a view made for it, hidden in place, or pinned
// to its size while a split divider is dragged. A view is never moved between containers: another
// container gets a view of its own, and the session carries the screen, scroll-back and selection.
//
// A container holds the view through one layout named "AgentTerminal.edges" whose left margin is
// the pane's leading inset; a pinned view has a fixed size instead of following the container. The
// placement recognises its own layout by that name only.

#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/IdleAgentWork.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "agent_terminals/PaneTerminalCoordinator.h"
#include "agent_terminals/TraceText.h"
#include "processes/QtTerminalScheduler.h"
#include "terminal/process/TerminalSession.h"

#include <QGridLayout>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <limits>

namespace bramblet {

namespace {

const char *const kEdgesLayout = "AgentTerminal.edges";
const char *const kPinnedProperty = "AgentTerminal.pinned";

QGridLayout *edgesLayout(QWidget *container)
{
    auto *layout = qobject_cast<QGridLayout *>(container->layout());
    return layout && layout->objectName() == QLatin1String(kEdgesLayout) ? layout : nullptr;
}

bool isPinned(const QWidget *view)
{
    return view->property(kPinnedProperty).toBool();
}

void unpinSize(QWidget *view)
{
    view->setProperty(kPinnedProperty, false);
    view->setMinimumSize(0, 0);
    view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

} // namespace

QString AgentTerminalManager::rectDescription(const QRectF &rect)
{
    const auto whole = [](double value) {
        return std::isfinite(value) ? QString::number(qint64(std::trunc(value))) : QStringLiteral("nan");
    };
    return whole(rect.width()) + u'x' + whole(rect.height()) + u'@' + whole(rect.x()) + u',' + whole(rect.y());
}

QString AgentTerminalManager::VisibleAttachmentState::traceText() const
{
    return QStringLiteral("inTarget=") + boolText(isInTargetContainer) + QStringLiteral(" autoLayout=") +
        boolText(usesAutoLayout) + QStringLiteral(" constraints=") + boolText(hasExpectedConstraints) +
        QStringLiteral(" frameMatch=") + boolText(frameMatchesBounds) + QStringLiteral(" frame=") + frameDescription +
        QStringLiteral(" expected=") + expectedFrameDescription;
}

AgentTerminalManager::VisibleAttachmentState AgentTerminalManager::measureAttachment(QWidget *view, QWidget *container,
                                                                                     double leadingInset) const
{
    VisibleAttachmentState state;
    state.isInTargetContainer = view->parentWidget() == container;
    QGridLayout *layout = edgesLayout(container);
    state.usesAutoLayout = layout != nullptr && layout->indexOf(view) >= 0;
    const bool pinned = isPinned(view);
    if (layout) {
        const QMargins m = layout->contentsMargins();
        const double tolerance = attachmentFrameTolerance;
        state.hasExpectedConstraints = std::abs(m.left() - leadingInset) <= tolerance &&
            std::abs(m.top()) <= tolerance && std::abs(m.right()) <= tolerance && std::abs(m.bottom()) <= tolerance;
    }
    QRectF expected;
    if (pinned) {
        expected = QRectF(leadingInset, 0, view->minimumWidth(), view->minimumHeight());
    } else {
        expected =
            QRectF(leadingInset, 0, std::max(container->width() - leadingInset, 0.0), std::max(container->height(), 0));
    }
    const QRect frame = view->geometry();
    const double tolerance = attachmentFrameTolerance;
    state.frameMatchesBounds = std::abs(frame.x() - expected.x()) <= tolerance &&
        std::abs(frame.y() - expected.y()) <= tolerance && std::abs(frame.width() - expected.width()) <= tolerance &&
        std::abs(frame.height() - expected.height()) <= tolerance;
    state.frameDescription = rectDescription(frame);
    state.expectedFrameDescription = rectDescription(expected);
    return state;
}

void AgentTerminalManager::detachTerminalView(QWidget *view)
{
    QWidget *parent = view->parentWidget();
    if (parent == nullptr)
        return;
    if (auto *layout = parent->layout())
        layout->removeWidget(view);
    unpinSize(view);
}

void AgentTerminalManager::stopShowing(const QUuid &id)
{
    m_visibleSessions.remove(id);
    if (auto *c = coordinator(id))
        c->stopInputMonitoring();
    stopSettlingWhileHidden(id);
    // A streaming session counts as idle while hidden: no timer runs for it.
    m_output->setIdle(id);
}

std::shared_ptr<Gossamvex::TerminalSession> AgentTerminalManager::makeSession(const QUuid &id, bool capturesSessionId)
{
    // The columns and rows a parked view of the default size shows in the session's font.
    const auto [cols, rows] = Gossamvex::TerminalView::gridSize(
        makeTerminalFont(m_fontFamily, m_fontSize * panelZoom(id)), QSize(defaultParkedWidth, defaultParkedHeight));
    Gossamvex::TerminalOptions options = Gossamvex::TerminalOptions::defaults();
    options.cols = cols;
    options.rows = rows;
    auto terminal =
        std::make_shared<Gossamvex::TerminalSession>(std::make_unique<QtTerminalScheduler>(this), std::move(options));
    terminal->setPixelSize(defaultParkedWidth, defaultParkedHeight);
    QPointer<AgentTerminalManager> self(this);
    // The aggregator outlives no manager: the session's hooks are cleared before it goes.
    terminal->onOutput = [aggregator = m_aggregator.get(), id, capturesSessionId](std::span<const uint8_t> chunk) {
        aggregator->enqueueOutput(id, QByteArray(reinterpret_cast<const char *>(chunk.data()), qsizetype(chunk.size())),
                                  capturesSessionId);
    };
    terminal->onInput = [self, id](std::span<const uint8_t> bytes) {
        if (self)
            self->trackOutboundInput(id, bytes);
    };
    terminal->traceSink = [self, id](std::string_view line) {
        if (self)
            self->traceEvent(QStringLiteral("terminalPackage"), id,
                             QString::fromUtf8(line.data(), qsizetype(line.size())));
    };
    return terminal;
}

ManagedTerminalView *AgentTerminalManager::makeView(const QUuid &id, QWidget *container)
{
    auto it = m_terminals.find(id);
    if (it == m_terminals.end())
        return nullptr;
    // Made in the session's font at the container's size: the session keeps its columns and rows
    // until the view is shown there.
    auto *view = new ManagedTerminalView(*it->session, makeTerminalFont(m_fontFamily, m_fontSize * panelZoom(id)));
    view->resize(container->size());
    it->terminalView = view;
    const auto coordinator = it->coordinator;
    coordinator->terminalView = view;
    view->processDelegate = coordinator.get();
    view->clickMovesCursor = true;
    view->suppressScrollerFlash = true;
    installPathHooks(*view, it->session, it->workingFolder);

    QPointer<AgentTerminalManager> self(this);
    QPointer<ManagedTerminalView> weakView(view);
    view->onScrollStateChanged = [self, weakView, id](double position, Gossamvex::TerminalScrollChangeOrigin origin,
                                                      bool atBottom) {
        QTimer::singleShot(0, self.data(), [=] {
            if (self && weakView)
                self->handleScrollStateChange(id, origin, atBottom, weakView->lastViewportRowsFromBottom(), position);
        });
    };
    view->onBufferActivated = [self, id](bool alternate) {
        QTimer::singleShot(0, self.data(), [=] {
            if (self)
                self->handleBufferActivated(id, alternate);
        });
    };
    view->onBecameFirstResponder = [self, weakView, id] {
        QTimer::singleShot(0, self.data(), [=] {
            if (self && weakView)
                self->terminalTookFocus(id);
        });
    };
    view->setDebugTraceEmitter([self, id](const std::string &message) {
        if (self)
            self->traceEvent(QStringLiteral("terminalPackage"), id, QString::fromStdString(message));
    });
    view->onDisplayUpdated = [self, id](int rows) {
        QTimer::singleShot(0, self.data(), [self, id, rows] {
            if (self)
                self->recordDisplayUpdate(id, rows);
        });
    };
    applyTerminalColors(*view);
    if (const auto profile = m_renderProfiles.profile(id))
        profile->applyTo(view->getTerminal(), view);
    // A pane that goes away with the view in it takes only the view.
    connect(view, &QObject::destroyed, this, [this, id](QObject *gone) { viewDestroyed(id, gone); });
    return view;
}

void AgentTerminalManager::installPathHooks(ManagedTerminalView &view,
                                            const std::shared_ptr<Gossamvex::TerminalSession> &session,
                                            const QString &workingFolder)
{
    // A path is looked up in the folder the program in the terminal works in now (a shell that
    // changed folder), then in the session's own folder.
    view.fileLinkResolver = [weak = std::weak_ptr(session), workingFolder](const std::string &text) {
        const QString path = QString::fromStdString(text);
        QString base = workingFolder;
        if (const auto terminal = weak.lock()) {
            const Gossamvex::LocalProcess &process = terminal->process();
            if (const auto current = foregroundWorkingDirectory(process.childfd(), process.shellPid()))
                base = *current;
        }
        auto resolved = resolveTerminalPath(path, base);
        if (!resolved && base != workingFolder)
            resolved = resolveTerminalPath(path, workingFolder);
        return resolved ? std::optional(resolved->toStdString()) : std::nullopt;
    };
    view.onOpenFileLink = [openFile = m_options.host.openFile](const std::string &path) {
        openTerminalPath(QString::fromStdString(path), openFile);
    };
}

void AgentTerminalManager::dropView(const QUuid &id)
{
    auto it = m_terminals.find(id);
    if (it == m_terminals.end() || !it->terminalView)
        return;
    ManagedTerminalView *view = it->terminalView.data();
    it->terminalView = nullptr;
    disconnect(view, &QObject::destroyed, this, nullptr);
    detachTerminalView(view);
    view->detachFromSession();
    view->hide();
    view->setParent(nullptr);
    // The view may be in the middle of its own event; it goes on a later turn, and the session
    // outlives it even when destroyed first.
    connect(view, &QObject::destroyed, [keep = it->session] {});
    view->deleteLater();
}

void AgentTerminalManager::viewDestroyed(const QUuid &id, QObject *view)
{
    Q_UNUSED(view);
    auto it = m_terminals.find(id);
    if (it == m_terminals.end())
        return;
    // The view is half taken down (the signal comes from ~QWidget): nothing may reach it as a
    // terminal view any more, neither the coordinator's filter nor the trace's snapshot.
    it->terminalView = nullptr;
    if (auto *c = it->coordinator.get())
        c->terminalView = nullptr;
    stopShowing(id);
    traceEvent(QStringLiteral("parkTerminal"), id, QStringLiteral("reason=containerDestroyed"));
}

void AgentTerminalManager::parkTerminal(const QUuid &id)
{
    if (!m_terminals.contains(id))
        return;
    if (terminalView(id) == nullptr) {
        m_visibleSessions.remove(id);
        if (auto *c = coordinator(id))
            c->stopInputMonitoring();
        updateRenderProfile(id, QStringLiteral("parkAlreadyHidden"));
        return;
    }
    stopShowing(id);
    updateRenderProfile(id, QStringLiteral("parkHidden"));
    // The session keeps the size the view gave it.
    dropView(id);
    traceEvent(QStringLiteral("parkTerminal"), id);
}

void AgentTerminalManager::hideTerminal(const QUuid &id)
{
    if (!m_terminals.contains(id) || !m_visibleSessions.contains(id))
        return;
    stopShowing(id);
    updateRenderProfile(id, QStringLiteral("hiddenInPlace"));
    traceEvent(QStringLiteral("hideTerminal"), id);
}

void AgentTerminalManager::setFloating(const QUuid &id, bool floating)
{
    if (floating)
        m_floatingPanelSessions.insert(id);
    else
        m_floatingPanelSessions.remove(id);
}

bool AgentTerminalManager::isTerminalAttached(const QUuid &id, QWidget *container, double leadingInset) const
{
    ManagedTerminalView *view = terminalView(id);
    if (view == nullptr || container == nullptr || !container->isVisible())
        return false;
    if (container->width() <= minimumAttachSize || container->height() <= minimumAttachSize)
        return false;
    return measureAttachment(view, container, leadingInset).all();
}

void AgentTerminalManager::becameVisible(const QUuid &id, ManagedTerminalView *view)
{
    Q_UNUSED(view);
    m_health.resetTelemetryWindow(id, currentTime());
    if (auto *c = coordinator(id))
        c->willAttachToVisibleContainer();
    beginInitialSettlingIfPending(id);
    consumeFocusWhenShownRequest(id);
}

void AgentTerminalManager::attachTerminal(const QUuid &id, QWidget *container, double leadingInset)
{
    ManagedTerminalView *view = terminalView(id);
    const QString inset = QString::number(leadingInset, 'f', 1);
    if (!m_terminals.contains(id)) {
        traceContainerEvent(QStringLiteral("attachSkippedMissingTerminal"), id, container);
        return;
    }
    // A session a floating window shows is never taken by a pane; the floating window parks it first.
    if (m_floatingPanelSessions.contains(id) && view != nullptr)
        return;
    if (container == nullptr || !container->isVisible()) {
        traceContainerEvent(QStringLiteral("attachBlocked"), id, container, QStringLiteral("reason=windowNil"));
        return;
    }
    if (container->width() <= minimumAttachSize || container->height() <= minimumAttachSize) {
        traceContainerEvent(QStringLiteral("attachBlocked"), id, container, QStringLiteral("reason=tinyBounds"));
        return;
    }
    // Another container's view is dropped, not moved: this container gets a view of its own.
    if (view != nullptr && view->parentWidget() != container) {
        dropView(id);
        view = nullptr;
    }
    if (view == nullptr)
        view = makeView(id, container);
    // The container belongs to this one terminal view.
    for (auto *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child != view) {
            child->hide();
            child->setParent(nullptr);
            child->deleteLater();
        }
    }
    const bool wasVisible = m_visibleSessions.contains(id);
    const auto before = measureAttachment(view, container, leadingInset);
    if (before.all()) {
        m_visibleSessions.insert(id);
        QString phase = QStringLiteral("steady");
        QString reason = QStringLiteral("attachVerified");
        if (!wasVisible) {
            becameVisible(id, view);
            phase = QStringLiteral("verified");
            reason = QStringLiteral("attachVisible");
        }
        updateRenderProfile(id, reason);
        const bool scheduled = view->syncTerminalSizeToViewIfNeeded();
        traceEvent(QStringLiteral("attachSizeSync"), id,
                   QStringLiteral("scheduled=") + boolText(scheduled) + QStringLiteral(" phase=") + phase);
        reconcileIfFollowing(id, *view);
        traceContainerEvent(QStringLiteral("attachVerificationPassed"), id, container,
                            QStringLiteral("leadingInset=") + inset + QStringLiteral(" state={") + before.traceText() +
                                u'}');
        return;
    }

    if (before.isInTargetContainer)
        traceContainerEvent(QStringLiteral("attachInvariantFailed"), id, container,
                            QStringLiteral("leadingInset=") + inset + QStringLiteral(" state={") + before.traceText() +
                                u'}');
    detachTerminalView(view);
    QGridLayout *layout = edgesLayout(container);
    if (layout == nullptr) {
        delete container->layout();
        layout = new QGridLayout(container);
        layout->setObjectName(QLatin1String(kEdgesLayout));
        layout->setSpacing(0);
    }
    const int left = int(std::lround(leadingInset));
    layout->setContentsMargins(left, 0, 0, 0);
    view->setParent(container);
    layout->addWidget(view, 0, 0);
    view->setGeometry(left, 0, std::max(container->width() - left, 0), std::max(container->height(), 0));
    view->show();
    layout->activate();

    m_visibleSessions.insert(id);
    if (!wasVisible)
        becameVisible(id, view);
    updateRenderProfile(id, QStringLiteral("attachRepaired"));
    const bool scheduled = view->syncTerminalSizeToViewIfNeeded();
    traceEvent(QStringLiteral("attachSizeSync"), id,
               QStringLiteral("scheduled=") + boolText(scheduled) + QStringLiteral(" phase=repaired"));
    reconcileIfFollowing(id, *view);
    const auto after = measureAttachment(view, container, leadingInset);
    const QString event = !after.all() ? QStringLiteral("attachRepairIncomplete")
        : before.isInTargetContainer   ? QStringLiteral("attachRepaired")
                                       : QStringLiteral("attachCompleted");
    traceContainerEvent(event, id, container,
                        QStringLiteral("leadingInset=") + inset + QStringLiteral(" state={") + after.traceText() +
                            u'}');
}

void AgentTerminalManager::pinTerminalView(const QUuid &id, QWidget *container)
{
    ManagedTerminalView *view = terminalView(id);
    if (view == nullptr || view->parentWidget() != container || isPinned(view) || edgesLayout(container) == nullptr)
        return;
    // The terminal keeps its columns and rows however the container is resized during the drag.
    view->setProperty(kPinnedProperty, true);
    view->setFixedSize(view->size());
    edgesLayout(container)->setAlignment(view, Qt::AlignLeft | Qt::AlignTop);
}

void AgentTerminalManager::unpinTerminalView(const QUuid &id, QWidget *container)
{
    ManagedTerminalView *view = terminalView(id);
    if (view == nullptr || view->parentWidget() != container || !isPinned(view))
        return;
    unpinSize(view);
    if (auto *layout = edgesLayout(container)) {
        layout->setAlignment(view, Qt::Alignment());
        layout->activate();
    }
}

void AgentTerminalManager::consumeFocusWhenShownRequest(const QUuid &id)
{
    const auto it = m_focusWhenShownRequests.find(id);
    if (it == m_focusWhenShownRequests.end())
        return;
    const QDateTime requestedAt = *it;
    m_focusWhenShownRequests.erase(it);
    if (double(requestedAt.msecsTo(currentTime())) / 1000.0 >= focusWhenShownWindow)
        return;
    QPointer<AgentTerminalManager> self(this);
    QTimer::singleShot(0, this, [self, id] {
        if (!self)
            return;
        const bool focused = self->focusTerminal(id);
        self->traceEvent(QStringLiteral("focusWhenShown"), id, QStringLiteral("focused=") + boolText(focused));
    });
}

} // namespace bramblet
