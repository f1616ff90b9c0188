#pragma once

// The two windows beside the main window: "Process Manager" (id "process-manager-window", 1320 by
// 760) and the settings window (a frame in the application's theme until its own view lands); each
// exists at most once, so a second request brings the existing one forward.

#include "ui/ThemeFill.h"

#include <QPointer>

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

    // The window's view: a new one each time the window opens (so it starts from its initial
    // state), dropped when the window closes.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QWidget> m_content;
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
