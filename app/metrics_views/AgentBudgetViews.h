#pragma once

// The status bar's agent budget cluster: per agent program its icon, tinted by how close the
// program is to its limit, and the share of its context window or five-hour budget that remains;
// a click opens the popover with every known figure, and while the live metrics link is off the
// cluster offers "Set Up Live Agent Metrics" with its set-up sheet instead. The texts and choices
// are plain functions (AgentBudgetText) so they are tested as tables; the widgets draw them.
//
// The budget readings are switched off in this version (agents/AgentBudgetStore.h) and the
// status bar does not place the cluster.

#include "agents/AgentBudget.h"
#include "model/ConfirmationRequest.h"
#include "model/LiveAgentMetricsSettings.h"
#include "ui/ModalSheet.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

namespace QCoro {
template<typename T>
class Task;
}

class QLabel;
class QAbstractButton;

namespace bramblet {

class AgentBudgetStore;
class ConfirmationSheetPresenter;
class Theme;

// What the cluster asks the application.
struct AgentBudgetClusterHooks {
    std::function<LiveAgentMetricsSettings()> settings;
    // Turns the live metrics link on; throws an Error when it cannot.
    std::function<QCoro::Task<LiveAgentMetricsConnection>()> connect;
    // Restarts the listed sessions so they pick the link up.
    std::function<void(const QList<QUuid> &)> enable;
};

// A colour by meaning; the views turn it into a colour with the theme.
enum class AgentBudgetTint { harness, orange, red, secondary, tertiary };

struct AgentBudgetMetricRow {
    QString title;
    QString value;
    bool operator==(const AgentBudgetMetricRow &) const = default;
};

// The confirmation the cluster shows after turning the link on.
struct AgentBudgetRestartPrompt {
    QList<QUuid> sessionIds;
    QString message;
};
using AgentBudgetAlert = std::variant<QString /* error */, AgentBudgetRestartPrompt>;

namespace AgentBudgetText {

using Settings = std::optional<LiveAgentMetricsSettings::ProviderSettings>;
using DisplayName = std::function<QString(const AgentType &)>;

// The segment's figure: "62% ctx", "70% · 2h 5m", or none.
std::optional<QString> segmentValue(const AgentBudgetSnapshot &snapshot, const QDateTime &now);
AgentBudgetTint segmentTint(const AgentBudgetSnapshot &snapshot, const Settings &settings);
// Less opaque while nothing is known, unless a restart is pending.
double segmentOpacity(const AgentBudgetSnapshot &snapshot, const Settings &settings);

QString liveMetricsStatus(const Settings &settings, const DisplayName &name);
QString helpLine(const AgentBudgetSnapshot &snapshot, const Settings &settings, const DisplayName &name,
                 const QDateTime &now);
// One sentence per program, two spaces apart.
QString helpText(const QList<AgentBudgetSnapshot> &snapshots, const Settings &claudeSettings, const DisplayName &name,
                 const QDateTime &now);

QString restartPromptMessage(const LiveAgentMetricsConnection &result, const DisplayName &name);
QString connectFailureMessage(const LiveAgentMetricsConnection &result, const DisplayName &name);
// What the cluster shows after a connection: a restart prompt, an error, or nothing.
std::optional<AgentBudgetAlert> alertAfterConnect(const LiveAgentMetricsConnection &result, const DisplayName &name);
// The alert as a question; "Restart Now" calls `restart` with the prompt's sessions.
ConfirmationRequest confirmationRequest(const AgentBudgetAlert &alert,
                                        std::function<void(const QList<QUuid> &)> restart);

// The popover.
QString availabilityLabel(AgentBudgetAvailability availability);
AgentBudgetTint availabilityTint(AgentBudgetAvailability availability);
QString integrationLabel(const AgentType &provider, const Settings &settings);
QList<AgentBudgetMetricRow> metricRows(const AgentBudgetSnapshot &snapshot, const Settings &settings,
                                       const QDateTime &now);
std::optional<QString> footnote(const AgentBudgetSnapshot &snapshot, const Settings &settings, const DisplayName &name);
// "in 3d", "2h ago", "just now".
QString relativeTime(const QDateTime &date, const QDateTime &now);

} // namespace AgentBudgetText

class AgentBudgetToolbarPopover;
class LiveAgentMetricsSetupSheet;

class AgentBudgetToolbarCluster : public QWidget {
    Q_OBJECT

public:
    AgentBudgetToolbarCluster(AgentBudgetStore &store, Theme &theme, AgentBudgetClusterHooks hooks,
                              QWidget *parent = nullptr);
    ~AgentBudgetToolbarCluster() override;

    // Whether the segments show (the link is on or waits for a restart) or the set-up button.
    bool showsSegments() const;
    bool isEnabling() const { return m_isEnabling; }
    AgentBudgetToolbarPopover *popover() const { return m_popover.data(); }
    LiveAgentMetricsSetupSheet *setupSheet() const { return m_sheet.data(); }
    const std::optional<AgentBudgetAlert> &alert() const { return m_alert; }
    // The tooltip, made afresh each time it shows.
    QString helpText() const;

    void togglePopover();
    void showSetupSheet();
    void enableLiveMetrics();
    void handleConnectResult(const LiveAgentMetricsConnection &result);

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showAlert(const AgentBudgetAlert &alert);
    QList<AgentBudgetSnapshot> shownSnapshots() const;

    AgentBudgetStore &m_store;
    Theme &m_theme;
    AgentBudgetClusterHooks m_hooks;
    QList<AgentType> m_providers;
    QPointer<AgentBudgetToolbarPopover> m_popover;
    QPointer<LiveAgentMetricsSetupSheet> m_sheet;
    QPointer<ConfirmationSheetPresenter> m_presenter;
    std::optional<AgentBudgetAlert> m_alert;
    bool m_isEnabling = false;
};

class AgentBudgetToolbarPopover : public QFrame {
    Q_OBJECT

public:
    AgentBudgetToolbarPopover(AgentBudgetStore &store, Theme &theme, LiveAgentMetricsSettings settings,
                              QWidget *parent = nullptr, std::function<QDateTime()> now = {});

    static constexpr int width = 400;

private:
    void rebuild();

    AgentBudgetStore &m_store;
    Theme &m_theme;
    LiveAgentMetricsSettings m_settings;
    std::function<QDateTime()> m_now;
    QWidget *m_body = nullptr;
};

// What turning on live metrics changes, before anything is changed. The sheet does nothing itself:
// "Apply Changes" (Return) and "Not Now" (Escape, or the close button) go back to the cluster.
class LiveAgentMetricsSetupSheet : public ModalSheet {
    Q_OBJECT

public:
    LiveAgentMetricsSetupSheet(Theme &theme, std::function<void()> onEnable, std::function<void()> onDismiss,
                               QWidget *parent = nullptr);

    // While the link is being set up the buttons give way to a progress line.
    void setInstalling(bool installing);
    bool isInstalling() const { return m_installing; }
    QAbstractButton *applyButton() const { return m_apply; }
    QAbstractButton *notNowButton() const { return m_notNow; }

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;

private:
    std::function<void()> m_onEnable;
    std::function<void()> m_onDismiss;
    QAbstractButton *m_apply = nullptr;
    QAbstractButton *m_notNow = nullptr;
    QWidget *m_progress = nullptr;
    bool m_installing = false;
};

} // namespace bramblet
