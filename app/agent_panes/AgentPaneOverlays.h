#pragma once

// What lies over an agent's terminal while it is not simply running: a card while it launches,
// a "Syncing" capsule while its first output settles, and covers that hide the terminal once the
// process has ended or was stopped to free memory. The card and the capsule let clicks through to
// the terminal; the covers do not.
//
// AgentTerminalCovers keeps the four over a pane's terminal area and shows each while its
// condition holds, read from the session store and the session's pane state.

#include "agent_terminals/AgentTerminalManager.h"
#include "ui/ThemeFill.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QTimer;

namespace bramblet {

class AgentBannerTextButton;
class SessionPanelState;
class SessionStore;
class Theme;
class ThemedLabel;

// A small indeterminate spinner; it turns only while shown.
class AgentActivitySpinner : public QWidget {
    Q_OBJECT

public:
    explicit AgentActivitySpinner(Theme &theme, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Theme &m_theme;
    QTimer *m_timer;
    int m_step = 0;
};

class AgentTerminalStartingOverlay : public QWidget {
    Q_OBJECT

public:
    AgentTerminalStartingOverlay(Theme &theme, const QString &agentTypeName, QWidget *parent = nullptr);
    void setAgentTypeName(const QString &name);
    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    ThemedLabel *m_title;
};

class TerminalSettlingOverlay : public QWidget {
    Q_OBJECT

public:
    explicit TerminalSettlingOverlay(Theme &theme, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

class ProcessExitedOverlay : public ThemeFill {
    Q_OBJECT

public:
    explicit ProcessExitedOverlay(Theme &theme, QWidget *parent = nullptr);

private:
    Theme &m_theme;
};

class AgentSuspendedOverlay : public ThemeFill {
    Q_OBJECT

public:
    AgentSuspendedOverlay(Theme &theme, std::function<void()> onResume, QWidget *parent = nullptr);
    AgentBannerTextButton *resumeButton() const { return m_resume; }

private:
    Theme &m_theme;
    AgentBannerTextButton *m_resume;
};

class AgentTerminalCovers : public QObject {
    Q_OBJECT

public:
    // `area` is the terminal area; the covers become its children and follow its size. Resume on
    // the suspended cover calls `onResume`.
    AgentTerminalCovers(QWidget *area, Theme &theme, SessionStore &sessions, SessionPanelState *panelState,
                        QUuid sessionId, std::function<QString()> displayName, std::function<void()> onResume);

    AgentTerminalStartingOverlay *startingOverlay() const { return m_starting; }
    TerminalSettlingOverlay *settlingOverlay() const { return m_settling; }
    ProcessExitedOverlay *exitedOverlay() const { return m_exited; }
    AgentSuspendedOverlay *suspendedOverlay() const { return m_suspended; }

    // Shows and hides the covers from the current state, then puts them in their order on top.
    void refresh();
    // The pane's own layers (drop hint, scroll button) go above the covers after this.
    void raise();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_area;
    SessionStore &m_sessions;
    QPointer<SessionPanelState> m_panelState;
    QUuid m_sessionId;
    std::function<QString()> m_displayName;
    AgentTerminalStartingOverlay *m_starting;
    TerminalSettlingOverlay *m_settling;
    ProcessExitedOverlay *m_exited;
    AgentSuspendedOverlay *m_suspended;
};

} // namespace bramblet
