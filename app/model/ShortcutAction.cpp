/*
 * Holds one table row per shortcut action and answers questions about an action from its row:
 * stored identifier, title, category and default key binding. Lookup uses the enum value as the
 * row index, so the table and the enum must list the actions in the same order. The full action
 * list and the identifier list are built from the same table on first use and then kept, so a new
 * row reaches both without further changes.
 */
#include "model/ShortcutAction.h"

#include <array>

namespace bramblet {

namespace {

// One row of the table. To add an action, put its enum value and its row at the same position in
// both lists.
struct ActionInfo {
    ShortcutAction action;
    // The text under which an action is stored; with a different spelling, settings saved earlier
    // no longer name the action.
    const char *identifier;
    // Shown text only, which may differ from the identifier: toggleFileDrawer is titled "Toggle
    // Sidebar", while toggleSidebar is titled "Toggle Project Menu".
    const char *title;
    ShortcutCategory category;
    // Modifiers of the default binding. Control has no column because defaultBinding sets it to
    // false for every action. Each row uses command, and no two rows share both key and modifiers.
    bool command, shift, option;
    const char16_t *key;
    // An int rather than the binding's quint16, so that -1 can mark a missing code.
    int keyCode; // -1: none
};

using C = ShortcutCategory;
using A = ShortcutAction;

// clang-format off
const ActionInfo actions[] = {
    {A::startStopProject, "startStopProject", "Start/Stop Projects", C::projectControl, true, false, false, u"s", -1},
    {A::restartProject, "restartProject", "Restart Projects", C::projectControl, true, true, false, u"s", -1},
    {A::clearProjectLogs, "clearProjectLogs", "Clear Pane", C::projectControl, true, false, false, u"k", -1},
    {A::clearAllLogsInView, "clearAllLogsInView", "Clear All Logs", C::app, true, true, false, u"k", -1},
    {A::toggleDashboard, "toggleDashboard", "Toggle Dashboard", C::app, true, false, false, u"`", 50},
    {A::toggleDashboardExpanded, "toggleDashboardExpanded", "Toggle Expanded Dashboard", C::app, true, true, false, u"`", 50},
    {A::toggleZenMode, "toggleZenMode", "Toggle Zen Mode", C::app, true, false, false, u"b", -1},
    {A::toggleSidebar, "toggleSidebar", "Toggle Project Menu", C::app, true, false, false, u"\\", 42},
    {A::newView, "newView", "New View", C::app, true, false, false, u"t", -1},
    {A::quickAddTask, "quickAddTask", "Quick Add Task", C::app, true, false, true, u"t", -1},
    {A::commandPalette, "commandPalette", "Command Palette", C::app, true, false, false, u"p", -1},
    {A::splitPaneRight, "splitPaneRight", "Split Pane Right", C::app, true, false, false, u"d", -1},
    {A::splitPaneDown, "splitPaneDown", "Split Pane Down", C::app, true, true, false, u"d", -1},
    {A::closePane, "closePane", "Close Pane", C::app, true, false, false, u"w", -1},
    {A::reopenClosedPane, "reopenClosedPane", "Reopen Closed Pane", C::app, true, true, false, u"w", -1},
    {A::toggleFileDrawer, "toggleFileDrawer", "Toggle Sidebar", C::app, true, true, false, u"e", -1},
    {A::toggleProcessManager, "toggleProcessManager", "Toggle Process Manager", C::app, true, true, false, u"m", -1},
    {A::toggleDevTools, "toggleDevTools", "Toggle Inspector", C::browser, true, false, true, u"i", -1},
    {A::reloadBrowserPage, "reloadBrowserPage", "Reload Page", C::browser, true, false, false, u"r", -1},
    {A::hardReloadBrowserPage, "hardReloadBrowserPage", "Hard Reload Page", C::browser, true, true, false, u"r", -1},
    {A::browserBack, "browserBack", "Back", C::browser, true, false, false, u"[", -1},
    {A::browserForward, "browserForward", "Forward", C::browser, true, false, false, u"]", -1},
    {A::focusURLBar, "focusURLBar", "Focus URL Bar", C::browser, true, false, false, u"l", -1},
    {A::openInExternalBrowser, "openInExternalBrowser", "Open in Browser", C::browser, true, false, false, u"o", -1},
    {A::toggleBrowserFullscreen, "toggleBrowserFullscreen", "Toggle Fullscreen", C::browser, true, true, false, u"f", -1},
    {A::findInPage, "findInPage", "Find in Page", C::browser, true, false, false, u"f", -1},
    {A::zoomInActivePanel, "zoomInActivePanel", "Zoom In", C::zoom, true, false, false, u"=", -1},
    {A::zoomOutActivePanel, "zoomOutActivePanel", "Zoom Out", C::zoom, true, false, false, u"-", -1},
    {A::resetActivePanelZoom, "resetActivePanelZoom", "Reset Zoom", C::zoom, true, false, false, u"0", -1},
    {A::zoomInAllPanels, "zoomInAllPanels", "Zoom In (All Panels)", C::zoom, true, true, false, u"=", -1},
    {A::zoomOutAllPanels, "zoomOutAllPanels", "Zoom Out (All Panels)", C::zoom, true, true, false, u"-", -1},
    {A::resetAllPanelsZoom, "resetAllPanelsZoom", "Reset Zoom (All Panels)", C::zoom, true, true, false, u"0", -1},
    {A::toggleVoiceRecording, "toggleVoiceRecording", "Toggle Recording", C::voice, true, false, false, u".", 47},
    {A::pasteLastTranscription, "pasteLastTranscription", "Paste Last Transcription", C::voice, true, false, true, u".", 47},
};
// clang-format on

const ActionInfo &info(ShortcutAction action)
{
    // Plain indexing without a search or range check: the value must be a declared action. For
    // example, restartProject has value 1 and gets the second row.
    return actions[int(action)];
}

} // namespace

const QList<ShortcutAction> &allShortcutActions()
{
    // Built once from the table, so the list has the table's order and callers can hold the
    // reference for as long as the program runs.
    static const QList<ShortcutAction> all = [] {
        QList<ShortcutAction> list;
        for (const ActionInfo &a : actions)
            list.append(a.action);
        return list;
    }();
    return all;
}

// The argument's value is ignored; its type alone selects the overload.
EnumNames<ShortcutAction> enumNames(ShortcutAction)
{
    // Static storage keeps the array alive after the return, and its length follows the table, so
    // no count needs updating when a row is added.
    static const auto names = [] {
        std::array<EnumName<ShortcutAction>, std::size(actions)> all{};
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = {actions[i].action, actions[i].identifier};
        return all;
    }();
    return names;
}

QString title(ShortcutAction action)
{
    return QString::fromUtf8(info(action).title);
}

ShortcutCategory category(ShortcutAction action)
{
    return info(action).category;
}

KeyBinding defaultBinding(ShortcutAction action)
{
    // Copies the row into a binding. For pasteLastTranscription that is "." with command and
    // option set and key code 47; for restartProject it is "s" with command and shift and no key
    // code assigned.
    const ActionInfo &a = info(action);
    KeyBinding b;
    b.key = QString::fromUtf16(a.key);
    // Zero counts as a real code, so the test is for negative values; without a code the field
    // keeps the value KeyBinding gives it.
    if (a.keyCode >= 0)
        b.keyCode = quint16(a.keyCode);
    b.command = a.command;
    b.shift = a.shift;
    b.option = a.option;
    b.control = false;
    return b;
}

EnumNames<ShortcutCategory> enumNames(ShortcutCategory)
{
    // These strings serve both as raw values and as group titles, so rewording a title changes the
    // raw value too.
    static constexpr EnumName<ShortcutCategory> names[] = {{C::projectControl, "Project"},
                                                           {C::app, "App"},
                                                           {C::browser, "Browser"},
                                                           {C::zoom, "Zoom"},
                                                           {C::voice, "Voice"}};
    return names;
}

} // namespace bramblet
