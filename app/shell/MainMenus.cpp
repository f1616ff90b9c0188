/*
 * Fills the menu bar from the settings and the program's hooks, and runs what its items stand for.
 * The constructor puts a bar on the window and calls rebuild(), which runs again on each settings
 * change and makes every item anew through addItem(). addItem() also lists the items in m_items,
 * which action() and triggerKeyEquivalent() search. Bindings and key presses both go through
 * commandShortcut(), so a press can be compared with an item's shortcut directly. Item pointers
 * should not be kept across a settings change.
 */
#include "shell/MainMenus.h"

#include "model/KeyCodes.h"
#include "shell/ServerMessages.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/StateNeighbours.h"
#include "state/ViewOperations.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace bramblet {

std::optional<QKeySequence> MainMenus::commandShortcut(const KeyBinding &binding)
{
    // An action whose binding has no key still gets its menu item, only without a shortcut.
    if (binding.key.isEmpty())
        return std::nullopt;
    // Only the first character counts, so a key of "k" with command gives Ctrl+K. A character
    // without a Qt key yields no shortcut rather than a wrong one.
    const auto key = keycodes::qtKeyForText(binding.key.left(1));
    if (!key)
        return std::nullopt;
    // The stored key code is not used here: the menus show the character.
    return QKeySequence(QKeyCombination(keycodes::qtModifiers(binding.modifiers()), *key));
}

bool MainMenus::isPlainCommandW(const KeyBinding &binding)
{
    // Shift is a flag of its own, so "W" and "w" are the same key here, while Ctrl+Shift+W fails
    // on the shift flag.
    return binding.key.toLower() == u"w" && binding.command && !binding.shift && !binding.option && !binding.control;
}

MainMenus *MainMenus::install(QMainWindow *window, AppState &state, Actions actions)
{
    // The window becomes the QObject parent and deletes the menus with itself; the caller must not
    // delete them as well. The state is held by reference and has to outlive them.
    return new MainMenus(window, state, std::move(actions));
}

MainMenus::MainMenus(QMainWindow *window, AppState &state, Actions actions)
    : QObject(window)
    , m_window(window)
    , m_state(state)
    , m_actions(std::move(actions))
{
    m_menuBar = new QMenuBar(window);
    window->setMenuBar(m_menuBar);
    rebuild();
    // A rebinding (or any settings change) shows in the menus at once.
    connect(&settingsStoreOf(state), &SettingsStore::settingsChanged, this, &MainMenus::rebuild);
}

QWidget *MainMenus::keyWindow() const
{
    // The result may be null, as when no window of the program is active.
    return m_actions.keyWindow ? m_actions.keyWindow() : QApplication::activeWindow();
}

QAction *MainMenus::action(const QString &title) const
{
    // Titles are compared as displayed, after translation and with the product name filled in, for
    // example "Quit Bramblet".
    for (QAction *item : m_items) {
        if (item->text() == title)
            return item;
    }
    return nullptr;
}

bool MainMenus::triggerKeyEquivalent(const KeyPress &press)
{
    KeyBinding asBinding;
    asBinding.key = press.charactersIgnoringModifiers;
    asBinding.command = press.modifiers.command;
    asBinding.shift = press.modifiers.shift;
    asBinding.option = press.modifiers.option;
    asBinding.control = press.modifiers.control;
    // The press is converted exactly as a binding is, so both sides of the comparison below have
    // the same form.
    const auto sequence = commandShortcut(asBinding);
    if (!sequence)
        return false;
    // Items are tried in menu order, and the first one with the shortcut wins.
    for (QAction *item : m_items) {
        if (!item->shortcut().isEmpty() && item->shortcut() == *sequence) {
            item->trigger();
            // Return at once: the triggered item may change a setting, which rebuilds m_items
            // under this loop.
            return true;
        }
    }
    return false;
}

QAction *MainMenus::addItem(QMenu *menu, const QString &title, std::optional<ShortcutAction> binding,
                            std::function<void()> perform, const QKeySequence &fixed)
{
    QAction *item = menu->addAction(title);
    // A rebindable item never falls back to `fixed`: if its binding gives no shortcut, it has
    // none.
    if (binding) {
        if (const auto shortcut = commandShortcut(settingsStoreOf(m_state).settings().keyBindings.binding(*binding)))
            item->setShortcut(*shortcut);
    } else if (!fixed.isEmpty()) {
        item->setShortcut(fixed);
    }
    // The menus answer from every window of the program, as the platform's menu bar would.
    item->setShortcutContext(Qt::ApplicationShortcut);
    connect(item, &QAction::triggered, this, [perform = std::move(perform)] {
        if (perform)
            perform();
    });
    m_items.append(item);
    return item;
}

void MainMenus::closeKeyWindowOr(const std::function<void(QWidget *)> &otherwise)
{
    // The main window is recognised by its title alone, so the title must stay equal to
    // productName, as MainWindow::title() is now. With any other title, Close Pane would close the
    // main window, whose closeEvent asks to quit.
    QWidget *window = keyWindow();
    // Another window than the main one (settings, Process Manager, a floating panel) closes as if
    // its close button were pressed; it may refuse.
    if (window != nullptr && window->windowTitle() != QLatin1String(productName)) {
        window->close();
        return;
    }
    // Reached for the main window and also with no key window, so `otherwise` must accept null.
    if (otherwise)
        otherwise(window);
}

void MainMenus::rebuild()
{
    // The bar is a guarded pointer, and a settings change can still arrive after the bar has been
    // deleted.
    if (m_menuBar == nullptr)
        return;
    m_menuBar->clear();
    m_items.clear();
    const QString name = QString::fromLatin1(productName);
    // The hook is captured by value because the item runs long after this function has returned.
    // An empty hook gives an item that does nothing.
    const auto hook = [](const std::function<void()> &f) {
        return [f] {
            if (f)
                f();
        };
    };

    QMenu *app = m_menuBar->addMenu(name);
    if (m_actions.about)
        addItem(app, tr("About %1").arg(name), std::nullopt, m_actions.about);
    addItem(app, tr("Settings..."), std::nullopt, hook(m_actions.openSettings), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    addItem(app, tr("Check for Updates..."), std::nullopt, [this] {
        // Counted even when no update hook is set.
        neighboursOf(m_state).telemetry->track(QStringLiteral("update_check_triggered"));
        if (m_actions.checkForUpdates)
            m_actions.checkForUpdates();
        // A check for updates also refreshes the announcement shown.
        if (m_actions.announcements)
            m_actions.announcements->checkNow();
    });
    addItem(app, tr("Restart %1").arg(name), std::nullopt, hook(m_actions.relaunch));
    app->addSeparator();
    addItem(app, tr("Dashboard"), ShortcutAction::toggleDashboard, hook(m_actions.toggleDashboard));
    addItem(app, tr("Expanded Dashboard"), ShortcutAction::toggleDashboardExpanded,
            hook(m_actions.toggleDashboardExpanded));
    addItem(app, tr("Process Manager"), ShortcutAction::toggleProcessManager, hook(m_actions.openProcessManager));
    // The separator depends on the hook too, so the menu does not end in a stray line.
    if (m_actions.quit) {
        app->addSeparator();
        addItem(app, tr("Quit %1").arg(name), std::nullopt, m_actions.quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    }

    QMenu *file = m_menuBar->addMenu(tr("File"));
    addItem(file, tr("New View"), ShortcutAction::newView, [this] { viewops::newViewInSelectedWorkspace(m_state); });
    file->addSeparator();
    addItem(file, tr("Split Pane Right"), ShortcutAction::splitPaneRight,
            [this] { viewops::splitActivePanel(m_state, DropZone::right); });
    addItem(file, tr("Split Pane Down"), ShortcutAction::splitPaneDown,
            [this] { viewops::splitActivePanel(m_state, DropZone::bottom); });
    file->addSeparator();
    addItem(file, tr("Close Pane"), ShortcutAction::closePane, [this] { closeKeyWindowOr(m_actions.closeActivePane); });
    // Ctrl+W belongs to "Close Pane" unless the user moved that elsewhere.
    if (!isPlainCommandW(settingsStoreOf(m_state).settings().keyBindings.binding(ShortcutAction::closePane))) {
        // If Close Pane moves to Ctrl+Shift+W, this item appears and takes Ctrl+W. Two items
        // sharing the key would be ambiguous to Qt, which then triggers neither. With no fallback
        // given, the item does nothing in the main window.
        addItem(
            file, tr("Close Window"), std::nullopt, [this] { closeKeyWindowOr({}); },
            QKeySequence(Qt::CTRL | Qt::Key_W));
    }
    addItem(file, tr("Reopen Closed Pane"), ShortcutAction::reopenClosedPane, hook(m_actions.reopenClosedPane));

    QMenu *edit = m_menuBar->addMenu(tr("Edit"));
    addItem(edit, tr("Find..."), ShortcutAction::findInPage, hook(m_actions.find));
    addItem(edit, tr("Find Next"), std::nullopt, hook(m_actions.findNext), QKeySequence(Qt::CTRL | Qt::Key_G));
    addItem(edit, tr("Find Previous"), std::nullopt, hook(m_actions.findPrevious),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));

    QMenu *view = m_menuBar->addMenu(tr("View"));
    addItem(view, tr("Clear All Logs in View"), ShortcutAction::clearAllLogsInView,
            [this] { serviceRunStoreOf(m_state).clearAllLogsInView(); });
    addItem(view, tr("Toggle Zen Mode"), ShortcutAction::toggleZenMode, hook(m_actions.toggleZenMode));

    QMenu *help = m_menuBar->addMenu(tr("Help"));
    addItem(help, tr("%1 Help").arg(name), std::nullopt, hook(m_actions.openDocs),
            QKeySequence(Qt::CTRL | Qt::Key_Question));
    // Items whose window this program does not have are left out rather than doing nothing.
    if (m_actions.openGuide)
        addItem(help, tr("Getting Started"), std::nullopt, m_actions.openGuide);
    if (m_actions.showWhatsNew) {
        addItem(help, tr("What's New"), std::nullopt, [this] {
            // Called without a check, since the item exists only when the hook is set and
            // m_actions does not change after construction.
            m_actions.showWhatsNew();
            neighboursOf(m_state).telemetry->trackFeatureUse(QStringLiteral("whatsNewOpened"), QStringLiteral("ui"));
        });
    }
    addItem(help, tr("Join the Discord"), std::nullopt, hook(m_actions.openCommunity));
    if (m_actions.showMailingList)
        addItem(help, tr("Join Mailing List..."), std::nullopt, m_actions.showMailingList);
    help->addSeparator();
    addItem(help, tr("Send Feedback..."), std::nullopt, hook(m_actions.showFeedback));
}

} // namespace bramblet
