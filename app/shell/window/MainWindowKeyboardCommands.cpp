/*
 * Watches the application's key events and turns those that land in one window into zoom, browser
 * and service commands. A press goes from eventFilter to commandFor, which compares it with the
 * current bindings, and on to perform, which reads the navigation focus and calls a store or a
 * hook. Zoom factors live in PanelUIStore and the hooks carry the new value to live pages and
 * terminals, so a zoom command changes the stored factor even where a hook is empty.
 */
#include "shell/window/MainWindowKeyboardCommands.h"

#include "model/KeyBinding.h"
#include "shell/NavigationStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace bramblet {

// The order counts: commandFor walks this list from the front, so when two commands share a
// binding the earlier one wins.
const QList<ShortcutAction> &MainWindowKeyboardCommands::actions()
{
    static const QList<ShortcutAction> list{
        ShortcutAction::toggleDevTools,        ShortcutAction::reloadBrowserPage,
        ShortcutAction::openInExternalBrowser, ShortcutAction::toggleBrowserFullscreen,
        ShortcutAction::zoomInActivePanel,     ShortcutAction::zoomOutActivePanel,
        ShortcutAction::resetActivePanelZoom,  ShortcutAction::zoomInAllPanels,
        ShortcutAction::zoomOutAllPanels,      ShortcutAction::resetAllPanelsZoom,
        ShortcutAction::startStopProject,      ShortcutAction::restartProject,
    };
    return list;
}

MainWindowKeyboardCommands::MainWindowKeyboardCommands(AppState &state, QWidget *window, NavigationStore *navigation,
                                                       Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_window(window)
    , m_navigation(navigation)
    , m_hooks(std::move(hooks))
{
    // This hook alone gets a default, which lets perform call it without a check; calling an empty
    // std::function would throw. The lambda keeps a reference to the state, so the state must
    // outlive this object.
    if (!m_hooks.openExternally) {
        m_hooks.openExternally = [&state](const QUrl &url) { neighboursOf(state).desktop->openUrl(url); };
    }
    // Qt delivers a key press to the focused widget, so a filter on the window alone would miss
    // keys that a child handles. Of several filters on the application, the one installed last
    // runs first, so the order of construction decides who sees a key first.
    qApp->installEventFilter(this);
}

MainWindowKeyboardCommands::~MainWindowKeyboardCommands()
{
    qApp->removeEventFilter(this);
}

void MainWindowKeyboardCommands::setHooks(const Hooks &hooks)
{
    auto take = [](auto &mine, const auto &given) {
        if (given) {
            mine = given;
        }
    };
    take(m_hooks.toggleInspector, hooks.toggleInspector);
    take(m_hooks.reloadBrowser, hooks.reloadBrowser);
    take(m_hooks.hasLiveBrowser, hooks.hasLiveBrowser);
    take(m_hooks.setPageZoom, hooks.setPageZoom);
    take(m_hooks.setTerminalZoom, hooks.setTerminalZoom);
    take(m_hooks.browserUrl, hooks.browserUrl);
    take(m_hooks.openExternally, hooks.openExternally);
}

// The press is lowered before the comparison and the stored key is not: a press of "R" becomes "r"
// and matches a binding stored as "r", so stored keys have to be lower case. The modifiers must be
// equal as a set, so an extra Alt makes the match fail.
std::optional<ShortcutAction> MainWindowKeyboardCommands::commandFor(const KeyPress &press) const
{
    const KeyBindingsSettings &bindings = settingsStoreOf(m_state).settings().keyBindings;
    for (ShortcutAction action : actions()) {
        const KeyBinding binding = bindings.binding(action);
        // Without this skip, a press that carries no characters would equal an empty key, as both
        // give an empty first character.
        if (binding.key.isEmpty()) {
            continue; // no key: the command stays without a shortcut
        }
        // The first character and the four modifiers decide; the stored key code plays no part.
        if (press.charactersIgnoringModifiers.toLower().left(1) == binding.key.left(1) &&
            press.modifiers == binding.modifiers()) {
            return action;
        }
    }
    return std::nullopt;
}

bool MainWindowKeyboardCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto *widget = qobject_cast<QWidget *>(watched);
    // Qt offers a key press to the QWindow before the widget; the cast fails there, so the press
    // is handled once, at the widget. Comparing top-level windows leaves keys typed in a dialog or
    // another window alone.
    if (widget == nullptr || m_window == nullptr || widget->window() != m_window->window()) {
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    KeyPress press = KeyPress::fromQt(Qt::Key(key->key()), key->modifiers());
    const QWidget *focused = QApplication::focusWidget();
    // The test goes by class name, so renaming that class or its namespace would turn the terminal
    // into an ordinary widget here without a compile error.
    if (focused != nullptr && focused->inherits("Gossamvex::TerminalView")) {
        // The terminal keeps every key a program can read: only the Shift form is ours.
        if (!press.modifiers.shift) {
            return false;
        }
        // Ctrl+Shift+R in a terminal is thus looked up as Ctrl+R. A binding that itself contains
        // Shift finds no match while the terminal has the focus.
        press.modifiers.shift = false;
    }
    const std::optional<ShortcutAction> action = commandFor(press);
    if (!action) {
        return false;
    }
    // The key is consumed once a command matches, even if that command finds nothing to act on.
    perform(*action);
    return true;
}

MainWindowKeyboardCommands::Focus MainWindowKeyboardCommands::focus() const
{
    // Without a navigation store all three ids stay empty: the commands for the focused pane do
    // nothing, while those for all panes still work, since they go by the selected layout.
    if (m_navigation == nullptr) {
        return {};
    }
    return {m_navigation->activeProjectId(), m_navigation->activeBrowserSessionId(),
            m_navigation->activeAgentSessionId()};
}

// True says that the action belongs here, not that it had an effect: a missing focus or hook still
// gives true.
bool MainWindowKeyboardCommands::perform(ShortcutAction action)
{
    const Focus f = focus();
    switch (action) {
    case ShortcutAction::toggleDevTools:
        if (f.browser && m_hooks.toggleInspector) {
            m_hooks.toggleInspector(*f.browser);
        }
        return true;
    case ShortcutAction::reloadBrowserPage: {
        std::optional<QUuid> target = f.browser;
        // With no browser in focus, the selected layout's active browser is taken if there is
        // exactly one. With none or several the target stays empty and nothing reloads.
        if (!target) {
            if (const std::optional<Layout> layout = selectionStoreOf(m_state).selectedLayout()) {
                const QList<QUuid> active = layout->root.activeBrowserSessionIds();
                if (active.size() == 1) {
                    target = active.first();
                }
            }
        }
        if (target && m_hooks.reloadBrowser) {
            m_hooks.reloadBrowser(*target);
        }
        return true;
    }
    case ShortcutAction::openInExternalBrowser:
        if (f.browser && m_hooks.browserUrl) {
            // Strict parsing rejects malformed text, and the scheme test stops relative text:
            // "readme.html" is a valid QUrl but has no scheme, so it is not opened.
            const QUrl url(m_hooks.browserUrl(*f.browser), QUrl::StrictMode);
            if (url.isValid() && !url.scheme().isEmpty()) {
                m_hooks.openExternally(url);
            }
        }
        return true;
    case ShortcutAction::toggleBrowserFullscreen:
        viewops::toggleActiveBrowserFullscreen(m_state);
        return true;
    case ShortcutAction::zoomInActivePanel:
        zoomFocused(0.1);
        return true;
    case ShortcutAction::zoomOutActivePanel:
        zoomFocused(-0.1);
        return true;
    case ShortcutAction::resetActivePanelZoom:
        resetFocused();
        return true;
    case ShortcutAction::zoomInAllPanels:
        zoomAll(0.1);
        return true;
    case ShortcutAction::zoomOutAllPanels:
        zoomAll(-0.1);
        return true;
    case ShortcutAction::resetAllPanelsZoom:
        resetAll();
        return true;
    case ShortcutAction::startStopProject:
        // Started, not awaited: the window goes on at once.
        serviceRunStoreOf(m_state).toggleSelectedLayoutRunning();
        return true;
    case ShortcutAction::restartProject:
        serviceRunStoreOf(m_state).restartSelectedLayout();
        return true;
    default:
        return false;
    }
}

// The first id that is set wins, in the order project, browser, agent. The hooks take an absolute
// factor and not a step, so the store is changed first and its new level read back.
void MainWindowKeyboardCommands::zoomFocused(double delta)
{
    PanelUIStore &ui = panelUIStoreOf(m_state);
    const Focus f = focus();
    if (f.project) {
        ui.adjustZoom(*f.project, delta); // the log reads its factor from the store
    } else if (f.browser) {
        ui.adjustZoom(*f.browser, delta);
        if (m_hooks.setPageZoom) {
            m_hooks.setPageZoom(*f.browser, ui.zoomLevel(*f.browser));
        }
    } else if (f.agent) {
        ui.adjustZoom(*f.agent, delta);
        if (m_hooks.setTerminalZoom) {
            m_hooks.setTerminalZoom(*f.agent, ui.zoomLevel(*f.agent));
        }
    }
}

void MainWindowKeyboardCommands::resetFocused()
{
    PanelUIStore &ui = panelUIStoreOf(m_state);
    const Focus f = focus();
    if (f.project) {
        ui.removeZoomLevel(*f.project);
    } else if (f.browser) {
        ui.removeZoomLevel(*f.browser);
        if (m_hooks.setPageZoom) {
            // Removing the entry touches only the store, so the live page has to be told the
            // neutral factor itself.
            m_hooks.setPageZoom(*f.browser, 1.0);
        }
    } else if (f.agent) {
        ui.removeZoomLevel(*f.agent);
        if (m_hooks.setTerminalZoom) {
            m_hooks.setTerminalZoom(*f.agent, 1.0);
        }
    }
}

// Each pane steps from its own stored factor, so panes at different zooms are not brought to one
// level.
void MainWindowKeyboardCommands::zoomAll(double delta)
{
    const std::optional<Layout> layout = selectionStoreOf(m_state).selectedLayout();
    if (!layout) {
        return;
    }
    PanelUIStore &ui = panelUIStoreOf(m_state);
    for (const QUuid &id : layout->root.projectIds()) {
        ui.adjustZoom(id, delta);
    }
    for (const QUuid &id : layout->root.browserSessionIds()) {
        ui.adjustZoom(id, delta);
        // A tab without a live browser only keeps its factor.
        if (m_hooks.hasLiveBrowser && m_hooks.hasLiveBrowser(id) && m_hooks.setPageZoom) {
            m_hooks.setPageZoom(id, ui.zoomLevel(id));
        }
    }
    for (const QUuid &id : layout->root.agentSessionIds()) {
        ui.adjustZoom(id, delta);
        // Unlike for browsers, nothing asks here whether a terminal is live, so the hook is called
        // for each agent session id in the layout.
        if (m_hooks.setTerminalZoom) {
            m_hooks.setTerminalZoom(id, ui.zoomLevel(id));
        }
    }
}

void MainWindowKeyboardCommands::resetAll()
{
    const std::optional<Layout> layout = selectionStoreOf(m_state).selectedLayout();
    if (!layout) {
        return;
    }
    PanelUIStore &ui = panelUIStoreOf(m_state);
    for (const QUuid &id : layout->root.projectIds()) {
        ui.removeZoomLevel(id);
    }
    for (const QUuid &id : layout->root.browserSessionIds()) {
        ui.removeZoomLevel(id);
        // The stored factor is gone by now for tabs without a live browser too; only the call to
        // the page depends on one.
        if (m_hooks.hasLiveBrowser && m_hooks.hasLiveBrowser(id) && m_hooks.setPageZoom) {
            m_hooks.setPageZoom(id, 1.0);
        }
    }
    for (const QUuid &id : layout->root.agentSessionIds()) {
        ui.removeZoomLevel(id);
        if (m_hooks.setTerminalZoom) {
            m_hooks.setTerminalZoom(id, 1.0);
        }
    }
}

} // namespace bramblet
