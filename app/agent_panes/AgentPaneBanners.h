#pragma once

// The banners above an agent's terminal: a launch problem (what failed, the last output, Retry or
// Resume, Start Fresh, Copy Error), memory growth (Restart), and sustained output pressure that
// throttling did not fix (Open Process Manager, Start Fresh, Keep Running). Each banner only calls
// back; AgentPaneBannerStack decides which of them a pane shows, in that order, and what their
// buttons do to the session.

#include "agent_panes/AgentPaneServices.h"
#include "agent_terminals/AgentSessionHealth.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "agents/AgentLaunchDiagnostic.h"
#include "agents/MemoryGrowth.h"
#include "ui/LayoutEnvironment.h"
#include "ui/ThemeFill.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace bramblet {

class AgentBannerTextButton;
class AppState;
class LayoutEnvironment;
class PaneIconButton;
class SessionPanelState;
class Theme;
class ThemedLabel;

// A banner label's whole text, also where the label shows it shortened.
QString bannerLabelText(const ThemedLabel *label);

class AgentLaunchErrorBanner : public ThemeFill {
    Q_OBJECT

public:
    AgentLaunchErrorBanner(Theme &theme, const AgentLaunchDiagnostic &diagnostic, const HarnessRegistry &registry,
                           std::function<void()> onRetry, std::function<void()> onStartFresh,
                           std::function<void()> onCopy, std::function<void()> onDismiss, QWidget *parent = nullptr);

    // "Resume" after the agent ended, "Retry" for every other phase.
    static QString retryTitle(AgentLaunchPhase phase);

    ThemedLabel *summaryLabel() const { return m_summary; }
    ThemedLabel *terminationLabel() const { return m_termination; }
    // Null when the diagnostic carries no output.
    ThemedLabel *outputBox() const { return m_output; }
    AgentBannerTextButton *retryButton() const { return m_retry; }
    AgentBannerTextButton *startFreshButton() const { return m_startFresh; }
    AgentBannerTextButton *copyButton() const { return m_copy; }
    QAbstractButton *dismissButton() const;

private:
    Theme &m_theme;
    ThemedLabel *m_summary;
    ThemedLabel *m_termination;
    ThemedLabel *m_output = nullptr;
    AgentBannerTextButton *m_retry;
    AgentBannerTextButton *m_startFresh;
    AgentBannerTextButton *m_copy;
    PaneIconButton *m_dismiss;
};

class MemoryGrowthBanner : public ThemeFill {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    MemoryGrowthBanner(Theme &theme, const MemoryGrowth &growth, const QString &actionTitle,
                       std::function<void()> onAction, std::function<void()> onDismiss, Clock now = {},
                       QWidget *parent = nullptr);

    // "512 MB", "1.5 GB".
    static QString formatMemoryMB(qint64 megabytes);
    // "This agent uses 1.5 GB", "<service> uses 800 MB", "Bramblet uses 2.0 GB".
    static QString summaryText(const MemoryGrowth &growth);
    // "up from 512 MB 2 hours ago": at least a minute, in the largest whole unit of days, hours
    // and minutes.
    static QString detailText(const MemoryGrowth &growth, const QDateTime &now);
    static QString elapsedText(qint64 seconds);
    static QString actionTooltip(MemoryGrowth::Subject::Kind kind);

    ThemedLabel *summaryLabel() const { return m_summary; }
    ThemedLabel *detailLabel() const { return m_detail; }
    AgentBannerTextButton *actionButton() const { return m_action; }
    QAbstractButton *dismissButton() const;

private:
    Theme &m_theme;
    ThemedLabel *m_summary;
    ThemedLabel *m_detail;
    AgentBannerTextButton *m_action;
    PaneIconButton *m_dismiss;
};

class AgentPerformanceWarningBanner : public QWidget {
    Q_OBJECT

public:
    AgentPerformanceWarningBanner(Theme &theme, const AgentSessionHealthSnapshot &snapshot,
                                  std::function<void()> onOpenProcessManager, std::function<void()> onStartFresh,
                                  std::function<void()> onKeepRunning, std::function<void()> onDismiss,
                                  QWidget *parent = nullptr);

    static QString title(const AgentSessionHealthSnapshot &snapshot);
    // "42 repaints/s | 900 rows/s | 1538 MB app RSS | 2048 MB tree RSS"
    static QString metricsLine(const AgentSessionHealthSnapshot &snapshot);
    static QString symbol(AgentSessionHealthStatus status);

    ThemedLabel *titleLabel() const { return m_title; }
    ThemedLabel *metricsLabel() const { return m_metrics; }
    // The pill buttons in order.
    QList<QAbstractButton *> pills() const { return m_pills; }
    QAbstractButton *dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
    AgentSessionHealthStatus m_status;
    ThemedLabel *m_title;
    ThemedLabel *m_metrics;
    QList<QAbstractButton *> m_pills;
    QAbstractButton *m_dismiss;
};

// The banners of one agent pane, each followed by its line, rebuilt whenever what they show
// changes. Buttons act on the pane's own session.
class AgentPaneBannerStack : public QWidget {
    Q_OBJECT

public:
    AgentPaneBannerStack(AppState &state, Theme &theme, AgentPaneServices &services, QUuid sessionId,
                         LayoutEnvironment *environment, QWidget *parent = nullptr);

    void setEnvironment(LayoutEnvironment *environment) { m_environment = environment; }
    // Reads the state again; the pane calls it when memory notices change.
    void refresh();

    AgentLaunchErrorBanner *launchErrorBanner() const { return m_launchError; }
    MemoryGrowthBanner *memoryBanner() const { return m_memory; }
    AgentPerformanceWarningBanner *performanceBanner() const { return m_performance; }
    // The banners shown, top to bottom.
    QList<QWidget *> banners() const;

    // The banners' actions.
    void retryLaunch();
    void startFresh();
    void copyLaunchError(const AgentLaunchDiagnostic &diagnostic);
    void dismissLaunchError();
    void snoozePerformanceWarning(double seconds);
    void openProcessManager();

    // The clock of the memory banner's elapsed time; empty: the wall clock.
    void setClock(MemoryGrowthBanner::Clock clock);

Q_SIGNALS:
    // The performance warning was put off for that many seconds.
    void performanceWarningSnoozed(double seconds);

private:
    bool isExited() const;
    void scheduleRefresh();
    QWidget *line(bool divider);

    AppState &m_state;
    Theme &m_theme;
    AgentPaneServices &m_services;
    QUuid m_sessionId;
    QPointer<LayoutEnvironment> m_environment;
    QPointer<SessionPanelState> m_panelState;
    QVBoxLayout *m_column;
    bool m_refreshPending = false;
    MemoryGrowthBanner::Clock m_now;
    QPointer<AgentLaunchErrorBanner> m_launchError;
    QPointer<MemoryGrowthBanner> m_memory;
    QPointer<AgentPerformanceWarningBanner> m_performance;
    std::optional<AgentLaunchDiagnostic> m_shownDiagnostic;
    std::optional<MemoryGrowth> m_shownMemory;
    std::optional<AgentSessionHealthSnapshot> m_shownSnapshot;
};

} // namespace bramblet
