/*
 * Carries out browser tool calls made by agents against browser tabs and turns each outcome into a
 * ToolResult. A call enters handleTool, which checks the settings switch, settles on a session id,
 * starts the tab's page when none is live, and wraps dispatch in activity marks and page drains.
 * Page actions then pass through performPageAction and runPageAction into a script injected in the
 * page, with input tools first winning approval for the page's current origin. Activity, console,
 * network and recording state is shared in maps keyed by session id, and summarizeChanges compares
 * it with a baseline taken before the action. Nearly every step can suspend, so pages are looked
 * up again or held in a QPointer across waits.
 */
#include "browser_agent/BrowserAgentController.h"

#include "browser/BrowserAgentApprovals.h"
#include "browser/LogText.h"
#include "browser_agent/BrowserAgentAwait.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <chrono>
#include <mutex>

// Outside any namespace, as the resource registration requires.
static void registerBrowserAgentResources()
{
    // The macro declares the resource's init function at the point of use, so inside a namespace
    // it would refer to a namespaced symbol that the generated resource code does not define.
    Q_INIT_RESOURCE(bramblet_browser_agent_resources);
}

namespace bramblet {

namespace {

const QString switchOffText = QStringLiteral("Browser tools are turned off in Bramblet Settings → Browser Agents.");

// Milliseconds since the first call, from a timer that is started once. The values compare only
// with each other and must not be mixed with wall clock times.
qint64 steadyMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

bool isControl(char32_t c)
{
    // Newline and tab are kept, while carriage return counts as a control character, so pageText
    // turns "a\r\nb" into "a\nb".
    return (c < 0x20 && c != U'\n' && c != U'\t') || c == 0x7f || (c >= 0x80 && c <= 0x9f);
}

} // namespace

BrowserAgentWorld::~BrowserAgentWorld() = default;

// This default and the one below refuse with the same text, so a world that overrides neither
// cannot record.
std::optional<QString> BrowserAgentWorld::checkCanRecord(const QUuid &)
{
    return BrowserRecorder::notOnScreenText;
}

std::variant<std::shared_ptr<BrowserRecorder>, QString> BrowserAgentWorld::startRecording(const QUuid &)
{
    return BrowserRecorder::notOnScreenText;
}
BrowserAgentPage::~BrowserAgentPage() = default;

BrowserAgentController::BrowserAgentController(BrowserAgentWorld &world, QObject *parent)
    : BrowserAgentController(world, Options(), parent)
{}

BrowserAgentController::BrowserAgentController(BrowserAgentWorld &world, Options options, QObject *parent)
    : QObject(parent)
    , m_world(world)
    , m_options(std::move(options))
{
    // nowMs calls the clock without testing it, so one must be in place once construction ends.
    if (!m_options.clock) {
        m_options.clock = steadyMs;
    }
}

BrowserAgentController::~BrowserAgentController() = default;

qint64 BrowserAgentController::nowMs() const
{
    return m_options.clock();
}

bool BrowserAgentController::enabled() const
{
    return m_world.settings().enabled;
}

// Null when the session has no page. The pointer holds good only until the next co_await, since
// the tab can close during any wait; look it up again afterwards.
BrowserAgentPage *BrowserAgentController::livePage(const QUuid &sessionId) const
{
    return m_world.page(sessionId);
}

// MARK: - Entry and dispatch

QCoro::Task<ToolResult> BrowserAgentController::handleTool(QString tool, QJsonObject arguments, Caller caller)
{
    // Each return from this method is preceded by one toolFinished signal, errors included. A new
    // early exit has to emit it as well.
    if (!enabled()) {
        emit toolFinished(tool);
        co_return makeToolErrorResult(switchOffText);
    }
    // Listing or managing tabs is not tied to one resolved session, so this branch skips the tab
    // lookup, the page start and the activity marks below.
    if (tool == QLatin1String("tabs")) {
        ToolResult result = co_await tabsTool(arguments, caller);
        emit toolFinished(tool);
        co_return result;
    }
    QUuid sessionId;
    // Only navigate may end up without an existing tab: its target is either a session id or a
    // request for a new tab in a given view. Other tools must resolve to a session.
    if (tool == QLatin1String("navigate")) {
        auto target = resolveNavigateTarget(arguments, caller);
        if (auto *error = std::get_if<ResolveError>(&target)) {
            emit toolFinished(tool);
            co_return makeToolErrorResult(error->text);
        }
        const NavigateTarget chosen = std::get<NavigateTarget>(target);
        if (const auto *newTab = std::get_if<NewTab>(&chosen)) {
            const QString url = arguments.value(QLatin1String("url")).toString().trimmed();
            const QString word = url.toLower();
            ToolResult result;
            // These words act on a page's history, and a tab that does not exist yet has none. The
            // url was trimmed and lowercased, so " Back " is caught here instead of being opened
            // as an address.
            if (word == QLatin1String("back") || word == QLatin1String("forward") || word == QLatin1String("reload")) {
                result = makeToolErrorResult(QStringLiteral("No browser tab is open in the view \"") +
                                             newTab->home.layoutName +
                                             QStringLiteral("\". Pass url with an address to open one."));
            } else if (url.isEmpty()) {
                result = makeToolErrorResult(
                    QStringLiteral("Pass url: an address, or \"back\", \"forward\", or \"reload\"."));
            } else {
                result = co_await openNewTab(url, newTab->home, caller);
                if (!result.isError) {
                    m_world.completeGuideTask(GuideTask::agentBrowse);
                }
            }
            emit toolFinished(tool);
            co_return result;
        }
        sessionId = std::get<QUuid>(chosen);
    } else {
        auto resolved = resolveTab(arguments.value(QLatin1String("tab")), caller);
        if (auto *error = std::get_if<ResolveError>(&resolved)) {
            emit toolFinished(tool);
            co_return makeToolErrorResult(error->text);
        }
        sessionId = std::get<QUuid>(resolved);
    }

    bool started = false;
    // A session can exist without a live page. Whether the start worked is read from the second
    // lookup, not from the call itself.
    if (livePage(sessionId) == nullptr) {
        m_world.startBrowserSession(sessionId);
        started = true;
    }
    if (livePage(sessionId) == nullptr) {
        emit toolFinished(tool);
        co_return makeToolErrorResult(
            QStringLiteral("The browser tab could not be started. Ask the user to reload it in Bramblet."));
    }
    // A page started a moment ago may have nothing to read or click yet, so the other tools wait
    // for its first load, up to firstLoadLimitMs. navigate skips the wait because it is about to
    // move the page anyway.
    if (started && tool != QLatin1String("navigate")) {
        const std::optional<QUrl> none;
        co_await waitForLoad(sessionId, none, firstLoadLimitMs);
    }
    // Must be paired with endActivity below. A return added between the two would leave inFlight
    // above zero, and isAgentActive would keep answering true for this tab.
    beginActivity(sessionId);
    // The page's records so far belong before this call.
    co_await drainPage(sessionId);
    co_await pushDialogState(sessionId, 120000);
    ToolResult result = co_await dispatch(tool, arguments, caller, sessionId);
    endActivity(sessionId);
    co_await drainPage(sessionId);
    // This is the same span, in milliseconds, that isAgentActive applies after the last action has
    // ended.
    co_await pushDialogState(sessionId, qint64(activityWindowSeconds * 1000));
    emit toolFinished(tool);
    co_return result;
}

// Picks the approval and reporting rules by tool name. Parameters are taken by value, as in the
// other coroutines here, because a reference could dangle once the caller moves on while this one
// is suspended.
QCoro::Task<ToolResult> BrowserAgentController::dispatch(QString tool, QJsonObject arguments, Caller caller,
                                                         QUuid sessionId)
{
    // These run without approval and without a baseline, so their results carry no change summary.
    static const QStringList readingTools{QStringLiteral("read_page"), QStringLiteral("find"),
                                          QStringLiteral("get_text"),  QStringLiteral("inspect"),
                                          QStringLiteral("wait_for"),  QStringLiteral("scroll")};
    static const QStringList inputTools{QStringLiteral("click"), QStringLiteral("type"), QStringLiteral("press_key"),
                                        QStringLiteral("form_input")};
    if (tool == QLatin1String("navigate")) {
        ToolResult result = co_await navigateInTab(sessionId, arguments, caller);
        if (!result.isError) {
            m_world.completeGuideTask(GuideTask::agentBrowse);
        }
        co_return result;
    }
    const std::optional<QString> noOrigin;
    if (readingTools.contains(tool)) {
        ToolResult result = co_await performPageAction(tool, arguments, caller, sessionId, false, noOrigin);
        co_return result;
    }
    // Hovering asks for no approval, but it can make a page react, so a baseline is taken and
    // changes are reported.
    if (tool == QLatin1String("hover")) {
        ToolResult result = co_await performPageAction(tool, arguments, caller, sessionId, true, noOrigin);
        co_return result;
    }
    if (inputTools.contains(tool)) {
        const QString detail = describePageAction(tool, arguments);
        // The approval holds either a refusal to return as it is, or the origin the user agreed
        // to. That origin travels with the action, so the page script receives the site the
        // approval was for.
        auto approval = co_await approveInTab(ActionGroup::interact, detail, caller, sessionId);
        if (auto *refusal = std::get_if<ToolResult>(&approval)) {
            co_return *refusal;
        }
        const std::optional<QString> origin = std::get<QString>(approval);
        ToolResult result = co_await performPageAction(tool, arguments, caller, sessionId, true, origin);
        if (!result.isError) {
            m_world.completeGuideTask(GuideTask::agentBrowse);
        }
        co_return result;
    }
    if (tool == QLatin1String("screenshot")) {
        ToolResult result = co_await screenshotTool(sessionId, arguments);
        co_return result;
    }
    if (tool == QLatin1String("evaluate")) {
        ToolResult result = co_await evaluateTool(sessionId, arguments, caller);
        co_return result;
    }
    if (tool == QLatin1String("storage")) {
        ToolResult result = co_await storageTool(sessionId, arguments, caller);
        co_return result;
    }
    if (tool == QLatin1String("upload")) {
        ToolResult result = co_await uploadTool(sessionId, arguments, caller);
        co_return result;
    }
    if (tool == QLatin1String("resize")) {
        const QJsonValue device = arguments.value(QLatin1String("device"));
        // Listing devices changes nothing and stays allowed during a recording. A missing or
        // non-string device counts as "list", and case is ignored, so "List" passes while the name
        // of a device is refused.
        if (m_recordings.contains(sessionId) &&
            (device.isString() ? device.toString().toLower() : QStringLiteral("list")) != QLatin1String("list")) {
            co_return makeToolErrorResult(
                QStringLiteral("This tab is being recorded, and the recording's layout is fixed when it starts. Stop "
                               "the recording with browser_record before resizing."));
        }
        ToolResult result = co_await resizeTool(sessionId, arguments);
        co_return result;
    }
    if (tool == QLatin1String("record")) {
        ToolResult result = co_await recordTool(sessionId, arguments, caller);
        co_return result;
    }
    if (tool == QLatin1String("dialog")) {
        co_return dialogTool(sessionId, arguments);
    }
    if (tool == QLatin1String("console")) {
        ToolResult result = co_await consoleTool(sessionId, arguments);
        co_return result;
    }
    if (tool == QLatin1String("network")) {
        ToolResult result = co_await networkTool(sessionId, arguments);
        co_return result;
    }
    co_return makeToolErrorResult(QStringLiteral("Unknown browser tool: ") + tool);
}

// MARK: - Activity

void BrowserAgentController::beginActivity(const QUuid &sessionId)
{
    // The subscript creates the entry on a session's first action.
    Activity &entry = m_activity[sessionId];
    // A count rather than a flag, because calls on one tab can overlap: with two running it goes
    // 1, 2, 1, 0, and the tab stays active until the second one ends.
    entry.inFlight += 1;
    entry.lastActionAtMs = nowMs();
}

void BrowserAgentController::endActivity(const QUuid &sessionId)
{
    // Looked up without creating, so a session forgotten during the call does not get an entry
    // back.
    const auto found = m_activity.find(sessionId);
    if (found == m_activity.end()) {
        return;
    }
    // A session forgotten and used again during a call can see more ends than begins. Calls A and
    // B, with the entry removed between their starts, give 1, then 0, then 0 again instead of -1,
    // which would hide the next call.
    found->inFlight = std::max(0, found->inFlight - 1);
    found->lastActionAtMs = nowMs();
}

bool BrowserAgentController::isAgentActive(const QUuid &sessionId) const
{
    const auto found = m_activity.constFind(sessionId);
    if (found == m_activity.cend()) {
        return false;
    }
    if (found->inFlight > 0) {
        return true;
    }
    // An entry made by noteBlockedNavigation alone has no action time and does not make the tab
    // active.
    if (!found->lastActionAtMs) {
        return false;
    }
    const qint64 elapsed = nowMs() - *found->lastActionAtMs;
    return elapsed < qint64(activityWindowSeconds * 1000);
}

void BrowserAgentController::noteBlockedNavigation(const QUuid &sessionId, const QUrl &url)
{
    Activity &entry = m_activity[sessionId];
    // Stamped with nowMs because summarizeChanges compares it with startedAtMs from the same
    // clock. Beyond maxBlockedNavigations the oldest records go first.
    entry.blockedNavigations.append({url.toString(), nowMs()});
    while (entry.blockedNavigations.size() > maxBlockedNavigations) {
        entry.blockedNavigations.removeFirst();
    }
}

void BrowserAgentController::forgetBrowserSession(const QUuid &sessionId)
{
    m_activity.remove(sessionId);
    m_network.remove(sessionId);
    m_console.remove(sessionId);
    // The tab's view went with its page: what was recorded so far is kept.
    if (std::shared_ptr<BrowserRecorder> recorder = m_recordings.value(sessionId)) {
        // No caller waits for this stop, so its result is dropped. The copied shared pointer keeps
        // the recorder alive for the call, and passing this as context ties the callback to the
        // controller's lifetime.
        QCoro::connect(stopRecording(recorder), this, [](const std::variant<BrowserRecorder::Result, QString> &) {});
    }
}

// MARK: - Approval

QString BrowserAgentController::agentDisplayName(const Caller &caller) const
{
    // A call without an agent session and one whose session is no longer listed both get the
    // neutral name, so the approval text and the page always have something to show.
    if (!caller.agentSessionId) {
        return QStringLiteral("An agent");
    }
    const QMap<QUuid, AgentSession> sessions = m_world.agentSessions();
    const auto found = sessions.constFind(*caller.agentSessionId);
    if (found == sessions.cend()) {
        return QStringLiteral("An agent");
    }
    return m_world.agentProgramName(*found);
}

std::optional<QUuid> BrowserAgentController::approvalProjectId(const Caller &caller,
                                                               const std::optional<QUuid> &sessionId) const
{
    // The caller's own project wins, then the project of the tab being acted on, and last whatever
    // projectIdForCall works out. The result can still be empty.
    std::optional<QUuid> projectId = caller.projectId;
    if (!projectId && sessionId) {
        const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
        if (const auto found = sessions.constFind(*sessionId); found != sessions.cend()) {
            projectId = found->projectId;
        }
    }
    if (!projectId) {
        projectId = projectIdForCall(caller);
    }
    return projectId;
}

// Returns nothing when the action may go ahead, and otherwise an error result ready to hand to the
// agent. Callers must test for a value meaning refusal, not permission.
QCoro::Task<std::optional<ToolResult>> BrowserAgentController::approveAction(ActionGroup group, std::optional<QUrl> url,
                                                                             QString detail, Caller caller,
                                                                             std::optional<QUuid> sessionId)
{
    // Checked again although handleTool did so, because the switch may have been turned off during
    // a wait, for instance between two rounds of approveInTab.
    if (!enabled()) {
        co_return makeToolErrorResult(switchOffText);
    }
    const std::optional<QUuid> projectId = approvalProjectId(caller, sessionId);
    BrowserAgentApprovals *gate = m_world.approvals();
    if (gate == nullptr) {
        co_return makeToolErrorResult(QStringLiteral("Bramblet cannot ask the user for approval right now."));
    }
    using Outcome = BrowserAgentApprovals::Outcome;
    // An empty outcome means the gate cannot decide by itself, and only then is the user asked.
    std::optional<Outcome> outcome = gate->check(group, url, caller.agentSessionId, projectId);
    if (!outcome) {
        BrowserAgentApprovals::Call call;
        call.groups = {group};
        call.url = url;
        call.detail = detail;
        call.agentSessionId = caller.agentSessionId;
        call.agentName = agentDisplayName(caller);
        call.projectId = projectId;
        // The gate may be destroyed before the request is made. The callback is then answered with
        // a denial, so the waiting coroutine still gets a reply.
        QPointer<BrowserAgentApprovals> guarded(gate);
        const std::function<void(std::function<void(Outcome)>)> ask = [guarded,
                                                                       call](std::function<void(Outcome)> done) {
            if (guarded) {
                guarded->requestApproval(call, std::move(done));
            } else {
                done(Outcome::denied(QStringLiteral("The request was dismissed.")));
            }
        };
        // The fallback for a request that ends without an answer is a denial, the same as when the
        // gate is gone.
        const Outcome unanswered = Outcome::denied(QStringLiteral("The request was dismissed."));
        const Outcome asked = co_await awaitCallback<Outcome>(ask, -1, unanswered);
        outcome = asked;
    }
    if (outcome->kind == Outcome::Kind::allowed) {
        co_return std::nullopt;
    }
    co_return makeToolErrorResult(outcome->message);
}

QCoro::Task<std::variant<QString, ToolResult>> BrowserAgentController::approveInTab(ActionGroup group, QString detail,
                                                                                    Caller caller, QUuid sessionId)
{
    // The wait for the user can be long; a page that moved meanwhile is asked for again, so an
    // approval for one site never acts on another.
    for (int round = 0; round < 3; ++round) {
        BrowserAgentPage *page = livePage(sessionId);
        // The address is copied before the wait, since page may be gone or elsewhere by the time
        // the user answers.
        const std::optional<QUrl> asked = page ? page->url() : std::nullopt;
        std::optional<ToolResult> refusal = co_await approveAction(group, asked, detail, caller, sessionId);
        if (refusal) {
            co_return *refusal;
        }
        page = livePage(sessionId);
        if (page == nullptr) {
            co_return makeToolErrorResult(QStringLiteral("The browser tab was closed while waiting for approval."));
        }
        // Origins are compared, not whole addresses. Moving from /cart to /pay on one host keeps
        // the approval, while a move to another host starts a new round that asks about the new
        // address. After three rounds the call gives up.
        const QString approved = originOf(asked);
        if (originOf(page->url()) == approved) {
            co_return approved;
        }
    }
    co_return makeToolErrorResult(
        QStringLiteral("The page kept moving to other sites while waiting for approval. Call this tool again."));
}

// MARK: - Page script bridge

std::optional<QString> BrowserAgentController::agentScript()
{
    // Only a successful load is cached. A failed one returns empty and is tried again on the next
    // call.
    if (m_agentScript) {
        return m_agentScript;
    }
    std::optional<QString> text;
    if (m_options.agentScript) {
        text = m_options.agentScript();
    } else {
        text = bundledScript(QStringLiteral("BrowserAgent.js"));
    }
    if (text) {
        m_agentScript = text;
    }
    return text;
}

QCoro::Task<BrowserAgentController::PageOutcome> BrowserAgentController::runPageAction(QString action,
                                                                                       QJsonObject params,
                                                                                       QUuid sessionId, Caller caller)
{
    // insert replaces a value the agent may have sent under this key. The tab argument is removed
    // because it has already served to choose the session.
    params.insert(QStringLiteral("agent_name"), agentDisplayName(caller));
    params.remove(QStringLiteral("tab"));
    // Holding the shared pointer across the waits keeps the recorder valid even if the recording
    // stops during the action.
    const std::shared_ptr<BrowserRecorder> recorder = recorderForView(sessionId);
    if (recorder) {
        params.insert(QStringLiteral("recording"), true);
        params.insert(QStringLiteral("recording_cursor"), recorder->drawsCursor);
        // Hands the script the last recorded pointer position, so it can continue from there.
        // Without an earlier position the key is left out.
        if (const std::optional<QPointF> cursor = recorder->lastCursor()) {
            params.insert(QStringLiteral("cursor_from"),
                          QJsonObject{{QStringLiteral("x"), cursor->x()}, {QStringLiteral("y"), cursor->y()}});
        }
    }
    // A newly loaded document does not have the agent script, so the call first tries to use it
    // and returns a marker string when it is absent. This avoids sending the whole script with
    // each action.
    static const QString body = QStringLiteral("if (!globalThis.__brambletAgent) return '__bramblet_missing__'; "
                                               "return await globalThis.__brambletAgent.run(action, params);");
    const QJsonObject arguments{{QStringLiteral("action"), action}, {QStringLiteral("params"), params}};
    bool injected = false;
    // Runs at most twice: once to find the script missing and inject it, and once to carry out the
    // action. Any other outcome returns.
    for (;;) {
        QPointer<BrowserAgentPage> page = livePage(sessionId);
        if (!page) {
            co_return QStringLiteral("The browser tab was closed.");
        }
        const BrowserAgentPage::ScriptResult answer =
            co_await page->callJS(body, arguments, BrowserAgentPage::World::agent, jsTimeoutMs);
        if (answer.timedOut) {
            co_return QStringLiteral("The page did not respond within 40 seconds.");
        }
        if (!answer.ok()) {
            co_return pageText(answer.error);
        }
        if (answer.value->toString() == QLatin1String("__bramblet_missing__")) {
            // The marker after an injection means the script did not take hold, or the document
            // was replaced in between. Stopping here prevents an endless loop.
            if (injected) {
                co_return QStringLiteral("The agent script did not load in this page.");
            }
            const std::optional<QString> script = agentScript();
            if (!script) {
                co_return QStringLiteral("BrowserAgent.js is missing from the application.");
            }
            // The page may have been destroyed while callJS was suspended; the QPointer is then
            // null.
            if (!page) {
                co_return QStringLiteral("The browser tab was closed.");
            }
            // The added expression makes the script evaluate to a plain string instead of whatever
            // its last statement yields. The newline before it keeps a closing line comment in the
            // script from swallowing it.
            const QString source = *script + QStringLiteral("\n;'__bramblet_injected__';");
            const BrowserAgentPage::ScriptResult load =
                co_await page->evaluateJS(source, BrowserAgentPage::World::agent, jsTimeoutMs);
            // A load that fails without an error text is let through, and the marker check in the
            // next round then tells whether the script is there.
            if (!load.ok() && !load.error.isEmpty()) {
                co_return QStringLiteral("Could not load the agent script into the page: ") +
                    (load.timedOut ? QStringLiteral("The page did not respond within 40 seconds.")
                                   : pageText(load.error));
            }
            injected = true;
            continue;
        }
        // The script answers with JSON as text, so anything but a string that parses to an object
        // is treated as a broken reply.
        if (!answer.value->isString()) {
            co_return QStringLiteral("The page returned an unexpected result.");
        }
        const QJsonDocument document = QJsonDocument::fromJson(answer.value->toString().toUtf8());
        if (!document.isObject()) {
            co_return QStringLiteral("The page returned an unexpected result.");
        }
        const QJsonObject object = document.object();
        // The pointer's way goes into the recording whatever the action's outcome.
        if (recorder && !object.isEmpty() && object.value(QLatin1String("trace")).isArray()) {
            QList<QJsonObject> events;
            // The trace is recorded whole or not at all: a single entry that is not an object
            // discards the rest.
            bool plain = true;
            for (const QJsonValue &event : object.value(QLatin1String("trace")).toArray()) {
                plain = plain && event.isObject();
                events.append(event.toObject());
            }
            if (plain) {
                recorder->recordEvents(events);
            }
        }
        // Only the boolean true counts as success. A value such as 1 or "true" falls through to
        // the error handling.
        if (object.value(QLatin1String("ok")) == QJsonValue(true)) {
            co_return object;
        }
        if (object.value(QLatin1String("error")).isString()) {
            co_return pageText(object.value(QLatin1String("error")).toString());
        }
        co_return QStringLiteral("The action failed.");
    }
}

std::optional<QString> BrowserAgentController::bundledScript(const QString &fileName)
{
    // The resources must be registered before the first path under :/browser_agent/ is opened.
    // call_once keeps that to a single time, also across threads.
    static std::once_flag once;
    std::call_once(once, registerBrowserAgentResources);
    QFile file(QStringLiteral(":/browser_agent/") + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

// MARK: - Page actions

QCoro::Task<ToolResult> BrowserAgentController::performPageAction(QString action, QJsonObject params, Caller caller,
                                                                  QUuid sessionId, bool baseline,
                                                                  std::optional<QString> approvedOrigin)
{
    std::optional<ActionBaseline> before;
    if (baseline) {
        // Has to be taken before the action runs, because the summary reports only what differs
        // from this state.
        before = makeActionBaseline(sessionId);
    }
    if (approvedOrigin) {
        params.insert(QStringLiteral("expected_origin"), *approvedOrigin);
    }
    const PageOutcome outcome = co_await runPageAction(action, params, sessionId, caller);
    ToolResult result;
    if (const auto *answer = std::get_if<QJsonObject>(&outcome)) {
        const QJsonValue text = answer->value(QLatin1String("text"));
        result = makeToolTextResult(text.isString() ? pageText(text.toString()) : QStringLiteral("Done."));
    } else {
        // An action that leaves the page, such as clicking a link, can tear down the script before
        // it replies. If the address changed or a load is running, the failure is therefore
        // reported as a navigation and not as an error. Without a baseline there is nothing to
        // compare, so the error stands.
        BrowserAgentPage *page = livePage(sessionId);
        const bool navigating = before && page != nullptr && (page->url() != before->url || page->isLoading());
        result = navigating ? makeToolTextResult(QStringLiteral("The page started navigating during the action."))
                            : makeToolErrorResult(std::get<QString>(outcome));
    }
    // Added to failed actions too, since they may have changed the page before failing.
    if (before) {
        const ActionBaseline taken = *before;
        const QString summary = co_await summarizeChanges(taken, sessionId);
        result.appendNote(summary);
    }
    co_return result;
}

// Builds the line shown to the user in the approval request. It names one target, preferring ref,
// then selector, then a point, and falls back to the focused element when none is given.
QString BrowserAgentController::describePageAction(const QString &action, const QJsonObject &arguments)
{
    QString target;
    const QJsonValue ref = arguments.value(QLatin1String("ref"));
    const QJsonValue selector = arguments.value(QLatin1String("selector"));
    const auto plain = [](const QJsonValue &value) {
        if (value.isDouble()) {
            return QString::number(value.toDouble());
        }
        if (value.isString()) {
            return value.toString();
        }
        if (value.isBool()) {
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        }
        // QJsonDocument holds only arrays and objects, so the value is wrapped in an array and the
        // brackets are cut off again: null becomes "[null]" and then "null".
        return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    if (ref.isString()) {
        target = QStringLiteral("element ") + ref.toString();
    } else if (selector.isString()) {
        target = QLatin1Char('"') + selector.toString() + QLatin1Char('"');
    } else if (arguments.contains(QLatin1String("x")) && arguments.contains(QLatin1String("y"))) {
        target = QStringLiteral("point (") + plain(arguments.value(QLatin1String("x"))) + QStringLiteral(", ") +
            plain(arguments.value(QLatin1String("y"))) + QLatin1Char(')');
    } else {
        target = QStringLiteral("the focused element");
    }
    if (action == QLatin1String("click")) {
        return QStringLiteral("Click ") + target;
    }
    if (action == QLatin1String("type")) {
        QString typed = arguments.value(QLatin1String("text")).toString();
        typed.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Counted and cut in code points, so a character made of two UTF-16 units is not split. A
        // text of 121 letters shows the first 120 and an ellipsis; one of 120 is shown whole.
        const QList<uint> points = typed.toUcs4();
        if (points.size() > 120) {
            typed = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), 120) + QChar(0x2026);
        }
        return QStringLiteral("Type \"") + typed + QStringLiteral("\" into ") + target;
    }
    if (action == QLatin1String("press_key")) {
        return QStringLiteral("Press ") + keysDescription(arguments.value(QLatin1String("keys"))) +
            QStringLiteral(" on ") + target;
    }
    if (action == QLatin1String("form_input")) {
        return QStringLiteral("Set the value of ") + target;
    }
    return action;
}

QString BrowserAgentController::keysDescription(const QJsonValue &keys)
{
    // Strings in an array are joined by spaces, so ["Control", "a"] reads "Control a". Entries of
    // other types are skipped.
    if (keys.isArray()) {
        QStringList texts;
        for (const QJsonValue &key : keys.toArray()) {
            if (key.isString()) {
                texts.append(key.toString());
            }
        }
        return texts.join(QLatin1Char(' '));
    }
    if (keys.isString()) {
        return keys.toString();
    }
    return QStringLiteral("keys");
}

// MARK: - Baseline and change summary

BrowserAgentController::ActionBaseline BrowserAgentController::makeActionBaseline(const QUuid &sessionId)
{
    ActionBaseline baseline;
    if (BrowserAgentPage *page = livePage(sessionId)) {
        baseline.url = page->url();
        baseline.title = page->title();
    }
    // Two clocks are kept because the records differ: dialogs and blocked navigations are stamped
    // with nowMs, while console entries carry wall clock times.
    baseline.startedAtMs = nowMs();
    baseline.startedAtWallMs = QDateTime::currentMSecsSinceEpoch();
    const QList<NetworkEntry> log = m_network.value(sessionId);
    // Later entries count as new when their id is larger, which relies on ids growing along the
    // log. With an empty log the shared counter serves as the mark.
    baseline.networkMaxId = log.isEmpty() ? m_networkCounter : log.last().id;
    const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        baseline.browserSessionIds.insert(it.key());
    }
    return baseline;
}

QCoro::Task<QString> BrowserAgentController::summarizeChanges(ActionBaseline baseline, QUuid sessionId)
{
    // The first wait gives the action time to set off a load. After it, loading is polled every
    // 100 ms until it ends, the page goes away or settleLimitMs passes; that limit does not
    // include the first wait.
    co_await QCoro::sleepFor(std::chrono::milliseconds(m_options.settleMs));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < m_options.settleLimitMs) {
        BrowserAgentPage *page = livePage(sessionId);
        if (page == nullptr || !page->isLoading()) {
            break;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    // What the page logged before the action began is taken now, so only the action's own
    // messages count below.
    co_await drainPage(sessionId);
    // Cleans a message of control characters, puts it on one line and cuts it to 300 UTF-16 units
    // plus an ellipsis, so one message cannot flood the result.
    const auto shortened = [](QString text) {
        text = pageText(text);
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text.size() > 300 ? text.left(300) + QChar(0x2026) : text;
    };
    QStringList lines;
    // Nothing below suspends, so this pointer and the maps read from here on describe the same
    // moment.
    BrowserAgentPage *page = livePage(sessionId);
    if (page != nullptr) {
        const std::optional<QUrl> url = page->url();
        const QString title = pageText(page->title());
        // A new address takes precedence and carries the title with it, so a title change gets its
        // own line only when the address stayed the same.
        if (url != baseline.url) {
            const QString address = url ? url->toString() : QStringLiteral("(none)");
            lines.append(title.isEmpty() ? QStringLiteral("The page changed to ") + address + QLatin1Char('.')
                                         : QStringLiteral("The page changed to ") + address + QStringLiteral(" — \"") +
                                 title + QStringLiteral("\"."));
        } else if (!title.isEmpty() && title != pageText(baseline.title)) {
            lines.append(QStringLiteral("The page title changed to \"") + title + QStringLiteral("\"."));
        }
        if (page->isLoading()) {
            lines.append(QStringLiteral("The page is still loading."));
        }
    }
    const Activity activity = m_activity.value(sessionId);
    QList<DialogRecord> dialogs;
    for (const DialogRecord &dialog : activity.dialogs) {
        if (dialog.atMs >= baseline.startedAtMs) {
            dialogs.append(dialog);
        }
    }
    // Shows the last five: with 7 dialogs the loop starts at index 2. With 3 the difference is -2,
    // which the signed type allows and max lifts to 0.
    for (qsizetype i = std::max<qsizetype>(0, dialogs.size() - 5); i < dialogs.size(); ++i) {
        lines.append(QStringLiteral("A JavaScript ") + dialogs[i].kind + QStringLiteral(" appeared: \"") +
                     shortened(dialogs[i].message) + QStringLiteral("\" — ") + dialogs[i].outcome + QLatin1Char('.'));
    }
    QList<QString> blocked;
    for (const auto &[address, at] : activity.blockedNavigations) {
        if (at >= baseline.startedAtMs) {
            blocked.append(address);
        }
    }
    for (qsizetype i = std::max<qsizetype>(0, blocked.size() - 3); i < blocked.size(); ++i) {
        lines.append(QStringLiteral("The page tried to open ") + logtext::address(blocked[i]) +
                     QStringLiteral(" in the system browser. That was blocked; use browser_navigate or browser_tabs "
                                    "to open it here."));
    }
    const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        // Any session absent from the baseline is listed, so a tab the user opens during the
        // action appears as well.
        if (!baseline.browserSessionIds.contains(it.key())) {
            lines.append(QStringLiteral("A new tab opened: [") + shortId(it.key()) + QStringLiteral("] ") +
                         pageText(it->url));
        }
    }
    QList<ConsoleEntry> messages;
    for (const ConsoleEntry &entry : m_console.value(sessionId)) {
        // Uses the wall clock start to match the entries' own timestamps. Levels other than warn
        // and error are left out.
        if (entry.timestampMs >= baseline.startedAtWallMs &&
            (entry.level == QLatin1String("warn") || entry.level == QLatin1String("error"))) {
            messages.append(entry);
        }
    }
    if (!messages.isEmpty()) {
        lines.append(messages.size() == 1 ? QStringLiteral("Console message during the action:")
                                          : QStringLiteral("Console messages during the action:"));
        for (qsizetype i = std::max<qsizetype>(0, messages.size() - 5); i < messages.size(); ++i) {
            lines.append(QStringLiteral("  [") + messages[i].level + QStringLiteral("] ") +
                         shortened(messages[i].message));
        }
        // The count covers the older messages that were not shown: out of 8, the last five are
        // printed and this line says 3 more.
        if (messages.size() > 5) {
            lines.append(QStringLiteral("  (%1 more; see browser_console)").arg(messages.size() - 5));
        }
    }
    QList<NetworkEntry> failed;
    for (const NetworkEntry &entry : m_network.value(sessionId)) {
        // A request counts as failed on a transport error or a status from 400 up, so 404 is
        // listed and 304 is not. One still waiting for its answer has neither and is left out.
        if (entry.id > baseline.networkMaxId && (entry.error || (entry.status && *entry.status >= 400))) {
            failed.append(entry);
        }
    }
    if (!failed.isEmpty()) {
        lines.append(QStringLiteral("Failed requests during the action:"));
        for (qsizetype i = std::max<qsizetype>(0, failed.size() - 5); i < failed.size(); ++i) {
            lines.append(QStringLiteral("  ") + networkEntryLine(failed[i]));
        }
    }
    co_return lines.join(QLatin1Char('\n'));
}

// MARK: - Helpers

std::optional<QString> BrowserAgentController::stringArgument(const QJsonValue &value)
{
    if (value.isString()) {
        QString text = value.toString();
        qsizetype start = 0;
        qsizetype end = text.size();
        // Only tabs and space separators are trimmed. Line breaks are kept, unlike with
        // QString::trimmed, so "  a\n" becomes "a\n".
        const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
        while (start < end && blank(text[start])) {
            ++start;
        }
        while (end > start && blank(text[end - 1])) {
            --end;
        }
        return text.mid(start, end - start);
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Whole numbers are printed without a fraction or exponent, so 12.0 gives "12" and 1234567
        // stays as it is, while 1.5 takes the general format.
        return number == double(qint64(number)) ? QString::number(qint64(number)) : QString::number(number);
    }
    return std::nullopt;
}

QString BrowserAgentController::shortId(const QUuid &id)
{
    // The first eight hex digits, which form the first group of the id, used as the tab's label in
    // results.
    return id.toString(QUuid::WithoutBraces).left(8).toLower();
}

QString BrowserAgentController::pageText(const QString &text)
{
    // Every character dropped lies in the first plane, so UTF-16 units can be looked at one by
    // one (a surrogate is never one of them); a text without any comes back as it is.
    const auto dropped = [](char16_t c) { return c == 0x1b || isControl(c); };
    const QStringView view(text);
    qsizetype first = 0;
    while (first < view.size() && !dropped(view[first].unicode())) {
        ++first;
    }
    if (first == view.size()) {
        return text;
    }
    QString clean;
    clean.reserve(view.size());
    clean.append(view.left(first));
    // The unit at first is itself one to drop, so copying resumes just after it. For "a", escape,
    // "[0m", first is 1: "a" is copied, then "[0m" follows as harmless plain text.
    for (qsizetype i = first + 1; i < view.size(); ++i) {
        if (!dropped(view[i].unicode())) {
            clean.append(view[i]);
        }
    }
    return clean;
}

QJsonValue BrowserAgentController::pageValue(const QJsonValue &value)
{
    // Cleans strings at any depth by calling itself for array items and object members. Numbers,
    // booleans and null come back unchanged.
    if (value.isString()) {
        return pageText(value.toString());
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray()) {
            array.append(pageValue(item));
        }
        return array;
    }
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            // Keys are cleaned as well. If two keys become equal that way, the one inserted later
            // replaces the earlier.
            object.insert(pageText(it.key()), pageValue(it.value()));
        }
        return object;
    }
    return value;
}

QString BrowserAgentController::originOf(const std::optional<QUrl> &url)
{
    if (!url || !url->isValid()) {
        return QStringLiteral("null");
    }
    const QString scheme = url->scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return scheme == QLatin1String("file") ? QStringLiteral("file://") : QStringLiteral("null");
    }
    // The default port is left out so that equal sites give equal text: https with port 443
    // matches https with no port, while 8443 is appended. Path and query play no part.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    const int port = url->port(defaultPort);
    QString origin = scheme + QStringLiteral("://") + url->host().toLower();
    if (port != defaultPort) {
        origin += QLatin1Char(':') + QString::number(port);
    }
    return origin;
}

} // namespace bramblet
