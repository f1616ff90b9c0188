#pragma once

// The browser's own windows in the program's theme: a page's pop-up and the developer tools it
// opens get the theme's palette with its window colour behind them, and again after every change of
// theme for as long as each window lives. The browser's engine draws no view of ours and knows no
// theme, so the pane side, which has one, hands it the styling.

namespace bramblet {

class BrowserManager;
class Theme;

// The theme must outlive the windows or go first: windows styled after it went keep their look.
void themeBrowserWindows(BrowserManager &manager, Theme &theme);

} // namespace bramblet
