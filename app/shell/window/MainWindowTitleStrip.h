#pragma once

// The plain strip that stands in for the workspace header row while that row is hidden. It
// carries two chrome buttons: the sidebar toggle at its leading end and, in zen mode (all three
// tab rows hidden), the button that leaves zen mode at its trailing end. Neither shows during the
// first-run welcome or in native full screen; with no button to show the strip is a hairline.
//
// Zen mode itself is the pane UI store's toggleTabRows; the menu command and the keyboard
// shortcut call the same.

#include "ui/ThemeFill.h"

#include <QWidget>

namespace bramblet {

class AppState;
class ChromeIconButton;
class Theme;

class MainWindowTitleStrip : public ThemeFill {
    Q_OBJECT

public:
    MainWindowTitleStrip(AppState &state, Theme &theme, QWidget *parent = nullptr);

    ChromeIconButton *sidebarButton() const { return m_sidebarButton; }
    ChromeIconButton *zenExitButton() const { return m_zenButton; }
    // "Exit Zen Mode (<binding>)" for the current binding of the zen shortcut.
    QString zenHelp() const;

    static constexpr int stripHeight = 36;
    static constexpr int leadingInset = 8;
    static constexpr int trailingInset = 8;

    // The sidebar toggle of the chrome: through the guide outside the welcome stage.
    static void toggleSidebar(AppState &state);

private:
    void update();

    AppState &m_state;
    Theme &m_theme;
    ChromeIconButton *m_sidebarButton;
    ChromeIconButton *m_zenButton;
};

} // namespace bramblet
