// browser_dialog and the automatic answers to a page's JavaScript dialogs while an agent acts.

#include "browser_agent/BrowserAgentController.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>

namespace bramblet {

namespace {

const QString closedText = QStringLiteral("closed with OK automatically");
const QString dismissedText = QStringLiteral("dismissed automatically (use browser_dialog to accept the next one)");
// An armed answer only serves a dialog that opens while an agent is acting in the tab or within 10 s
// after: a later dialog is one the person opened, and accepting it for them would be wrong.
const QString armedWindowText =
    QStringLiteral(" The answer holds while an agent is acting in this tab and for 10 seconds after; a dialog that "
                   "opens later goes to the person and the armed answer is dropped.");

} // namespace

// Both paths that answer a dialog end here: autoAnswerDialog for dialogs the browser asks about,
// and drainPage for those the page answered itself. Records are appended in the order they arrive
// and the oldest fall out beyond maxDialogRecords. The tab's activity entry is created if it has
// none yet.
void BrowserAgentController::recordDialog(const QUuid &sessionId, DialogRecord record)
{
    QList<DialogRecord> &dialogs = m_activity[sessionId].dialogs;
    dialogs.append(std::move(record));
    while (dialogs.size() > maxDialogRecords) {
        dialogs.removeFirst();
    }
}

// No value means that no automatic answer is given; this happens whenever no agent is active in
// the tab, and such a dialog is not recorded. Otherwise an armed answer wins for every kind of
// dialog, then an alert is accepted, and anything else is dismissed.
std::optional<BrowserAgentController::DialogAnswer> BrowserAgentController::autoAnswerDialog(
    const QUuid &sessionId, const QString &kind, const QString &message, const std::optional<QString> &defaultText)
{
    if (!isAgentActive(sessionId)) {
        // The agent's window is over: what it armed is not the user's answer.
        if (m_activity.contains(sessionId)) {
            m_activity[sessionId].armedDialog.reset();
        }
        return std::nullopt;
    }
    Activity &activity = m_activity[sessionId];
    DialogAnswer answer;
    QString outcome;
    if (activity.armedDialog) {
        // Copied before the reset, because the reset destroys the stored answer. Each armed answer
        // serves one dialog only.
        const ArmedDialog armed = *activity.armedDialog;
        activity.armedDialog.reset();
        if (armed.accept) {
            answer.accept = true;
            // The text falls back in steps: the armed text, then the page's default, then an empty
            // string. With no armed text and a default of "Bob", the prompt is accepted with
            // "Bob". The result always holds a value, so reading *answer.text below is valid.
            answer.text = armed.text ? armed.text : defaultText ? defaultText : std::optional<QString>(QString());
            outcome = kind == QLatin1String("prompt")
                ? QStringLiteral("accepted with \"") + *answer.text + QStringLiteral("\" (armed by browser_dialog)")
                : QStringLiteral("accepted (armed by browser_dialog)");
        } else {
            outcome = QStringLiteral("dismissed (armed by browser_dialog)");
        }
    } else if (kind == QLatin1String("alert")) {
        answer.accept = true;
        outcome = closedText;
    } else {
        outcome = dismissedText;
    }
    recordDialog(sessionId, DialogRecord{kind, pageText(message), outcome, nowMs()});
    return answer;
}

// Every valid action, arming included, also returns the list of recent dialogs, and a missing or
// non-string action counts as "list". Arming only changes m_activity; pushDialogState is what
// carries the armed answer into the page.
ToolResult BrowserAgentController::dialogTool(const QUuid &sessionId, const QJsonObject &arguments)
{
    const QJsonValue actionValue = arguments.value(QLatin1String("action"));
    const QString action = actionValue.isString() ? actionValue.toString().toLower() : QStringLiteral("list");
    QStringList lines;
    Activity &activity = m_activity[sessionId];
    if (action == QLatin1String("accept")) {
        const QJsonValue text = arguments.value(QLatin1String("text"));
        // There is one slot per tab, so arming again replaces the earlier answer. A text that is
        // not a JSON string is stored as absent, which lets autoAnswerDialog use the prompt's
        // default.
        activity.armedDialog =
            ArmedDialog{true, text.isString() ? std::optional<QString>(text.toString()) : std::nullopt};
        lines.append(QStringLiteral("The next JavaScript dialog in this tab will be accepted") +
                     (text.isString() ? QStringLiteral(" with \"") + text.toString() + QLatin1Char('"') : QString()) +
                     QStringLiteral(". Now perform the action that opens it.") + armedWindowText);
    } else if (action == QLatin1String("dismiss")) {
        activity.armedDialog = ArmedDialog{false, std::nullopt};
        lines.append(QStringLiteral("The next JavaScript dialog in this tab will be dismissed.") + armedWindowText);
    } else if (action == QLatin1String("clear")) {
        activity.armedDialog.reset();
        lines.append(QStringLiteral("Cleared the armed dialog response."));
    } else if (action != QLatin1String("list")) {
        return makeToolErrorResult(QStringLiteral("action must be accept, dismiss, clear, or list."));
    }
    if (activity.dialogs.isEmpty()) {
        lines.append(QStringLiteral("No JavaScript dialogs have appeared in this tab during agent actions."));
    } else {
        lines.append(QStringLiteral("Recent dialogs:"));
        // Shows the newest ten, oldest first. With 14 records the loop starts at index 4; with 3
        // records the maximum turns -7 into 0.
        for (qsizetype i = std::max<qsizetype>(0, activity.dialogs.size() - 10); i < activity.dialogs.size(); ++i) {
            const DialogRecord &record = activity.dialogs[i];
            QString message = record.message;
            message.replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (message.size() > 300) {
                message = message.left(300) + QChar(0x2026);
            }
            // The record's time is turned into a time of day through its age. If nowMs() is 50000
            // and atMs is 20000, the difference is -30000, so the time shown lies 30 seconds
            // before the present.
            const QDateTime at = QDateTime::currentDateTime().addMSecs(record.atMs - nowMs());
            lines.append(QLatin1Char('[') + at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") +
                         record.kind + QStringLiteral(": \"") + message + QStringLiteral("\" → ") + record.outcome);
        }
    }
    lines.append(QStringLiteral("While an agent is acting, alerts are closed with OK and confirm/prompt dialogs are "
                                "dismissed unless a response is armed here."));
    return makeToolTextResult(lines.join(QLatin1Char('\n')));
}

// Copies the active window and the armed answer into the page's monitor. The result is false when
// the page is gone, the script fails or the monitor is not installed there.
QCoro::Task<bool> BrowserAgentController::pushDialogState(QUuid sessionId, qint64 activeForMs)
{
    QPointer<BrowserAgentPage> page = livePage(sessionId);
    if (!page) {
        co_return false;
    }
    const std::optional<ArmedDialog> armed = m_activity.value(sessionId).armedDialog;
    QJsonObject state;
    // A duration is sent instead of an end time, and the page adds it to its own Date.now(). For
    // 10000 the window ends ten seconds after the script runs.
    state.insert(QStringLiteral("activeFor"), double(activeForMs));
    if (armed) {
        QJsonObject answer;
        answer.insert(QStringLiteral("accept"), armed->accept);
        // The key is left out when no text was armed, which keeps that case distinct from an armed
        // empty text.
        if (armed->text) {
            answer.insert(QStringLiteral("text"), *armed->text);
        }
        state.insert(QStringLiteral("armed"), answer);
    }
    // "state.armed || null" also overwrites an answer pushed earlier, so pushing with nothing
    // armed disarms the page.
    const QString body = QStringLiteral("const m = globalThis.__brambletMonitor; if (!m) return false; "
                                        "m.agent.activeUntil = Date.now() + state.activeFor; "
                                        "m.agent.armed = state.armed || null; return true;");
    QJsonObject arguments;
    arguments.insert(QStringLiteral("state"), state);
    const BrowserAgentPage::ScriptResult answer =
        co_await page->callJS(body, arguments, BrowserAgentPage::World::page, jsTimeoutMs);
    co_return answer.ok() && answer.value->toBool();
}

} // namespace bramblet
