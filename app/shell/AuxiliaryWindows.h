#pragma once

// The two windows beside the main window. "Process Manager" (id "process-manager-window", 1320 by
// 760) and the settings window are frames in the application's theme until their own views land;
// each exists at most once, so a second request brings the existing one forward.

#include "ui/ThemeFill.h"

namespace bramblet {

class Theme;

class ThemedFrameWindow : public ThemeFill {
    Q_OBJECT

public:
    ThemedFrameWindow(Theme &theme, const QString &id, const QString &title, QSize size, QWidget *parent = nullptr);
    // Shows the window, or brings it forward when it is open.
    void present();

private:
    Theme &m_theme;
};

class ProcessManagerWindow : public ThemedFrameWindow {
    Q_OBJECT

public:
    static QString id() { return QStringLiteral("process-manager-window"); }
    static QString title() { return QStringLiteral("Process Manager"); }
    explicit ProcessManagerWindow(Theme &theme, QWidget *parent = nullptr);
};

// Its agent defaults page, once it has pages: makeAgentDefaultsEditor (agent_panes/AgentSettingsEditorView.h).
class SettingsWindow : public ThemedFrameWindow {
    Q_OBJECT

public:
    static QString id() { return QStringLiteral("settings-window"); }
    static QString title() { return QStringLiteral("Settings"); }
    explicit SettingsWindow(Theme &theme, QWidget *parent = nullptr);
};

} // namespace bramblet
