#include "shell/KeyboardShortcutMonitor.h"

#include "model/Log.h"
#include "shell/NavigationStore.h"
#include "shell/ShellRequests.h"
#include "shell/chrome/LayoutTabBar.h"
#include "state/AppState.h"

#include <QApplication>
#include <QKeyEvent>

#include <cstdio>

namespace bramblet {

namespace {

using Mods = keycodes::StoredModifiers;

bool noModifiers(const Mods &m)
{
    return !m.command && !m.shift && !m.option && !m.control;
}

bool exactlyCommand(const Mods &m)
{
    return m.command && !m.shift && !m.option && !m.control;
}

bool commandOption(const Mods &m)
{
    return m.command && m.option && !m.shift && !m.control;
}

bool optionAlone(const Mods &m)
{
    return m.option && !m.command && !m.shift && !m.control;
}

bool isKey(const KeyPress &event, quint16 code)
{
    return event.keyCode == code;
}

// The digit row 1 to 9 by stored key code.
std::optional<int> digitRow(quint16 keyCode)
{
    switch (keyCode) {
    case 18:
        return 1;
    case 19:
        return 2;
    case 20:
        return 3;
    case 21:
        return 4;
    case 23:
        return 5;
    case 22:
        return 6;
    case 26:
        return 7;
    case 28:
        return 8;
    case 25:
        return 9;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<int> KeyboardShortcutMonitor::commandDigit(quint16 keyCode)
{
    return digitRow(keyCode);
}

std::optional<int> KeyboardShortcutMonitor::optionDigit(quint16 keyCode)
{
    return digitRow(keyCode);
}

std::optional<int> KeyboardShortcutMonitor::commandOptionDigit(quint16 keyCode)
{
    const auto n = digitRow(keyCode);
    if (n && *n <= 3)
        return n;
    return std::nullopt;
}

KeyboardShortcutMonitor::KeyboardShortcutMonitor(AppState &state, NavigationStore &navigation, ShortcutContext &context,
                                                 QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_navigation(navigation)
    , m_context(context)
{}

KeyboardShortcutMonitor::~KeyboardShortcutMonitor()
{
    stop();
}

void KeyboardShortcutMonitor::install()
{
    if (m_installed || qApp == nullptr)
        return;
    qApp->installEventFilter(this);
    m_installed = true;
    log(u"KeyboardShortcut", u"Keyboard monitor installed");
}

void KeyboardShortcutMonitor::stop()
{
    if (!m_installed)
        return;
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
    m_installed = false;
    m_pending.reset();
}

bool KeyboardShortcutMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // A key travels from the focused widget up through its parents; it is judged once, where it
    // starts, and before the menus' shortcuts see it (the shortcut-override step).
    QWidget *focus = QApplication::focusWidget();
    QObject *start = focus != nullptr ? static_cast<QObject *>(focus) : QApplication::activeWindow();
    if (watched != start)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::KeyRelease) {
        m_pending.reset();
        return false;
    }
    if (type == QEvent::KeyPress && m_pending && m_pending->key == key->key() &&
        m_pending->modifiers == key->modifiers()) {
        const Result verdict = m_pending->result;
        m_pending.reset();
        return verdict == Result::consume;
    }
    const Result verdict = handleKeyDown(KeyPress::fromQt(Qt::Key(key->key()), key->modifiers()));
    if (type == QEvent::ShortcutOverride) {
        m_pending = Pending{key->key(), key->modifiers(), verdict};
        if (verdict == Result::consume) {
            key->accept();
            return true;
        }
        return false;
    }
    return verdict == Result::consume;
}

KeyBinding KeyboardShortcutMonitor::binding(ShortcutAction action) const
{
    return m_state.settings().keyBindings.binding(action);
}

bool KeyboardShortcutMonitor::mainOrNoKeyWindow() const
{
    const KeyWindow window = m_context.keyWindow();
    return window == KeyWindow::none || window == KeyWindow::main;
}

KeyboardShortcutMonitor::Result KeyboardShortcutMonitor::handleKeyDown(const KeyPress &pressed)
{
    if (!m_context.isApplicationActive() || m_context.isShortcutRecorderActive())
        return Result::pass;
    if (!m_context.terminalHasFocus())
        return evaluate(pressed);
    // The terminal reads everything but Ctrl+Shift; that form stands for the shortcut without Shift.
    if (!(pressed.modifiers.command && pressed.modifiers.shift))
        return Result::pass;
    KeyPress translated = pressed;
    translated.modifiers.shift = false;
    if (evaluate(translated) == Result::consume)
        return Result::consume;
    if (m_menuFallback && m_menuFallback(translated))
        return Result::consume;
    return Result::pass;
}

KeyboardShortcutMonitor::Result KeyboardShortcutMonitor::evaluate(const KeyPress &event)
{
    const Mods &mods = event.modifiers;
    const bool escapeAlone = isKey(event, escapeKey) && noModifiers(mods);
    const bool isMain = m_context.keyWindow() == KeyWindow::main;

    // Media comparison and viewer.
    if ((escapeAlone || matches(ShortcutAction::closePane, event)) && m_context.isComparisonOpen() && isMain) {
        m_context.closeComparison();
        return Result::consume;
    }
    if (m_context.isViewerOpen() && isMain) {
        if (escapeAlone || matches(ShortcutAction::closePane, event)) {
            m_context.closeViewer();
            return Result::consume;
        }
        if (noModifiers(mods)) {
            const bool timed = m_context.viewerShowsTimedMedia();
            if (isKey(event, rightArrowKey)) {
                timed ? m_context.seekBy(5) : m_context.showViewerItem(1);
                return Result::consume;
            }
            if (isKey(event, leftArrowKey)) {
                timed ? m_context.seekBy(-5) : m_context.showViewerItem(-1);
                return Result::consume;
            }
            if (isKey(event, spaceKey) && timed) {
                m_context.togglePlayback();
                return Result::consume;
            }
        }
    }

    // The file editor's own keys.
    if (exactlyCommand(mods) && m_context.fileEditorHasFocus()) {
        const QString c = event.charactersIgnoringModifiers.toLower();
        if (c == u"s") {
            m_context.saveActiveFile();
            return Result::consume;
        }
        if (c == u"w") {
            m_context.closeActiveDrawerTab();
            return Result::consume;
        }
        if (c == u"f") {
            m_context.showEditorFind();
            return Result::consume;
        }
    }

    // Digits: dashboard tabs, views, tab rows, workspaces.
    if (event.keyCode) {
        if (exactlyCommand(mods)) {
            if (const auto n = commandDigit(*event.keyCode)) {
                if (m_context.isDashboardVisible() && m_context.hasDashboardTab(*n)) {
                    m_context.selectDashboardTab(*n);
                    return Result::consume;
                }
                return selectView(*n) ? Result::consume : Result::pass;
            }
        }
        if (commandOption(mods)) {
            if (const auto n = commandOptionDigit(*event.keyCode)) {
                toggleTabRow(*n);
                return Result::consume;
            }
        }
        if (optionAlone(mods)) {
            if (const auto n = optionDigit(*event.keyCode))
                return selectWorkspace(*n) ? Result::consume : Result::pass;
        }
    }

    if (exactlyCommand(mods) && (isKey(event, returnKey) || isKey(event, keypadEnterKey)) &&
        m_context.isQuickAddTaskVisible()) {
        ShellRequests::shared().post(QStringLiteral("dev.bramblet.quickAddTaskSubmitRequested"));
        return Result::consume;
    }

    // Panes; Ctrl+W never closes the main window.
    if (matches(ShortcutAction::closePane, event)) {
        if (!mainOrNoKeyWindow())
            return Result::pass;
        m_context.closeFocusedPane(m_context.keyWindowWidget());
        return Result::consume;
    }
    if (matches(ShortcutAction::reopenClosedPane, event)) {
        if (!mainOrNoKeyWindow())
            return Result::pass;
        m_context.reopenClosedLayout();
        return Result::consume;
    }
    if (exactlyCommand(mods) && event.charactersIgnoringModifiers == u"w")
        return mainOrNoKeyWindow() ? Result::consume : Result::pass;

    if (matches(ShortcutAction::toggleSidebar, event)) {
        m_state.setSidebarVisible(!m_state.sidebarVisible());
        return Result::consume;
    }
    if (matches(ShortcutAction::toggleDashboard, event)) {
        m_context.toggleDashboard();
        return Result::consume;
    }
    if (matches(ShortcutAction::toggleDashboardExpanded, event)) {
        m_context.toggleDashboardExpanded();
        return Result::consume;
    }
    if (matches(ShortcutAction::toggleZenMode, event)) {
        m_context.toggleTabRows();
        return Result::consume;
    }
    if (matches(ShortcutAction::newView, event))
        return m_state.newViewInSelectedWorkspace() ? Result::consume : Result::pass;
    if (matches(ShortcutAction::quickAddTask, event)) {
        m_context.toggleQuickAddTask();
        return Result::consume;
    }
    if (matches(ShortcutAction::clearProjectLogs, event)) {
        if (!isMain || m_context.keyWindowHasSheet())
            return Result::pass;
        return m_state.clearActivePaneLogs(m_navigation.activeProjectId(), m_navigation.activeAgentSessionId())
            ? Result::consume
            : Result::pass;
    }
    if (matches(ShortcutAction::commandPalette, event)) {
        m_context.toggleCommandPalette();
        return Result::consume;
    }
    if (matches(ShortcutAction::splitPaneRight, event)) {
        m_state.splitActivePanel(DropZone::right);
        return Result::consume;
    }
    if (matches(ShortcutAction::splitPaneDown, event)) {
        m_state.splitActivePanel(DropZone::bottom);
        return Result::consume;
    }
    if (matches(ShortcutAction::toggleFileDrawer, event)) {
        auto &drawer = *m_state.neighbours().drawer;
        if (!drawer.isAvailable()) {
            m_state.neighbours().desktop->showNotice(QString::fromLatin1(LayoutTabBar::drawerUnavailableText));
            return Result::consume;
        }
        drawer.setVisible(!drawer.isVisible());
        m_state.completeGuideTask(GuideTask::toggleRightSidebar);
        return Result::consume;
    }

    // Escape closes the topmost overlay, whatever modifiers are held.
    if (isKey(event, escapeKey)) {
        if (m_context.isCommandPaletteVisible()) {
            m_context.hideCommandPalette();
            return Result::consume;
        }
        if (m_context.isQuickAddTaskVisible()) {
            m_context.hideQuickAddTask();
            return Result::consume;
        }
        if (m_context.isDashboardVisible()) {
            // The card detail and a focused agent terminal keep their own Escape.
            if (m_context.isKanbanDetailOpen() || m_context.focusedAgentSessionId())
                return Result::pass;
            m_context.hideDashboard();
            return Result::consume;
        }
    }

    // The browser.
    if (matches(ShortcutAction::toggleDevTools, event)) {
        const auto target = browserTarget();
        if (!target)
            return Result::pass;
        m_context.toggleInspector(*target);
        return Result::consume;
    }
    if (matches(ShortcutAction::toggleBrowserFullscreen, event)) {
        if (!mainOrNoKeyWindow())
            return Result::pass;
        return m_context.toggleActiveBrowserFullscreen() ? Result::consume : Result::pass;
    }
    const std::pair<ShortcutAction, void (ShortcutContext::*)(const QUuid &)> browserActions[] = {
        {ShortcutAction::reloadBrowserPage, &ShortcutContext::reload},
        {ShortcutAction::hardReloadBrowserPage, &ShortcutContext::hardReload},
        {ShortcutAction::browserBack, &ShortcutContext::goBack},
        {ShortcutAction::browserForward, &ShortcutContext::goForward},
    };
    for (const auto &[action, perform] : browserActions) {
        if (!matches(action, event))
            continue;
        const auto target = browserTarget();
        if (!target)
            return Result::pass;
        (m_context.*perform)(*target);
        return Result::consume;
    }
    const std::pair<ShortcutAction, const char *> browserRequests[] = {
        {ShortcutAction::focusURLBar, "dev.bramblet.focusURLBarRequested"},
        {ShortcutAction::findInPage, "dev.bramblet.findInPageToggleRequested"},
    };
    for (const auto &[action, name] : browserRequests) {
        if (!matches(action, event))
            continue;
        const auto target = browserTarget();
        if (!target)
            return Result::pass;
        ShellRequests::shared().post(QString::fromLatin1(name), {{QStringLiteral("sessionId"), *target}});
        return Result::consume;
    }

    if (matches(ShortcutAction::toggleProcessManager, event)) {
        QWidget *window = visibleProcessManagerWindow(m_context.windows());
        if (window == nullptr)
            return Result::pass;
        window->close();
        return Result::consume;
    }

    if (m_context.hasVoiceInput()) {
        if (matches(ShortcutAction::toggleVoiceRecording, event)) {
            m_context.toggleRecording(voiceContext());
            return Result::consume;
        }
        if (matches(ShortcutAction::pasteLastTranscription, event)) {
            m_context.pasteLastTranscription();
            return Result::consume;
        }
    } else if (matches(ShortcutAction::toggleVoiceRecording, event) ||
               matches(ShortcutAction::pasteLastTranscription, event)) {
        // The key goes on to the focused widget; say why nothing was recorded.
        log(u"KeyboardShortcut", u"No voice input is available");
    }
    return Result::pass;
}

bool KeyboardShortcutMonitor::selectView(int number)
{
    const auto workspaceId = m_state.selectedWorkspaceId();
    if (!workspaceId)
        return false;
    const QList<Layout> views =
        m_state.isFocusWorkspaceSelected() ? m_state.focusLayouts() : m_state.layoutsInWorkspace(*workspaceId);
    const int index = number - 1;
    if (index < 0 || index >= views.size())
        return false;
    m_state.selectLayout(views.at(index).id, LayoutSwitchSource::shortcut);
    return true;
}

bool KeyboardShortcutMonitor::selectWorkspace(int number)
{
    if (number == 1) {
        m_state.selectWorkspace(AppState::focusWorkspaceId);
        return true;
    }
    const QList<Workspace> workspaces = m_state.workspaces();
    const int index = number - 2;
    if (index < 0 || index >= workspaces.size())
        return false;
    m_state.selectWorkspace(workspaces.at(index).id);
    return true;
}

void KeyboardShortcutMonitor::toggleTabRow(int number)
{
    if (number >= 1 && number <= 3)
        m_context.toggleTabRow(number);
}

std::optional<QUuid> KeyboardShortcutMonitor::browserTarget() const
{
    if (const auto active = m_navigation.activeBrowserSessionId())
        return active;
    const auto layoutId = m_state.selectedLayoutId();
    if (!layoutId)
        return std::nullopt;
    const auto layout = m_state.layoutWithId(*layoutId);
    if (!layout)
        return std::nullopt;
    const QList<QUuid> tabs = layout->root.activeBrowserSessionIds();
    if (tabs.isEmpty())
        return std::nullopt;
    return tabs.first();
}

std::optional<QUuid> KeyboardShortcutMonitor::soleAgentSessionInSelectedView() const
{
    const auto layoutId = m_state.selectedLayoutId();
    if (!layoutId)
        return std::nullopt;
    const auto layout = m_state.layoutWithId(*layoutId);
    if (!layout)
        return std::nullopt;
    const QList<QUuid> sessions = layout->root.agentSessionIds();
    if (sessions.size() != 1)
        return std::nullopt;
    return sessions.first();
}

std::optional<QUuid> KeyboardShortcutMonitor::activeAgentProjectId() const
{
    const auto sessionId = m_navigation.activeAgentSessionId();
    if (!sessionId)
        return std::nullopt;
    const auto &sessions = m_state.neighbours().sessions->agentSessions;
    const auto found = sessions.constFind(*sessionId);
    if (found == sessions.constEnd())
        return std::nullopt;
    return found->projectId;
}

std::optional<QString> KeyboardShortcutMonitor::activeAgentServiceName() const
{
    const auto projectId = activeAgentProjectId();
    if (!projectId)
        return std::nullopt;
    const ServiceViewModel *model = m_state.viewModel(*projectId);
    if (model == nullptr)
        return std::nullopt;
    return model->project().name;
}

VoiceContext KeyboardShortcutMonitor::voiceContext() const
{
    VoiceContext context;
    const auto focusedAgent = m_context.focusedAgentSessionId();
    if (focusedAgent)
        context.sessionId = focusedAgent;
    else if (const auto active = m_navigation.activeAgentSessionId())
        context.sessionId = active;
    else
        context.sessionId = soleAgentSessionInSelectedView();

    if (focusedAgent)
        context.target = VoiceTarget{VoiceTarget::Kind::agentTerminal, *focusedAgent};
    else if (const auto browser = m_context.focusedEditableBrowser())
        context.target = VoiceTarget{VoiceTarget::Kind::browser, *browser};
    else if (context.sessionId)
        context.target = VoiceTarget{VoiceTarget::Kind::agentTerminal, *context.sessionId};

    context.projectId = activeAgentProjectId();
    context.projectName = activeAgentServiceName();
    return context;
}

QWidget *KeyboardShortcutMonitor::visibleProcessManagerWindow(const QList<QWidget *> &windows)
{
    for (QWidget *window : windows) {
        if (window != nullptr && window->windowTitle() == QLatin1String("Process Manager") && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace bramblet
