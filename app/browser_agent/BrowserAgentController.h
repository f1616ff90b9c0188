#pragma once

// The engine behind every browser tool an agent calls (POST /browser/{tool}). For each call it
// checks the global switch, finds the tab the call is about and the view the agent works in,
// wakes the tab's page, keeps count of the agent's activity in the tab, asks the user's approval
// where the settings want it, runs the tool's body (mostly an action of the page agent script in
// the agents' private script world) and answers with a ToolResult that also says what changed on
// the page. Everything runs on the GUI thread; a call suspends at its waits, so several calls may
// run at once, also in one tab.
//
// Safety that goes beyond the plain flow:
// - An approval is asked for the tab's origin, and the wait for the user can be long. Once it is
//   given the tab's origin is read again (and asked for again when it changed), and the page agent
//   is told the approved origin and refuses to act on a page of another one.
// - Every text taken from a page (titles, element texts, messages, values) loses the controls a
//   terminal would act on before it enters a result: the agent's program prints results.
// - Tab numbers count in the caller's own list, the one browser_tabs shows that caller.

#include "browser/BrowserRecorder.h"
#include "browser_agent/BrowserAgentPage.h"
#include "browser_agent/BrowserAgentWorld.h"
#include "model/ToolResult.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace bramblet {

class BrowserAgentController : public QObject {
    Q_OBJECT
public:
    using Caller = ToolCaller;
    using ActionGroup = BrowserAgentSettings::ActionGroup;

    static constexpr double activityWindowSeconds = 10.0;
    static constexpr int maxBlockedNavigations = 20;
    static constexpr int jsTimeoutMs = 40000;
    static constexpr int loadLimitMs = 25000;
    static constexpr int firstLoadLimitMs = 15000;
    static constexpr int recordingLimitSeconds = 900;

    struct DialogRecord {
        QString kind; // alert, confirm, prompt
        QString message;
        QString outcome;
        qint64 atMs = 0;
    };

    struct ArmedDialog {
        bool accept = false;
        std::optional<QString> text;
    };

    struct DialogAnswer {
        bool accept = false;
        std::optional<QString> text;
        bool operator==(const DialogAnswer &) const = default;
    };

    static constexpr int maxDialogRecords = 50;

    struct Activity {
        int inFlight = 0;
        std::optional<qint64> lastActionAtMs;
        QList<DialogRecord> dialogs;
        QList<QPair<QString, qint64>> blockedNavigations; // address text, time; newest last
        std::optional<ArmedDialog> armedDialog;
    };

    struct TabEntry {
        QUuid sessionId;
        QUuid layoutId;
        QString layoutName;
        QUuid panelId;
        bool isActiveInPanel = false;
        bool operator==(const TabEntry &) const = default;
    };

    struct HomeView {
        QUuid layoutId;
        QString layoutName;
        std::optional<QPair<Project, Workspace>> match;
    };

    struct ResolveError {
        QString text;
    };

    struct NewTab {
        HomeView home;
    };
    using NavigateTarget = std::variant<QUuid, NewTab>;

    struct ActionBaseline {
        std::optional<QUrl> url;
        QString title;
        qint64 startedAtMs = 0;
        qint64 startedAtWallMs = 0; // pages stamp their messages with the wall clock
        QSet<QUuid> browserSessionIds;
        qint64 networkMaxId = 0;
    };

    static constexpr int maxNetworkEntries = 300;
    static constexpr int maxConsoleEntries = 500;

    struct ConsoleEntry {
        qint64 timestampMs = 0; // since 1970
        QString level;          // log, warn, error, info, debug
        QString message;
        QString source;
    };

    struct NetworkEntry {
        qint64 id = 0;
        QString type;
        QString method;
        QString url;
        std::optional<qint64> status;
        std::optional<QString> statusText;
        std::optional<QString> contentType;
        qint64 startedAtMs = 0;
        std::optional<qint64> duration;
        std::optional<QString> requestBody;
        std::optional<QString> responseBody;
        std::optional<qint64> responseSize;
        std::optional<QString> error;
    };

    struct Options {
        // Milliseconds on a steady clock; tests move it.
        std::function<qint64()> clock;
        // The page agent script; the bundled resource when unset.
        std::function<std::optional<QString>()> agentScript;
        // Settling after an action: the first pause and the longest wait for a load.
        int settleMs = 300;
        int settleLimitMs = 10000;
        // A recording stops by itself after this long.
        int recordingLimitMs = recordingLimitSeconds * 1000;
    };

    explicit BrowserAgentController(BrowserAgentWorld &world, QObject *parent = nullptr);
    BrowserAgentController(BrowserAgentWorld &world, Options options, QObject *parent = nullptr);
    ~BrowserAgentController() override;

    // Never fails: every failure is an error result with a sentence for the agent.
    QCoro::Task<ToolResult> handleTool(QString tool, QJsonObject arguments, Caller caller);

    // The hooks of the browser while pages run.
    bool isAgentActive(const QUuid &sessionId) const;
    void noteBlockedNavigation(const QUuid &sessionId, const QUrl &url);
    void forgetBrowserSession(const QUuid &sessionId);
    // The answer to a page's alert, confirm or prompt while an agent drives the tab; none: the
    // user answers. An armed answer serves only a dialog that opens while the agent acts, so the
    // user's own "Delete…?" later is never confirmed for them.
    std::optional<DialogAnswer> autoAnswerDialog(const QUuid &sessionId, const QString &kind, const QString &message,
                                                 const std::optional<QString> &defaultText);
    // browser_record: starts, reports on and stops the one recording the program runs at a time.
    QCoro::Task<ToolResult> recordTool(QUuid sessionId, QJsonObject arguments, Caller caller);
    // Forgets the recording first (a failed stop still frees the slot), then finishes its files.
    QCoro::Task<std::variant<BrowserRecorder::Result, QString>> stopRecording(
        std::shared_ptr<BrowserRecorder> recorder);
    bool isRecording(const QUuid &sessionId) const { return m_recordings.contains(sessionId); }
    bool hasRecordings() const { return !m_recordings.isEmpty(); }
    std::shared_ptr<BrowserRecorder> recording(const QUuid &sessionId) const { return m_recordings.value(sessionId); }

    // browser_dialog: arms, clears and lists.
    ToolResult dialogTool(const QUuid &sessionId, const QJsonObject &arguments);
    void beginActivity(const QUuid &sessionId);
    void endActivity(const QUuid &sessionId);
    Activity activity(const QUuid &sessionId) const { return m_activity.value(sessionId); }

    // The page's own records, kept per tab: the monitor's messages are taken from the page at each
    // tool call of the tab.
    void recordNetworkMessage(const QUuid &sessionId, const QJsonObject &message);
    void recordConsoleMessage(const QUuid &sessionId, const QJsonObject &message);
    QList<NetworkEntry> networkLog(const QUuid &sessionId) const { return m_network.value(sessionId); }
    static QString networkEntryLine(const NetworkEntry &entry);
    static QString networkEntryDetail(const NetworkEntry &entry);
    static QString formatByteCount(qint64 count);

    // Tab targeting.
    std::variant<QUuid, ResolveError> resolveTab(const QJsonValue &tab, const Caller &caller);
    std::optional<QUuid> currentTab(const Caller &caller) const;
    std::optional<QUuid> currentTabInLayout(const Caller &caller, const QUuid &layoutId) const;
    std::variant<HomeView, ResolveError> homeView(const Caller &caller) const;
    QList<TabEntry> tabEntries(const Caller &caller) const;
    // A tab reference: a full id, a unique prefix of 4 or more characters, or a number of the
    // caller's own list.
    std::optional<QUuid> matchTabReference(const QString &reference, const Caller &caller) const;
    void rememberTarget(const QUuid &sessionId, const Caller &caller);
    std::optional<QUuid> rememberedTarget(const Caller &caller) const;
    std::optional<QUuid> agentLayoutId(const Caller &caller) const;
    std::optional<QUuid> projectIdForCall(const Caller &caller) const;
    std::variant<NavigateTarget, ResolveError> resolveNavigateTarget(const QJsonObject &arguments,
                                                                     const Caller &caller);
    QString agentDisplayName(const Caller &caller) const;

    // A script shipped with the program (":/browser_agent/<fileName>").
    static std::optional<QString> bundledScript(const QString &fileName);

    // Helpers, public for tests.
    static std::optional<QString> stringArgument(const QJsonValue &value);
    static QString shortId(const QUuid &id);
    static std::optional<QUrl> parseAgentURL(const QString &text);
    static QString describePageAction(const QString &action, const QJsonObject &arguments);
    static QString keysDescription(const QJsonValue &keys);
    // What a page says, made safe to print in a terminal: no ESC, C0 but line feed and tab, DEL
    // or C1.
    static QString pageText(const QString &text);
    // The JSON values of a page's answer with every text made safe the same way.
    static QJsonValue pageValue(const QJsonValue &value);
    static QString originOf(const std::optional<QUrl> &url);

    // The approval step; nothing when the action may go on, else the refusal. `approvedOrigin`
    // receives the origin the user approved.
    QCoro::Task<std::optional<ToolResult>> approveAction(ActionGroup group, std::optional<QUrl> url, QString detail,
                                                         Caller caller, std::optional<QUuid> sessionId);

    // The approval step for an action in a tab, at the tab's current origin, asked again when the
    // page moved to another origin during the wait: the approved origin, or the refusal.
    QCoro::Task<std::variant<QString, ToolResult>> approveInTab(ActionGroup group, QString detail, Caller caller,
                                                                QUuid sessionId);

    // The page agent script's action in the tab: the answer record, or a failure message.
    using PageOutcome = std::variant<QJsonObject, QString>;
    QCoro::Task<PageOutcome> runPageAction(QString action, QJsonObject params, QUuid sessionId, Caller caller);

    ActionBaseline makeActionBaseline(const QUuid &sessionId);
    QCoro::Task<QString> summarizeChanges(ActionBaseline baseline, QUuid sessionId);
    QCoro::Task<bool> waitForLoad(QUuid sessionId, std::optional<QUrl> previous, int limitMs);

signals:
    // A tool call finished (tests wait for it).
    void toolFinished(const QString &tool);

private:
    QCoro::Task<ToolResult> dispatch(QString tool, QJsonObject arguments, Caller caller, QUuid sessionId);
    QCoro::Task<ToolResult> performPageAction(QString action, QJsonObject params, Caller caller, QUuid sessionId,
                                              bool baseline, std::optional<QString> approvedOrigin);
    QCoro::Task<ToolResult> tabsTool(QJsonObject arguments, Caller caller);
    ToolResult tabOverview(const Caller &caller) const;
    QCoro::Task<ToolResult> openNewTab(QString address, HomeView home, Caller caller);
    QCoro::Task<ToolResult> navigateInTab(QUuid sessionId, QJsonObject arguments, Caller caller);
    QCoro::Task<QString> describeLoadedPage(QUuid sessionId, QString prefix);
    QCoro::Task<ToolResult> screenshotTool(QUuid sessionId, QJsonObject arguments);
    QCoro::Task<ToolResult> evaluateTool(QUuid sessionId, QJsonObject arguments, Caller caller);
    QCoro::Task<ToolResult> storageTool(QUuid sessionId, QJsonObject arguments, Caller caller);
    QCoro::Task<ToolResult> cookieTool(QUuid sessionId, QString action, QJsonObject arguments);
    QCoro::Task<ToolResult> uploadTool(QUuid sessionId, QJsonObject arguments, Caller caller);
    QCoro::Task<ToolResult> consoleTool(QUuid sessionId, QJsonObject arguments);
    QCoro::Task<ToolResult> resizeTool(QUuid sessionId, QJsonObject arguments);
    void recordDialog(const QUuid &sessionId, DialogRecord record);
    // Tells the page's monitor whether an agent acts and what answer is armed.
    QCoro::Task<bool> pushDialogState(QUuid sessionId, qint64 activeForMs);
    QCoro::Task<ToolResult> networkTool(QUuid sessionId, QJsonObject arguments);
    QCoro::Task<ToolResult> resourceTimings(QUuid sessionId, QJsonObject arguments);
    // Moves what the page's monitor recorded into the tab's logs.
    QCoro::Task<bool> drainPage(QUuid sessionId);

    BrowserAgentPage *livePage(const QUuid &sessionId) const;
    // The project an approval is asked for: the caller's, else the tab's service's, else the one
    // the caller's folder belongs to.
    std::optional<QUuid> approvalProjectId(const Caller &caller, const std::optional<QUuid> &sessionId) const;
    std::shared_ptr<BrowserRecorder> recorderForView(const QUuid &sessionId) const;
    std::shared_ptr<BrowserRecorder> currentRecording(const QUuid &sessionId) const;
    QString recordingElapsed(const BrowserRecorder &recorder) const;
    std::optional<QString> agentScript();
    qint64 nowMs() const;
    bool enabled() const;

    BrowserAgentWorld &m_world;
    Options m_options;
    QHash<QUuid, Activity> m_activity;
    QHash<QUuid, QUuid> m_agentTargets;
    std::optional<QUuid> m_unattributedTarget;
    std::optional<QString> m_agentScript;
    QHash<QUuid, QList<NetworkEntry>> m_network;
    QHash<QUuid, QList<ConsoleEntry>> m_console;
    qint64 m_networkCounter = 0;
    QHash<QUuid, std::shared_ptr<BrowserRecorder>> m_recordings;
};

} // namespace bramblet
