// browser_record: one recording of a tab at a time in the whole program, started after the
// user's approval, stopped by the agent, by itself after 15 minutes, or when the tab's page goes.

#include "browser/BrowserAgentApprovals.h"
#include "browser_agent/BrowserAgentAwait.h"
#include "browser_agent/BrowserAgentController.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QTimer>

namespace bramblet {

namespace {

// A boolean argument read loosely: true and false, 1 and 0, their texts; anything else is none.
std::optional<bool> booleanArgument(const QJsonValue &value)
{
    // The JSON type picks the rule, and a value of one type is not tried under another.
    if (value.isBool()) {
        return value.toBool();
    }
    // Every nonzero number counts as true, so 2 and -1 read the same as 1; 0 alone is false.
    if (value.isDouble()) {
        return value.toDouble() != 0;
    }
    // Texts are trimmed and lowercased first, so " Yes " reads as true and "NO" as false.
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == u"true" || text == u"1" || text == u"yes") {
            return true;
        }
        if (text == u"false" || text == u"0" || text == u"no") {
            return false;
        }
    }
    // A missing argument, null, an array, an object or a text such as "on" ends here, which leaves
    // the default to the caller; recordTool takes true for it.
    return std::nullopt;
}

QString folderPath(const BrowserRecorder &recorder)
{
    return QDir::toNativeSeparators(recorder.folder());
}

} // namespace

// A recorder can have stopped while its entry is still in m_recordings, so the entry alone does
// not prove a running recording. Null means that nothing is being recorded in this tab.
std::shared_ptr<BrowserRecorder> BrowserAgentController::recorderForView(const QUuid &sessionId) const
{
    const std::shared_ptr<BrowserRecorder> recorder = m_recordings.value(sessionId);
    return recorder && !recorder->isStopped() ? recorder : nullptr;
}

// Prefers the tab's own recording and otherwise falls back to the one recording there is,
// whichever tab it belongs to. An agent whose calls now go to tab B can therefore ask about or
// stop the recording it began in tab A. Unlike recorderForView, it does not look at isStopped.
std::shared_ptr<BrowserRecorder> BrowserAgentController::currentRecording(const QUuid &sessionId) const
{
    if (std::shared_ptr<BrowserRecorder> own = m_recordings.value(sessionId)) {
        return own;
    }
    // The size test also guards begin(), which must not be read on an empty map. With several
    // entries there is no telling which one is meant, so the answer is null.
    return m_recordings.size() == 1 ? m_recordings.begin().value() : nullptr;
}

// Gives whole seconds with the fraction cut off: 12,900 ms reads as "12". The time comes from the
// wall clock, which can be set back during a recording, so a negative span is raised to 0.
QString BrowserAgentController::recordingElapsed(const BrowserRecorder &recorder) const
{
    const std::optional<QDateTime> started = recorder.startedAt();
    if (!started) {
        return QStringLiteral("0");
    }
    return QString::number(std::max<qint64>(0, started->msecsTo(QDateTime::currentDateTimeUtc()) / 1000));
}

// The recorder is taken by value so that the coroutine itself keeps it alive: the map entry is
// dropped before the wait for saving begins. Both recordTool and the time limit's timer stop a
// recording through here.
QCoro::Task<std::variant<BrowserRecorder::Result, QString>> BrowserAgentController::stopRecording(
    std::shared_ptr<BrowserRecorder> recorder)
{
    using Outcome = std::variant<BrowserRecorder::Result, QString>;
    // The entry goes before the first co_await, so a second stop that arrives during saving no
    // longer finds this recording. The comparison leaves the entry alone when the same tab already
    // holds a different recorder.
    if (m_recordings.value(recorder->sessionId()) == recorder) {
        m_recordings.remove(recorder->sessionId());
    }
    // The grants are dropped before it is known whether saving works, so a failed save ends them
    // as well.
    if (BrowserAgentApprovals *gate = m_world.approvals()) {
        gate->clearRecordingGrants();
    }
    // The page's drawn pointer goes with the recording.
    if (BrowserAgentPage *page = livePage(recorder->sessionId())) {
        // Started but not awaited, so a slow or hung page cannot hold up the saving. The script
        // tests for the global first because a page may not have the agents' object, and the empty
        // handler drops the answer, errors included.
        QCoro::connect(page->callJS(QStringLiteral("if (globalThis.__brambletAgent) "
                                                   "await globalThis.__brambletAgent.run('end_recording', {});"),
                                    QJsonObject(), BrowserAgentPage::World::agent, jsTimeoutMs),
                       this, [](const BrowserAgentPage::ScriptResult &) {});
    }
    // Wraps the recorder's callback style in the form awaitCallback takes. The lambda holds its
    // own reference to the recorder.
    const std::function<void(std::function<void(Outcome)>)> stop = [recorder](std::function<void(Outcome)> done) {
        recorder->stop(std::move(done));
    };
    const Outcome unanswered = QStringLiteral("The recording could not be saved: the recorder gave no answer.");
    const Outcome outcome = co_await awaitCallback<Outcome>(stop, -1, unanswered);
    // Only a saved recording completes the guide task; an error text does not. This holds for a
    // stop by the time limit too.
    if (std::holds_alternative<BrowserRecorder::Result>(outcome)) {
        m_world.completeGuideTask(GuideTask::agentRecord);
    }
    co_return outcome;
}

// Missing or non-text actions read as status, so a malformed call neither starts nor stops
// anything. Case and outer spaces do not matter: " STOP " is stop.
QCoro::Task<ToolResult> BrowserAgentController::recordTool(QUuid sessionId, QJsonObject arguments, Caller caller)
{
    const QJsonValue actionValue = arguments.value(QLatin1String("action"));
    const QString action =
        actionValue.isString() ? actionValue.toString().trimmed().toLower() : QStringLiteral("status");

    if (action == QLatin1String("status")) {
        // This may be another tab's recording, which is why the answer names the recorder's own
        // tab and not the one the call was made for.
        const std::shared_ptr<BrowserRecorder> current = currentRecording(sessionId);
        if (!current) {
            co_return makeToolTextResult(QStringLiteral("No recording is running."));
        }
        co_return makeToolTextResult(QStringLiteral("Recording tab [") + shortId(current->sessionId()) +
                                     QStringLiteral("] for ") + recordingElapsed(*current) + QStringLiteral(" s, to ") +
                                     folderPath(*current) + QLatin1Char('.'));
    }

    if (action == QLatin1String("stop")) {
        const std::shared_ptr<BrowserRecorder> current = currentRecording(sessionId);
        if (!current) {
            // Having nothing to stop is an error, while the same state under status is a plain
            // answer.
            co_return makeToolErrorResult(QStringLiteral("No recording is running."));
        }
        const std::variant<BrowserRecorder::Result, QString> stopped = co_await stopRecording(current);
        if (const auto *failed = std::get_if<QString>(&stopped)) {
            co_return makeToolErrorResult(*failed);
        }
        const BrowserRecorder::Result result = std::get<BrowserRecorder::Result>(stopped);
        // The duration keeps one decimal, so 12.34 reads as 12.3. The two arg calls apply to the
        // middle literal alone; the folder is joined on afterwards, so a path that contains "%1"
        // comes out unchanged.
        co_return makeToolTextResult(
            QStringLiteral("Saved a ") + QString::asprintf("%.1f", result.duration) +
            QStringLiteral(" s recording with %1 moves and %2 clicks to ").arg(result.moves).arg(result.clicks) +
            QDir::toNativeSeparators(result.folder) + QStringLiteral(": recording.mov and timeline.json."));
    }

    if (action != QLatin1String("start")) {
        co_return makeToolErrorResult(QStringLiteral("action must be start, stop or status."));
    }
    const bool drawsCursor = booleanArgument(arguments.value(QLatin1String("cursor"))).value_or(true);
    if (const std::shared_ptr<BrowserRecorder> current = currentRecording(sessionId)) {
        co_return makeToolErrorResult(QStringLiteral("A recording is already running (") + recordingElapsed(*current) +
                                      QStringLiteral(" s so far, in tab [") + shortId(current->sessionId()) +
                                      QStringLiteral("]). Stop it with action=stop first."));
    }
    if (!m_recordings.isEmpty()) {
        co_return makeToolErrorResult(QStringLiteral("Another tab is being recorded. Stop that recording first."));
    }
    // Asked before the approval, so the user is not bothered about a tab that cannot be recorded
    // anyway.
    if (const std::optional<QString> refused = m_world.checkCanRecord(sessionId)) {
        co_return makeToolErrorResult(*refused);
    }
    BrowserAgentApprovals *gate = m_world.approvals();
    // With no way to ask the user there is no recording; a missing gate counts as a refusal, not
    // as consent.
    if (gate == nullptr) {
        co_return makeToolErrorResult(QStringLiteral("Bramblet cannot ask the user for approval right now."));
    }
    using Outcome = BrowserAgentApprovals::Outcome;
    // This plain pointer is used only here, before the wait. The address is copied out now because
    // the page may be gone by the time the user answers.
    BrowserAgentPage *page = livePage(sessionId);
    const std::optional<QUrl> url = page ? page->url() : std::nullopt;
    const std::optional<QUuid> agentSessionId = caller.agentSessionId;
    const QString agentName = agentDisplayName(caller);
    const std::optional<QUuid> projectId = approvalProjectId(caller, sessionId);
    // The gate can be destroyed before the question is put, so the lambda holds a guarded pointer.
    // It calls done in that case too, with a denial, so that the waiting coroutine gets an answer.
    QPointer<BrowserAgentApprovals> guarded(gate);
    const std::function<void(std::function<void(Outcome)>)> ask = [guarded, url, agentSessionId, agentName,
                                                                   projectId](std::function<void(Outcome)> done) {
        if (guarded) {
            guarded->checkRecording(url, agentSessionId, agentName, projectId, std::move(done));
        } else {
            done(Outcome::denied(QStringLiteral("The request was dismissed.")));
        }
    };
    const Outcome dismissed = Outcome::denied(QStringLiteral("The request was dismissed."));
    const Outcome permission = co_await awaitCallback<Outcome>(ask, -1, dismissed);
    // Everything but an outright approval ends the call, and the gate's own message goes to the
    // agent.
    if (permission.kind != Outcome::Kind::allowed) {
        co_return makeToolErrorResult(permission.message);
    }
    // Two agents may have waited for the user at once: only the first one records.
    if (!m_recordings.isEmpty()) {
        co_return makeToolErrorResult(QStringLiteral(
            "Another tab started recording while this one waited for approval. Stop that recording first."));
    }
    auto started = m_world.startRecording(sessionId);
    if (const auto *failed = std::get_if<QString>(&started)) {
        // The gate is fetched again instead of reusing the pointer from before the wait, which may
        // no longer be valid.
        if (m_world.approvals()) {
            m_world.approvals()->clearRecordingGrants();
        }
        co_return makeToolErrorResult(*failed);
    }
    const std::shared_ptr<BrowserRecorder> recorder = std::get<std::shared_ptr<BrowserRecorder>>(started);
    recorder->drawsCursor = drawsCursor;
    // There is no co_await between the emptiness check after the approval and this insert, so
    // another call on the same thread cannot get in between. A wait added here would let two
    // recordings start.
    m_recordings.insert(sessionId, recorder);
    // Stops this very recording after its time, unless it was stopped or replaced before.
    const std::weak_ptr<BrowserRecorder> weak = recorder;
    // The timer holds only a weak pointer, so it does not keep a finished recorder in memory for
    // the rest of the limit. With this as its context object, it does not fire once the controller
    // is destroyed.
    QTimer::singleShot(m_options.recordingLimitMs, this, [this, weak, sessionId] {
        const std::shared_ptr<BrowserRecorder> still = weak.lock();
        if (still && m_recordings.value(sessionId) == still) {
            // No agent call is waiting for this stop, so its result is dropped.
            QCoro::connect(stopRecording(still), this, [](const std::variant<BrowserRecorder::Result, QString> &) {});
        }
    });
    // The minutes come from recordingLimitSeconds, where 900 gives 15, while the timer runs on
    // m_options.recordingLimitMs. Whoever changes one has to keep the other in step.
    co_return makeToolTextResult(
        QStringLiteral("Recording tab [") + shortId(sessionId) + QStringLiteral("] to ") + folderPath(*recorder) +
        QStringLiteral(".\n") +
        (drawsCursor
             ? QStringLiteral("The video shows your cursor as a plain arrow, so move and click like a person using the "
                              "page.")
             : QStringLiteral("The cursor is not drawn on the page, so the video has none.")) +
        QStringLiteral(
            " Moves, clicks and page loads are logged to timeline.json, and moves, scrolling and typing take "
            "the time a person would. Keep the tab on screen and its size unchanged. Stop with "
            "browser_record action=stop; the recording stops by itself after ") +
        QString::number(recordingLimitSeconds / 60) + QStringLiteral(" minutes."));
}

} // namespace bramblet
