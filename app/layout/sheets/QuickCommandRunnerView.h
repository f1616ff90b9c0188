#pragma once

// One quick command's run: a status row (how the run stands, run again, stop, close), a banner
// while the run has stalled or failed, and the run's live terminal. The run and its terminal belong
// to its runner in the application state; this view only shows them, so hiding or rebuilding it
// never stops the command. A re-run makes a new terminal, which the view swaps in once.

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace bramblet {

class ChromeIconButton;
class ServiceViewModel;
class SymbolView;
class Theme;
class ThemedLabel;
class UnifiedLogView;

// Puts the runner's terminal on screen; takes it back out (never deleting it) when it goes.
class QuickCommandTerminalHost : public QWidget {
    Q_OBJECT

public:
    QuickCommandTerminalHost(Theme &theme, ServiceViewModel *runner, QWidget *parent = nullptr);
    ~QuickCommandTerminalHost() override;

    // Swaps in the runner's new terminal after a re-run; anything else leaves the view alone.
    void followRun();
    qint64 currentEpoch() const { return m_currentEpoch; }
    // The terminal shown now (null for a run without a terminal).
    QWidget *terminal() const { return m_terminal; }
    // How often a terminal was put on screen.
    int attachCount() const { return m_attachCount; }

private:
    void attach();
    void release();

    Theme &m_theme;
    QPointer<ServiceViewModel> m_runner;
    QPointer<QWidget> m_terminal;
    qint64 m_currentEpoch = 0;
    int m_attachCount = 0;
};

class QuickCommandRunnerView : public QWidget {
    Q_OBJECT

public:
    QuickCommandRunnerView(Theme &theme, ServiceViewModel *runner, QWidget *parent = nullptr);

    ServiceViewModel *runner() const { return m_runner; }
    QWidget *banner() const { return m_banner; }
    ThemedLabel *bannerText() const { return m_text; }
    ThemedLabel *statusText() const { return m_status; }
    ChromeIconButton *rerunButton() const { return m_rerun; }
    ChromeIconButton *stopButton() const { return m_stop; }
    ChromeIconButton *closeButton() const { return m_close; }
    QuickCommandTerminalHost *terminalHost() const { return m_host; }
    // The log of a run that has no terminal (one started through the process manager).
    UnifiedLogView *output() const { return m_output; }

    // The runner's output hook: progress for the watchdog, a stall banner cleared.
    static void noteOutput(ServiceViewModel *runner);

signals:
    // The person closed the run; whoever placed the view closes the run and the view.
    void closeRequested();

private:
    void refresh();
    // Replaces the log with the runner's terminal, once.
    void showTerminal();

    Theme &m_theme;
    QPointer<ServiceViewModel> m_runner;
    SymbolView *m_statusIcon;
    ThemedLabel *m_status;
    ChromeIconButton *m_rerun;
    ChromeIconButton *m_stop;
    ChromeIconButton *m_close;
    QWidget *m_banner;
    SymbolView *m_icon;
    ThemedLabel *m_text;
    QuickCommandTerminalHost *m_host = nullptr;
    UnifiedLogView *m_output = nullptr;
    QVBoxLayout *m_column = nullptr;
    bool m_makingHost = false;
};

} // namespace bramblet
