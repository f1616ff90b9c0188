#include "browser_panes/BrowserWindowTheme.h"

#include "browser/BrowserManager.h"
#include "ui/Theme.h"
#include "ui/WindowStyling.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace bramblet {

void themeBrowserWindows(BrowserManager &manager, Theme &theme)
{
    QPointer<Theme> guarded(&theme);
    manager.setWindowStyler([guarded](QWidget *window) {
        if (!guarded || window == nullptr) {
            return;
        }
        Theme *current = guarded.data();
        // The connection ends with the window or the theme, whichever goes first.
        current->follow(window, [current, window] {
            WindowStyling::applyThemeToWindow(*current, window, current->window());
            // A view's blank page (before its first paint) shows the window colour, not white.
            if (auto *view = qobject_cast<QWebEngineView *>(window); view != nullptr && view->page() != nullptr) {
                view->page()->setBackgroundColor(current->window());
            }
        });
    });
}

} // namespace bramblet
