/*
 * Filters the application's key events and runs the shortcut that a key stands for before menus or
 * widgets act on it. eventFilter picks the one delivery that counts and hands it to handleKeyDown,
 * which decides whether shortcuts apply at all and rewrites the terminal's form of them. evaluate
 * then walks an ordered rule table until one rule gives a verdict: consume swallows the key, pass
 * lets it travel on. The rules act through the context, the navigation store and the state's
 * stores. A verdict reached at the shortcut-override step is kept for the key press that follows,
 * so an action does not run twice.
 */
#include "shell/KeyboardShortcutMonitor.h"

#include "model/Log.h"
#include "processes/ServiceViewModel.h"
#include "shell/NavigationStore.h"
#include "shell/ShellRequests.h"
#include "shell/chrome/LayoutTabBar.h"
#include "state/InterfaceFlagStore.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/StateRecords.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/FindBar.h"

#include <QApplication>
#include <QKeyEvent>

#include <cstdio>
#include <vector>

namespace bramblet {

namespace {

using Mods = keycodes::StoredModifiers;

// These four helpers compare the whole modifier set, so an extra held modifier makes the test
// fail: Ctrl+Shift+1 is not exactlyCommand.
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
    // A press without a key code equals no code, so it matches none of these keys.
    return event.keyCode == code;
}

// The digit row 1 to 9 by stored key code.
std::optional<int> digitRow(quint16 keyCode)
{
    // The codes do not rise with the digits (23 is five but 22 is six, and 25 is nine after 28 for
    // eight), so the digit cannot be computed from the code. Zero has no entry and gives
    // std::nullopt.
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

// Limited to the three tab rows. Code 20 gives 3, while code 21 is the digit 4 and gives
// std::nullopt, which leaves the key to later rules.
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
    // A second call does nothing, and without an application object there is nothing to filter, so
    // m_installed stays false and a later call can still succeed.
    if (m_installed || qApp == nullptr)
        return;
    qApp->installEventFilter(this);
    m_installed = true;
    log(u"KeyboardShortcut", u"Keyboard monitor installed");
}

// Also run by the destructor, so it must cope with a monitor that was never installed and with an
// application object that is already gone.
void KeyboardShortcutMonitor::stop()
{
    if (!m_installed)
        return;
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
    m_installed = false;
    // A verdict kept from before the stop must not answer a key press after the next install.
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
    // Without a focused widget the active window stands in. With neither, start is null, no
    // watched object equals it, and the key is left alone.
    QObject *start = focus != nullptr ? static_cast<QObject *>(focus) : QApplication::activeWindow();
    if (watched != start)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::KeyRelease) {
        // A passed key may be taken by a menu, in which case its key press never arrives to use up
        // the verdict. Dropping it on release keeps it from answering a later press of the same
        // key.
        m_pending.reset();
        return false;
    }
    // The action already ran at the override step, so the matching press only repeats the verdict.
    // With Ctrl+2, the view is selected on the override and the press is then swallowed without
    // selecting again. Key and modifiers must both match; any other press is judged afresh below.
    if (type == QEvent::KeyPress && m_pending && m_pending->key == key->key() &&
        m_pending->modifiers == key->modifiers()) {
        const Result verdict = m_pending->result;
        // Used once only, so the next press is judged on its own.
        m_pending.reset();
        return verdict == Result::consume;
    }
    const Result verdict = handleKeyDown(KeyPress::fromQt(Qt::Key(key->key()), key->modifiers()));
    if (type == QEvent::ShortcutOverride) {
        // Stored for pass as well as for consume; otherwise a passed key would go through the
        // rules a second time when its press arrives.
        m_pending = Pending{key->key(), key->modifiers(), verdict};
        if (verdict == Result::consume) {
            // Accepting the override tells Qt not to match the key against menu shortcuts. It then
            // comes back as an ordinary key press, which the kept verdict swallows.
            key->accept();
            return true;
        }
        return false;
    }
    return verdict == Result::consume;
}

// Read from the settings store on each call and not kept here, so the answer follows the current
// settings.
KeyBinding KeyboardShortcutMonitor::binding(ShortcutAction action) const
{
    return settingsStoreOf(m_state).settings().keyBindings.binding(action);
}

// True unless some window other than the main one has the keyboard. Rules that close or reopen
// things use it to leave such a window its own keys.
bool KeyboardShortcutMonitor::mainOrNoKeyWindow() const
{
    const KeyWindow window = m_context.keyWindow();
    return window == KeyWindow::none || window == KeyWindow::main;
}

KeyboardShortcutMonitor::Result KeyboardShortcutMonitor::handleKeyDown(const KeyPress &pressed)
{
    // Comes before any rule, so a key combination being recorded as a new shortcut reaches the
    // recorder and does not run the action it is bound to.
    if (!m_context.isApplicationActive() || m_context.isShortcutRecorderActive())
        return Result::pass;
    if (!m_context.terminalHasFocus())
        return evaluate(pressed);
    // The terminal reads everything but Ctrl+Shift; that form stands for the shortcut without Shift.
    if (!(pressed.modifiers.command && pressed.modifiers.shift))
        return Result::pass;
    // Only Shift is removed. Ctrl+Shift+1 in a terminal is judged as Ctrl+1 and selects the first
    // view; with Alt also held it becomes Ctrl+Alt+1 and toggles the first tab row.
    KeyPress translated = pressed;
    translated.modifiers.shift = false;
    if (evaluate(translated) == Result::consume)
        return Result::consume;
    // Qt would match menu shortcuts against the real event, which still carries Shift, so the
    // callback is given the translated press. If it is unset or returns false, the terminal
    // receives the original key.
    if (m_menuFallback && m_menuFallback(translated))
        return Result::consume;
    return Result::pass;
}

// The rules in the order they are tried. A rule bound to an action applies only to that action's key;
// a rule gives a verdict, or std::nullopt to leave the key to the rules after it.
struct ShortcutRules {
    using Monitor = KeyboardShortcutMonitor;
    using Result = Monitor::Result;
    using Verdict = std::optional<Result>;
    // Without an action, apply is called for whatever key arrives and must test the key itself.
    // With one, evaluate has already matched the key, which is why those functions ignore their
    // event.
    struct Rule {
        std::optional<ShortcutAction> action;
        Verdict (*apply)(Monitor &monitor, const KeyPress &event);
    };

    // Both of these end the walk through the table. Returning pass is therefore not the same as
    // returning std::nullopt: it also keeps later rules from seeing the key.
    static constexpr Verdict consume{Result::consume};
    static constexpr Verdict pass{Result::pass};

    static bool escapeAlone(const KeyPress &event)
    {
        return isKey(event, Monitor::escapeKey) && noModifiers(event.modifiers);
    }
    // Stricter than mainOrNoKeyWindow: it fails when no window has the keyboard.
    static bool isMain(const Monitor &m) { return m.m_context.keyWindow() == KeyWindow::main; }

    // Media comparison and viewer.
    static Verdict comparison(Monitor &m, const KeyPress &event)
    {
        // Tried before the viewer's rule, so with both open the first Escape closes the comparison
        // and the second closes the viewer.
        if (!(escapeAlone(event) || m.matches(ShortcutAction::closePane, event)) || !m.m_context.isComparisonOpen() ||
            !isMain(m))
            return std::nullopt;
        m.m_context.closeComparison();
        return consume;
    }

    static Verdict viewer(Monitor &m, const KeyPress &event)
    {
        if (!m.m_context.isViewerOpen() || !isMain(m))
            return std::nullopt;
        if (escapeAlone(event) || m.matches(ShortcutAction::closePane, event)) {
            m.m_context.closeViewer();
            return consume;
        }
        // Arrows and Space count only when bare; Ctrl+Right, for example, is left to the later
        // rules even while the viewer is open.
        if (!noModifiers(event.modifiers))
            return std::nullopt;
        const bool timed = m.m_context.viewerShowsTimedMedia();
        if (isKey(event, Monitor::rightArrowKey)) {
            // The same arrow seeks within timed media but moves to the neighbouring item
            // otherwise.
            timed ? m.m_context.seekBy(5) : m.m_context.showViewerItem(1);
            return consume;
        }
        if (isKey(event, Monitor::leftArrowKey)) {
            timed ? m.m_context.seekBy(-5) : m.m_context.showViewerItem(-1);
            return consume;
        }
        // Over an item that is not timed, Space is not claimed and goes on to the remaining rules.
        if (isKey(event, Monitor::spaceKey) && timed) {
            m.m_context.togglePlayback();
            return consume;
        }
        return std::nullopt;
    }

    // The file editor's own keys.
    static Verdict fileEditor(Monitor &m, const KeyPress &event)
    {
        // Placed ahead of the bound actions, so Ctrl+W with the file editor focused closes the
        // drawer's tab and does not reach the pane-closing rule.
        if (!exactlyCommand(event.modifiers) || !m.m_context.fileEditorHasFocus())
            return std::nullopt;
        // Folded so that Caps Lock, which may deliver an upper-case letter, makes no difference.
        const QString c = event.charactersIgnoringModifiers.toLower();
        if (c == u"s") {
            m.m_context.saveActiveFile();
            return consume;
        }
        if (c == u"w") {
            m.m_context.closeActiveDrawerTab();
            return consume;
        }
        if (c == u"f") {
            m.m_context.showEditorFind();
            return consume;
        }
        return std::nullopt;
    }

    // Digits: dashboard tabs, views, tab rows, workspaces.
    static Verdict digits(Monitor &m, const KeyPress &event)
    {
        if (!event.keyCode)
            return std::nullopt;
        const Mods &mods = event.modifiers;
        if (exactlyCommand(mods)) {
            if (const auto n = Monitor::commandDigit(*event.keyCode)) {
                // A visible dashboard takes only the digits it has tabs for. With three tabs,
                // Ctrl+2 picks a dashboard tab while Ctrl+5 still selects the fifth view behind
                // it.
                if (m.m_context.isDashboardVisible() && m.m_context.hasDashboardTab(*n)) {
                    m.m_context.selectDashboardTab(*n);
                    return consume;
                }
                // A digit without a view gives pass and not std::nullopt, so an action bound to
                // that same digit further down is not tried.
                return m.selectView(*n) ? consume : pass;
            }
        }
        if (commandOption(mods)) {
            // Digits 4 to 9 give no number here and fall through, so such combinations stay free
            // for bound actions.
            if (const auto n = Monitor::commandOptionDigit(*event.keyCode)) {
                m.toggleTabRow(*n);
                return consume;
            }
        }
        if (optionAlone(mods)) {
            if (const auto n = Monitor::optionDigit(*event.keyCode))
                return m.selectWorkspace(*n) ? consume : pass;
        }
        return std::nullopt;
    }

    static Verdict quickAddSubmit(Monitor &m, const KeyPress &event)
    {
        // Both Enter keys count, and only while the quick-add entry is visible; otherwise the
        // combination goes on to the later rules.
        if (!exactlyCommand(event.modifiers) ||
            !(isKey(event, Monitor::returnKey) || isKey(event, Monitor::keypadEnterKey)) ||
            !m.m_context.isQuickAddTaskVisible())
            return std::nullopt;
        ShellRequests::shared().post(QStringLiteral("dev.bramblet.quickAddTaskSubmitRequested"));
        return consume;
    }

    // Ctrl+W never closes the main window.
    static Verdict plainCloseKey(Monitor &m, const KeyPress &event)
    {
        // Follows the closePane rule, which takes Ctrl+W first while it is bound to it. Once that
        // action has another key, this rule swallows Ctrl+W without doing anything. When another
        // window has the keyboard, the key passes to it.
        if (!exactlyCommand(event.modifiers) || event.charactersIgnoringModifiers != u"w")
            return std::nullopt;
        return m.mainOrNoKeyWindow() ? consume : pass;
    }

    // Escape closes the topmost overlay, whatever modifiers are held.
    static Verdict escapeClosesOverlay(Monitor &m, const KeyPress &event)
    {
        if (!isKey(event, Monitor::escapeKey))
            return std::nullopt;
        // One press closes one layer: with the palette open over the dashboard, the first Escape
        // hides the palette and the second is judged against the dashboard. The palette and
        // quick-add entry come before the exceptions below, so those exceptions protect only
        // against closing the dashboard.
        if (m.m_context.isCommandPaletteVisible()) {
            m.m_context.hideCommandPalette();
            return consume;
        }
        if (m.m_context.isQuickAddTaskVisible()) {
            m.m_context.hideQuickAddTask();
            return consume;
        }
        if (m.m_context.isDashboardVisible()) {
            // The card detail, a focused agent terminal and an entry that Escape cancels (a new
            // card's title) keep their own Escape.
            if (m.m_context.isKanbanDetailOpen() || m.m_context.focusedAgentSessionId() ||
                m.m_context.focusCancelsOnEscape())
                return pass;
            m.m_context.hideDashboard();
            return consume;
        }
        return std::nullopt;
    }

    // A browser key acts on the browser tab the monitor picks; without one the key goes on.
    static Verdict onBrowserTab(Monitor &m, void (ShortcutContext::*perform)(const QUuid &))
    {
        // Resolved at the moment of the press. The tab's id is passed to whichever context method
        // the rule names, so the browser rules share one way of choosing their tab.
        const auto target = m.browserTarget();
        if (!target)
            return pass;
        (m.m_context.*perform)(*target);
        return consume;
    }
    static Verdict requestForBrowserTab(Monitor &m, const char *name)
    {
        const auto target = m.browserTarget();
        if (!target)
            return pass;
        // Posted as a request carrying the tab's id, where onBrowserTab calls the context
        // directly.
        ShellRequests::shared().post(QString::fromLatin1(name), {{QStringLiteral("sessionId"), *target}});
        return consume;
    }

    static const std::vector<Rule> &table()
    {
        using A = ShortcutAction;
        // The order is the precedence. The fixed-key rules at the top win over bound actions: an
        // action bound to Ctrl+3 is not reached, since the digits rule always gives a verdict for
        // it. The table is built on first use and holds no state of a monitor, which is why each
        // function receives one.
        static const std::vector<Rule> rules{
            {std::nullopt, &comparison},
            {std::nullopt, &viewer},
            {std::nullopt, &fileEditor},
            {std::nullopt, &digits},
            {std::nullopt, &quickAddSubmit},
            {A::closePane,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 if (!m.mainOrNoKeyWindow())
                     return pass;
                 m.m_context.closeFocusedPane(m.m_context.keyWindowWidget());
                 return consume;
             }},
            {A::reopenClosedPane,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 if (!m.mainOrNoKeyWindow())
                     return pass;
                 m.m_context.reopenClosedLayout();
                 return consume;
             }},
            {std::nullopt, &plainCloseKey},
            {A::toggleSidebar,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 interfaceFlagStoreOf(m.m_state).setSidebarVisible(!interfaceFlagStoreOf(m.m_state).sidebarVisible());
                 return consume;
             }},
            {A::toggleDashboard,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 m.m_context.toggleDashboard();
                 return consume;
             }},
            {A::toggleDashboardExpanded,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 m.m_context.toggleDashboardExpanded();
                 return consume;
             }},
            {A::toggleZenMode,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 m.m_context.toggleTabRows();
                 return consume;
             }},
            {A::newView,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 // The key is swallowed only if a view was made.
                 return viewops::newViewInSelectedWorkspace(m.m_state) ? consume : pass;
             }},
            {A::quickAddTask,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 m.m_context.toggleQuickAddTask();
                 return consume;
             }},
            {A::clearProjectLogs,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 // Needs the main window itself, without a sheet over it, so logs behind a sheet
                 // are not cleared by accident. If the store reports false, the key passes on.
                 if (!isMain(m) || m.m_context.keyWindowHasSheet())
                     return pass;
                 return serviceRunStoreOf(m.m_state).clearActivePaneLogs(m.m_navigation.activeProjectId(),
                                                                         m.m_navigation.activeAgentSessionId())
                     ? consume
                     : pass;
             }},
            {A::commandPalette,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 m.m_context.toggleCommandPalette();
                 return consume;
             }},
            {A::splitPaneRight,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 viewops::splitActivePanel(m.m_state, DropZone::right);
                 return consume;
             }},
            {A::splitPaneDown,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 viewops::splitActivePanel(m.m_state, DropZone::bottom);
                 return consume;
             }},
            {A::toggleFileDrawer,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 auto &drawer = *neighboursOf(m.m_state).drawer;
                 if (!drawer.isAvailable()) {
                     // An unavailable drawer still consumes the key: the user gets a notice, and
                     // the guide task below is not marked complete.
                     neighboursOf(m.m_state).desktop->showNotice(
                         QString::fromLatin1(LayoutTabBar::drawerUnavailableText));
                     return consume;
                 }
                 drawer.setVisible(!drawer.isVisible());
                 settingsStoreOf(m.m_state).completeGuideTask(GuideTask::toggleRightSidebar);
                 return consume;
             }},
            {std::nullopt, &escapeClosesOverlay},
            {A::toggleDevTools,
             [](Monitor &m, const KeyPress &) { return onBrowserTab(m, &ShortcutContext::toggleInspector); }},
            {A::toggleBrowserFullscreen,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 if (!m.mainOrNoKeyWindow())
                     return pass;
                 return m.m_context.toggleActiveBrowserFullscreen() ? consume : pass;
             }},
            {A::reloadBrowserPage,
             [](Monitor &m, const KeyPress &) { return onBrowserTab(m, &ShortcutContext::reload); }},
            {A::hardReloadBrowserPage,
             [](Monitor &m, const KeyPress &) { return onBrowserTab(m, &ShortcutContext::hardReload); }},
            {A::browserBack, [](Monitor &m, const KeyPress &) { return onBrowserTab(m, &ShortcutContext::goBack); }},
            {A::browserForward,
             [](Monitor &m, const KeyPress &) { return onBrowserTab(m, &ShortcutContext::goForward); }},
            {A::focusURLBar,
             [](Monitor &m, const KeyPress &) { return requestForBrowserTab(m, "dev.bramblet.focusURLBarRequested"); }},
            {A::findInPage,
             [](Monitor &m, const KeyPress &) {
                 // A log or terminal with the keyboard searches itself, not the view's page.
                 if (FindHost *host = m.m_context.focusedFindHost()) {
                     host->showFind();
                     return consume;
                 }
                 return requestForBrowserTab(m, "dev.bramblet.findInPageToggleRequested");
             }},
            {A::toggleProcessManager,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 // This rule only closes the window. When none is visible the key passes on, so it
                 // can still reach whatever handles it next.
                 QWidget *window = Monitor::visibleProcessManagerWindow(m.m_context.windows());
                 if (window == nullptr)
                     return pass;
                 window->close();
                 return consume;
             }},
            {A::toggleVoiceRecording,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 // Checked before the context is worked out; without voice input the key is not
                 // swallowed.
                 if (!m.m_context.hasVoiceInput())
                     return noVoiceInput();
                 m.m_context.toggleRecording(m.voiceContext());
                 return consume;
             }},
            {A::pasteLastTranscription,
             [](Monitor &m, const KeyPress &) -> Verdict {
                 if (!m.m_context.hasVoiceInput())
                     return noVoiceInput();
                 m.m_context.pasteLastTranscription();
                 return consume;
             }},
        };
        return rules;
    }

    // The key goes on to the focused widget; the log says why nothing was recorded.
    static Verdict noVoiceInput()
    {
        log(u"KeyboardShortcut", u"No voice input is available");
        return pass;
    }
};

KeyboardShortcutMonitor::Result KeyboardShortcutMonitor::evaluate(const KeyPress &event)
{
    for (const ShortcutRules::Rule &rule : ShortcutRules::table()) {
        // An action whose key does not match is skipped without calling its function.
        if (rule.action && !matches(*rule.action, event))
            continue;
        // This tests whether there is a verdict, not which one it is, so pass also stops the loop.
        // A rule whose key matched may still return std::nullopt, and the search then continues.
        if (const ShortcutRules::Verdict verdict = rule.apply(*this, event))
            return *verdict;
    }
    return Result::pass;
}

bool KeyboardShortcutMonitor::selectView(int number)
{
    const auto workspaceId = selectionStoreOf(m_state).selectedWorkspaceId();
    if (!workspaceId)
        return false;
    // The focus workspace keeps its own list of views, so the digit must count within the list
    // that belongs to the selected workspace.
    const QList<Layout> views = selectionStoreOf(m_state).isFocusWorkspaceSelected()
        ? selectionStoreOf(m_state).focusLayouts()
        : layoutStoreOf(m_state).layoutsInWorkspace(*workspaceId);
    // Digits start at one. With four views, 4 becomes index 3 and selects the last, while 9
    // becomes index 8 and returns false.
    const int index = number - 1;
    if (index < 0 || index >= views.size())
        return false;
    viewops::selectLayout(m_state, views.at(index).id, LayoutSwitchSource::shortcut);
    return true;
}

bool KeyboardShortcutMonitor::selectWorkspace(int number)
{
    // The focus workspace always holds the first digit, even when there are no other workspaces.
    if (number == 1) {
        workspaceops::selectWorkspace(m_state, SelectionStore::focusWorkspaceId);
        return true;
    }
    const QList<Workspace> workspaces = workspaceStoreOf(m_state).workspaces();
    // The stored workspaces start at the second digit: 2 becomes index 0, and 4 becomes index 2,
    // which needs at least three workspaces.
    const int index = number - 2;
    if (index < 0 || index >= workspaces.size())
        return false;
    workspaceops::selectWorkspace(m_state, workspaces.at(index).id);
    return true;
}

void KeyboardShortcutMonitor::toggleTabRow(int number)
{
    // Other numbers are ignored, though the caller's digits are already limited to this range.
    if (number >= 1 && number <= 3)
        m_context.toggleTabRow(number);
}

std::optional<QUuid> KeyboardShortcutMonitor::browserTarget() const
{
    // An active browser session wins. Failing that, the first active browser tab in the selected
    // view is used, and a missing selection, layout or tab gives std::nullopt.
    if (const auto active = m_navigation.activeBrowserSessionId())
        return active;
    const auto layoutId = selectionStoreOf(m_state).selectedLayoutId();
    if (!layoutId)
        return std::nullopt;
    const auto layout = layoutStoreOf(m_state).layoutWithId(*layoutId);
    if (!layout)
        return std::nullopt;
    const QList<QUuid> tabs = layout->root.activeBrowserSessionIds();
    if (tabs.isEmpty())
        return std::nullopt;
    return tabs.first();
}

std::optional<QUuid> KeyboardShortcutMonitor::soleAgentSessionInSelectedView() const
{
    const auto layoutId = selectionStoreOf(m_state).selectedLayoutId();
    if (!layoutId)
        return std::nullopt;
    const auto layout = layoutStoreOf(m_state).layoutWithId(*layoutId);
    if (!layout)
        return std::nullopt;
    const QList<QUuid> sessions = layout->root.agentSessionIds();
    // With two or more sessions there is no telling which one is meant, so none is chosen.
    if (sessions.size() != 1)
        return std::nullopt;
    return sessions.first();
}

std::optional<QUuid> KeyboardShortcutMonitor::projectOfSession(const std::optional<QUuid> &sessionId) const
{
    if (!sessionId)
        return std::nullopt;
    const auto &sessions = neighboursOf(m_state).sessions->agentSessions;
    const auto found = sessions.constFind(*sessionId);
    // An id that is no longer among the sessions gives no project, the same as having no id.
    if (found == sessions.constEnd())
        return std::nullopt;
    return found->projectId;
}

std::optional<QString> KeyboardShortcutMonitor::serviceName(const std::optional<QUuid> &projectId) const
{
    if (!projectId)
        return std::nullopt;
    const ServiceViewModel *model = serviceRunStoreOf(m_state).viewModel(*projectId);
    // A project may have an id but no view model; the name is then left empty while the caller
    // keeps the id.
    if (model == nullptr)
        return std::nullopt;
    return model->project().name;
}

VoiceContext KeyboardShortcutMonitor::voiceContext() const
{
    VoiceContext context;
    const auto focusedAgent = m_context.focusedAgentSessionId();
    const auto active = m_navigation.activeAgentSessionId();
    // Focus outranks the active session, and the view's only session comes last. With an active
    // agent but an editable browser field focused, the session is the agent's while the target
    // below is the browser. With neither focus nor an active session, a view's single agent
    // session is named here and the target stays empty.
    if (focusedAgent)
        context.sessionId = focusedAgent;
    else if (active)
        context.sessionId = active;
    else
        context.sessionId = soleAgentSessionInSelectedView();

    // Where the text goes is worked out apart from whose dictation it is: a view's only agent
    // session owns the dictation but takes no text unless it is the active one.
    if (focusedAgent)
        context.target = VoiceTarget{VoiceTarget::Kind::agentTerminal, *focusedAgent};
    else if (const auto browser = m_context.focusedEditableBrowser())
        context.target = VoiceTarget{VoiceTarget::Kind::browser, *browser};
    else if (active)
        context.target = VoiceTarget{VoiceTarget::Kind::agentTerminal, *active};

    // The project is the dictation's own session's, whichever session that is.
    context.projectId = projectOfSession(context.sessionId);
    // Must follow the line above, since the name is looked up from the project id just set.
    context.projectName = serviceName(context.projectId);
    return context;
}

QWidget *KeyboardShortcutMonitor::visibleProcessManagerWindow(const QList<QWidget *> &windows)
{
    for (QWidget *window : windows) {
        // The window is recognised by its title alone, so changing or translating that title means
        // changing this text too. Hidden windows and null entries are skipped, and the first
        // visible match is returned.
        if (window != nullptr && window->windowTitle() == QLatin1String("Process Manager") && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace bramblet
