#include "browser_panes/BrowserWindowTheme.h"

#include "browser/BrowserManager.h"
#include "browser_panes/BrowserDevToolsPanel.h"
#include "ui/Theme.h"
#include "ui/WindowStyling.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace bramblet {

namespace {

// The developer tools choose their dark or light set as they load, from a setting of their own:
// when it is the other set, the setting is stored and the tools load again (at most once for each
// change of appearance: `mayReload`); otherwise the theme's colours go onto the set they show.
QString toolsWindowThemeScript(const Theme &theme, bool mayReload)
{
    const bool dark = !theme.isLight();
    return QStringLiteral("(function () { var apply = function () { %1 }; "
                          "if (!%2 || typeof InspectorFrontendHost !== 'object' || "
                          "typeof InspectorFrontendHost.getPreferences !== 'function') { apply(); return; } "
                          "InspectorFrontendHost.getPreferences(function (p) { "
                          "if ((String(p.uiTheme || '') === '\"dark\"') !== %3) { "
                          "InspectorFrontendHost.setPreference('uiTheme', '%4'); location.reload(); } "
                          "else { apply(); } }); })();")
        .arg(BrowserDevToolsPanel::themeScript(theme), mayReload ? QStringLiteral("true") : QStringLiteral("false"),
             dark ? QStringLiteral("true") : QStringLiteral("false"),
             dark ? QStringLiteral("\"dark\"") : QStringLiteral("\"default\""));
}

} // namespace

void themeBrowserWindows(BrowserManager &manager, Theme &theme)
{
    QPointer<Theme> guarded(&theme);
    manager.setWindowStyler([guarded](QWidget *window) {
        if (!guarded || window == nullptr) {
            return;
        }
        Theme *current = guarded.data();
        // A window that is a page view of its own holds developer tools: their page takes the
        // theme too, each time it loads.
        auto *tools = qobject_cast<QWebEngineView *>(window);
        // The appearance the tools were last allowed to load again for; nothing is run into them
        // before their page has loaded once.
        auto reloadedFor = std::make_shared<std::optional<bool>>();
        auto loaded = std::make_shared<bool>(false);
        const auto themeTools = [current, tools, reloadedFor, loaded] {
            QWebEnginePage *page = tools != nullptr ? tools->page() : nullptr;
            if (page == nullptr || !*loaded) {
                return;
            }
            const bool dark = !current->isLight();
            const bool mayReload = *reloadedFor != dark;
            *reloadedFor = dark;
            page->runJavaScript(toolsWindowThemeScript(*current, mayReload));
        };
        if (tools != nullptr && tools->page() != nullptr) {
            QObject::connect(tools->page(), &QWebEnginePage::loadFinished, tools, [themeTools, loaded](bool ok) {
                if (ok) {
                    *loaded = true;
                    themeTools();
                }
            });
        }
        // The connection ends with the window or the theme, whichever goes first.
        current->follow(window, [current, window, tools, themeTools] {
            WindowStyling::applyThemeToWindow(*current, window, current->window());
            // A view's blank page (before its first paint) shows the window colour, not white.
            if (tools != nullptr && tools->page() != nullptr) {
                tools->page()->setBackgroundColor(current->window());
                themeTools();
            }
        });
    });
}

} // namespace bramblet
