// browser_console and browser_network: the page's console messages and its fetch/XHR calls.

#include "browser_agent/BrowserAgentController.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace bramblet {

namespace {

// Fractions are cut off toward zero, so 12.7 becomes 12. Anything that is not a JSON number gives
// no value, which lets callers tell "not reported" from 0.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    return value.isDouble() ? std::optional<qint64>(qint64(value.toDouble())) : std::nullopt;
}

std::optional<QString> textOf(const QJsonValue &value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The result always lies between 1 and `most`. With a fallback of 50 and a most of 300, a missing
// limit gives 50, 0 gives 1 and 9999 gives 300.
qint64 limitOf(const QJsonObject &arguments, qint64 fallback, qint64 most)
{
    const std::optional<qint64> limit = wholeNumber(arguments.value(QLatin1String("limit")));
    return std::clamp<qint64>(limit.value_or(fallback), 1, most);
}

// Line breaks become spaces so that each entry stays on one line of the tool's answer. A cut text
// is one character longer than `most`, because the ellipsis is added after the cut.
QString oneLine(QString text, qsizetype most)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.size() > most ? text.left(most) + QChar(0x2026) : text;
}

// Formats in local time, with milliseconds so that entries close together can be told apart.
QString clock(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace

// Turns one record from the page into a log entry. Type, method and URL get fallbacks, while the
// other fields stay absent when the page sent none, and the formatting below depends on that
// difference.
void BrowserAgentController::recordNetworkMessage(const QUuid &sessionId, const QJsonObject &message)
{
    NetworkEntry entry;
    // The counter is shared by all tabs, so an id names one request across all of them, and the
    // ids within one tab may have gaps.
    entry.id = ++m_networkCounter;
    const QJsonValue started = message.value(QLatin1String("started"));
    entry.startedAtMs = started.isDouble() ? qint64(started.toDouble()) : QDateTime::currentMSecsSinceEpoch();
    entry.type = pageText(textOf(message.value(QLatin1String("type"))).value_or(QStringLiteral("fetch")));
    entry.method = pageText(textOf(message.value(QLatin1String("method"))).value_or(QStringLiteral("GET"))).toUpper();
    entry.url = pageText(textOf(message.value(QLatin1String("url"))).value_or(QString()));
    entry.status = wholeNumber(message.value(QLatin1String("status")));
    entry.duration = wholeNumber(message.value(QLatin1String("duration")));
    entry.responseSize = wholeNumber(message.value(QLatin1String("responseSize")));
    // Passes a string through pageText and keeps a missing one missing. An empty body therefore
    // still counts as recorded.
    const auto clean = [&](const char *key) -> std::optional<QString> {
        const std::optional<QString> text = textOf(message.value(QLatin1String(key)));
        return text ? std::optional<QString>(pageText(*text)) : std::nullopt;
    };
    entry.statusText = clean("statusText");
    entry.contentType = clean("contentType");
    entry.requestBody = clean("requestBody");
    entry.responseBody = clean("responseBody");
    entry.error = clean("error");
    QList<NetworkEntry> &log = m_network[sessionId];
    log.append(entry);
    // The oldest entries go first. A request dropped here can no longer be looked up by its id in
    // networkTool.
    while (log.size() > maxNetworkEntries) {
        log.removeFirst();
    }
}

void BrowserAgentController::recordConsoleMessage(const QUuid &sessionId, const QJsonObject &message)
{
    static const QStringList levels{QStringLiteral("log"), QStringLiteral("warn"), QStringLiteral("error"),
                                    QStringLiteral("info"), QStringLiteral("debug")};
    ConsoleEntry entry;
    const QString level = message.value(QLatin1String("level")).toString();
    // The match is exact and case-sensitive, and an unknown level is stored as "log". consoleTool
    // can therefore compare against these five names alone.
    entry.level = levels.contains(level) ? level : QStringLiteral("log");
    entry.message = pageText(message.value(QLatin1String("message")).toString());
    entry.source = pageText(message.value(QLatin1String("source")).toString());
    const QJsonValue at = message.value(QLatin1String("timestamp"));
    entry.timestampMs = at.isDouble() ? qint64(at.toDouble()) : QDateTime::currentMSecsSinceEpoch();
    QList<ConsoleEntry> &log = m_console[sessionId];
    log.append(entry);
    while (log.size() > maxConsoleEntries) {
        log.removeFirst();
    }
}

// Moves what the page's monitor has collected into the tab's console, network and dialog records.
// False means nothing was taken: the page is gone, the script failed or there is no monitor in it.
QCoro::Task<bool> BrowserAgentController::drainPage(QUuid sessionId)
{
    QPointer<BrowserAgentPage> page = livePage(sessionId);
    if (!page) {
        co_return false;
    }
    // splice(0) empties each array as it reads it, so a record is handed over once and the next
    // drain starts with newer ones. The records travel as one JSON string; without a monitor the
    // script returns null, which the string test below turns into false.
    const QString body =
        QStringLiteral("const m = globalThis.__brambletMonitor; if (!m) return null; "
                       "return JSON.stringify({ console: m.console.splice(0), network: m.network.splice(0), dialogs: "
                       "m.dialogs.splice(0) });");
    const QJsonObject none;
    const BrowserAgentPage::ScriptResult answer =
        co_await page->callJS(body, none, BrowserAgentPage::World::page, jsTimeoutMs);
    if (!answer.ok() || !answer.value->isString()) {
        co_return false;
    }
    const QJsonObject records = QJsonDocument::fromJson(answer.value->toString().toUtf8()).object();
    for (const QJsonValue &message : records.value(QLatin1String("console")).toArray()) {
        recordConsoleMessage(sessionId, message.toObject());
    }
    for (const QJsonValue &message : records.value(QLatin1String("network")).toArray()) {
        recordNetworkMessage(sessionId, message.toObject());
    }
    // The page answered these itself while the agent acted (see the monitor); an armed answer it
    // used is used up here too.
    for (const QJsonValue &item : records.value(QLatin1String("dialogs")).toArray()) {
        const QJsonObject dialog = item.toObject();
        const QString outcome = pageText(dialog.value(QLatin1String("outcome")).toString());
        // The ending is the same one that autoAnswerDialog writes. Without this reset, the copy of
        // the answer held here would serve a second dialog after the page had already used it.
        if (outcome.endsWith(QLatin1String("(armed by browser_dialog)")) && m_activity.contains(sessionId)) {
            m_activity[sessionId].armedDialog.reset();
        }
        // The page gives the dialog's time in epoch milliseconds, while records use nowMs(), so
        // only the age is carried over. A dialog from 1500 ms ago is stored as nowMs() - 1500. A
        // time ahead of the system clock gives a negative age, which is raised to 0 so that no
        // record lies in the future.
        const qint64 ageMs = QDateTime::currentMSecsSinceEpoch() - qint64(dialog.value(QLatin1String("at")).toDouble());
        recordDialog(sessionId,
                     DialogRecord{pageText(dialog.value(QLatin1String("kind")).toString()),
                                  pageText(dialog.value(QLatin1String("message")).toString()), outcome,
                                  nowMs() - std::max<qint64>(0, ageMs)});
    }
    co_return true;
}

// Units step by 1024 and have one decimal above bytes: 1023 gives "1023 B", 1536 gives "1.5 KB"
// and 5242880 gives "5.0 MB".
QString BrowserAgentController::formatByteCount(qint64 count)
{
    if (count < 1024) {
        return QString::number(count) + QStringLiteral(" B");
    }
    if (count < 1048576) {
        return QString::asprintf("%.1f KB", double(count) / 1024.0);
    }
    return QString::asprintf("%.1f MB", double(count) / 1048576.0);
}

// Gives the one-line form used in the list and at the top of the detail, for example "#7 GET 200
// /items (fetch, 35ms, application/json, 1.5 KB)". An error takes precedence over a status, "?"
// stands for a request with neither, and details that were not reported are left out.
QString BrowserAgentController::networkEntryLine(const NetworkEntry &entry)
{
    QString outcome = QStringLiteral("?");
    if (entry.error) {
        outcome = QStringLiteral("FAILED (") + *entry.error + QLatin1Char(')');
    } else if (entry.status) {
        outcome = QString::number(*entry.status);
    }
    QStringList details{entry.type};
    if (entry.duration) {
        details.append(QString::number(*entry.duration) + QStringLiteral("ms"));
    }
    if (entry.contentType && !entry.contentType->isEmpty()) {
        // Drops the parameters, so "text/html; charset=utf-8" is shown as "text/html". A value
        // made only of semicolons leaves no pieces and is shown whole, which also keeps first()
        // from being called on an empty list.
        const QStringList pieces = entry.contentType->split(QLatin1Char(';'), Qt::SkipEmptyParts);
        details.append(pieces.isEmpty() ? *entry.contentType : pieces.first());
    }
    if (entry.responseSize) {
        details.append(formatByteCount(*entry.responseSize));
    }
    return QLatin1Char('#') + QString::number(entry.id) + QLatin1Char(' ') + entry.method + QLatin1Char(' ') + outcome +
        QLatin1Char(' ') + oneLine(entry.url, 300) + QStringLiteral(" (") + details.join(QStringLiteral(", ")) +
        QLatin1Char(')');
}

// Starts with the list line and adds the start time, status text and bodies. The bodies are
// printed as they are stored; nothing is shortened here, although the headings name a size.
QString BrowserAgentController::networkEntryDetail(const NetworkEntry &entry)
{
    QStringList lines{networkEntryLine(entry), QStringLiteral("Started: ") + clock(entry.startedAtMs)};
    if (entry.statusText && !entry.statusText->isEmpty()) {
        lines.append(QStringLiteral("Status text: ") + *entry.statusText);
    }
    if (entry.requestBody) {
        lines.append(QString());
        lines.append(QStringLiteral("Request body (first 2 KB):"));
        lines.append(*entry.requestBody);
    }
    if (entry.responseBody) {
        lines.append(QString());
        // The total is added only when the size is known: 20480 gives "Response body (first 8 KB
        // of 20.0 KB):".
        lines.append(QStringLiteral("Response body (first 8 KB") +
                     (entry.responseSize ? QStringLiteral(" of ") + formatByteCount(*entry.responseSize) : QString()) +
                     QStringLiteral("):"));
        lines.append(*entry.responseBody);
    } else if (!entry.error) {
        lines.append(QString());
        lines.append(QStringLiteral("Response body not recorded (binary, streaming, opaque, or larger than 256 KB)."));
    }
    return lines.join(QLatin1Char('\n'));
}

// Answers from the messages already recorded for the tab and does not read the page itself;
// drainPage brings new ones in. The level and search filters apply first, and the limit then
// counts only what passed them.
QCoro::Task<ToolResult> BrowserAgentController::consoleTool(QUuid sessionId, QJsonObject arguments)
{
    if (arguments.value(QLatin1String("clear")) == QJsonValue(true)) {
        // Clearing empties both this log and the console kept by the world. It returns at once, so
        // other arguments in the same call have no effect.
        m_console[sessionId].clear();
        m_world.clearConsole(sessionId);
        co_return makeToolTextResult(QStringLiteral("Cleared the console history for this tab."));
    }
    const QJsonValue levelValue = arguments.value(QLatin1String("level"));
    const QString level = levelValue.isString() ? levelValue.toString().toLower() : QStringLiteral("all");
    const QString search = arguments.value(QLatin1String("search")).toString();
    QList<ConsoleEntry> kept;
    for (const ConsoleEntry &entry : m_console.value(sessionId)) {
        bool keep = true;
        // "errors" keeps errors alone, while "warnings" keeps warnings and errors. "log", "info"
        // and "debug" match only their own level, and any other word keeps everything, as "all"
        // does.
        if (level == QLatin1String("errors") || level == QLatin1String("error")) {
            keep = entry.level == QLatin1String("error");
        } else if (level == QLatin1String("warnings") || level == QLatin1String("warn")) {
            keep = entry.level == QLatin1String("warn") || entry.level == QLatin1String("error");
        } else if (level == QLatin1String("log") || level == QLatin1String("info") || level == QLatin1String("debug")) {
            keep = entry.level == level;
        }
        if (keep && !search.isEmpty()) {
            // The search ignores case and looks at the message only, not at its source.
            keep = entry.message.contains(search, Qt::CaseInsensitive);
        }
        if (keep) {
            kept.append(entry);
        }
    }
    if (kept.isEmpty()) {
        co_return makeToolTextResult(
            QStringLiteral("No console messages") +
            (level == QLatin1String("all") ? QString() : QStringLiteral(" at level ") + level) +
            QStringLiteral(" for this tab since it loaded or was last cleared."));
    }
    const qint64 limit = limitOf(arguments, 50, 300);
    // The newest messages are shown, in the order they came. With 120 kept and a limit of 50, the
    // loop below runs from index 70 to 119 and the heading says 50 of 120.
    const qsizetype shown = std::min<qsizetype>(limit, kept.size());
    const QMap<QUuid, BrowserSession> sessions = m_world.browserSessions();
    // The world may no longer list the session, in which case the heading says "this tab" in place
    // of an address.
    const QString address =
        sessions.contains(sessionId) ? pageText(sessions.value(sessionId).url) : QStringLiteral("this tab");
    QStringList lines{
        QStringLiteral("Console for %1 — %2 of %3 messages, oldest first:").arg(address).arg(shown).arg(kept.size())};
    for (qsizetype i = kept.size() - shown; i < kept.size(); ++i) {
        const ConsoleEntry &entry = kept[i];
        lines.append(QLatin1Char('[') + clock(entry.timestampMs) + QStringLiteral("] ") + entry.level.toUpper() +
                     QLatin1Char(' ') + oneLine(entry.message, 2000) +
                     (entry.source.isEmpty() ? QString() : QStringLiteral("  (") + entry.source + QLatin1Char(')')));
    }
    co_return makeToolTextResult(lines.join(QLatin1Char('\n')));
}

// The arguments are tried in a fixed order: clear, resources, id, and then the filtered list. The
// first that applies decides the answer, so a filter has no effect on a lookup by id.
QCoro::Task<ToolResult> BrowserAgentController::networkTool(QUuid sessionId, QJsonObject arguments)
{
    if (arguments.value(QLatin1String("clear")) == QJsonValue(true)) {
        m_network[sessionId].clear();
        co_return makeToolTextResult(QStringLiteral("Cleared the request history for this tab."));
    }
    if (arguments.value(QLatin1String("resources")) == QJsonValue(true)) {
        ToolResult result = co_await resourceTimings(sessionId, arguments);
        co_return result;
    }
    const QList<NetworkEntry> log = m_network.value(sessionId);
    const QJsonValue idValue = arguments.value(QLatin1String("id"));
    std::optional<qint64> id = wholeNumber(idValue);
    // The list prints ids as "#12", so that form is accepted back along with a plain number. " #12
    // " is stripped to "12" and gives 12. Text that is not a number leaves the id unset, and the
    // call goes on to the list.
    if (idValue.isString()) {
        QString text = idValue.toString();
        while (text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char(' '))) {
            text.remove(0, 1);
        }
        while (text.endsWith(QLatin1Char('#')) || text.endsWith(QLatin1Char(' '))) {
            text.chop(1);
        }
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok) {
            id = number;
        }
    }
    if (id) {
        for (const NetworkEntry &entry : log) {
            if (entry.id == *id) {
                co_return makeToolTextResult(networkEntryDetail(entry));
            }
        }
        // Reached for an id that never belonged to this tab as well as for one that was cleared or
        // pushed out of the log by newer requests.
        co_return makeToolErrorResult(QStringLiteral("No request #%1 in this tab's history.").arg(*id));
    }
    const QString filter = arguments.value(QLatin1String("filter")).toString();
    const bool failedOnly = arguments.value(QLatin1String("failed_only")) == QJsonValue(true);
    QList<NetworkEntry> kept;
    for (const NetworkEntry &entry : log) {
        // The filter matches any part of the URL or the whole method, both without regard to case.
        // "post" keeps all POST requests and also URLs containing "post", while "pos" can match
        // only through the URL.
        if (!filter.isEmpty() && !entry.url.contains(filter, Qt::CaseInsensitive) &&
            entry.method.compare(filter, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // A request failed if it has an error or a status of 400 or more. A 304 is left out, and
        // so is a request with neither an error nor a status.
        if (failedOnly && !entry.error && !(entry.status && *entry.status >= 400)) {
            continue;
        }
        kept.append(entry);
    }
    if (kept.isEmpty()) {
        const bool filtered =
            arguments.contains(QLatin1String("filter")) || arguments.contains(QLatin1String("failed_only"));
        co_return makeToolTextResult(QStringLiteral("No fetch/XHR requests recorded for this tab") +
                                     (filtered ? QStringLiteral(" that match") : QString()) +
                                     QStringLiteral(". Only fetch() and XMLHttpRequest calls from the page are "
                                                    "recorded; pass resources=true to list images, scripts and "
                                                    "stylesheets."));
    }
    const qint64 limit = limitOf(arguments, 50, 300);
    // As in consoleTool, the limit keeps the newest requests and the loop shows them oldest first.
    const qsizetype shown = std::min<qsizetype>(limit, kept.size());
    QStringList lines{QStringLiteral("Requests (fetch/XHR) — %1 of %2, oldest first. Pass id for headers-free detail "
                                     "with bodies:")
                          .arg(shown)
                          .arg(kept.size())};
    for (qsizetype i = kept.size() - shown; i < kept.size(); ++i) {
        lines.append(networkEntryLine(kept[i]));
    }
    co_return makeToolTextResult(lines.join(QLatin1Char('\n')));
}

// Asks the live page for its Resource Timing entries at the time of the call. Nothing is stored,
// so these resources have no ids and do not enter the request log.
QCoro::Task<ToolResult> BrowserAgentController::resourceTimings(QUuid sessionId, QJsonObject arguments)
{
    QPointer<BrowserAgentPage> page = livePage(sessionId);
    // One error serves all three failures below: no page, a script without a string result, and
    // text that is not a JSON array.
    const ToolResult unreadable = makeToolErrorResult(QStringLiteral("Could not read resource timings from the page."));
    if (!page) {
        co_return unreadable;
    }
    // The size is the transferred size, or the encoded body size when that is 0, or else 0.
    // Engines without responseStatus yield status 0, and the formatting below treats 0 as "not
    // reported" for both.
    const QString body = QStringLiteral(
        "return JSON.stringify(performance.getEntriesByType('resource').map((e) => ({ name: e.name, type: "
        "e.initiatorType, duration: Math.round(e.duration), size: e.transferSize || e.encodedBodySize || 0, "
        "status: typeof e.responseStatus === 'number' ? e.responseStatus : 0 })));");
    const QJsonObject none;
    const BrowserAgentPage::ScriptResult answer =
        co_await page->callJS(body, none, BrowserAgentPage::World::page, jsTimeoutMs);
    if (!answer.ok() || !answer.value->isString()) {
        co_return unreadable;
    }
    const QJsonDocument document = QJsonDocument::fromJson(answer.value->toString().toUtf8());
    if (!document.isArray()) {
        co_return unreadable;
    }
    const QString filter = arguments.value(QLatin1String("filter")).toString();
    QList<QJsonObject> kept;
    for (const QJsonValue &item : document.array()) {
        const QJsonObject entry = item.toObject();
        // The name matches on any part without regard to case, but the type must be equal, case
        // included. "img" finds every resource of type img and any address containing those
        // letters.
        if (!filter.isEmpty() && !entry.value(QLatin1String("name")).toString().contains(filter, Qt::CaseInsensitive) &&
            entry.value(QLatin1String("type")).toString() != filter) {
            continue;
        }
        kept.append(entry);
    }
    if (kept.isEmpty()) {
        co_return makeToolTextResult(QStringLiteral("No resources match."));
    }
    // The default and the ceiling are higher than for requests. With 640 matches and no limit
    // given, the last 100 are shown, from index 540 to 639.
    const qint64 limit = limitOf(arguments, 100, 500);
    const qsizetype shown = std::min<qsizetype>(limit, kept.size());
    QStringList lines{QStringLiteral("Resources loaded by the current page (Resource Timing) — %1 of %2. Status is "
                                     "shown where the engine reports it; cross-origin sizes are often 0:")
                          .arg(shown)
                          .arg(kept.size())};
    for (qsizetype i = kept.size() - shown; i < kept.size(); ++i) {
        const QJsonObject &entry = kept[i];
        const qint64 status = qint64(entry.value(QLatin1String("status")).toDouble());
        const qint64 size = qint64(entry.value(QLatin1String("size")).toDouble());
        const QString type = entry.value(QLatin1String("type")).toString();
        // Status and size appear only from 1 upward: a full line reads "200 img /logo.png (12ms,
        // 4.0 KB)", and with both at 0 it is "img /logo.png (12ms)". pageText is applied here
        // because these entries come straight from the page and not through the record methods.
        lines.append((status >= 1 ? QString::number(status) + QLatin1Char(' ') : QString()) +
                     (type.isEmpty() ? QStringLiteral("?") : pageText(type)) + QLatin1Char(' ') +
                     oneLine(pageText(entry.value(QLatin1String("name")).toString()), 300) + QStringLiteral(" (") +
                     QString::number(qint64(entry.value(QLatin1String("duration")).toDouble())) + QStringLiteral("ms") +
                     (size >= 1 ? QStringLiteral(", ") + formatByteCount(size) : QString()) + QLatin1Char(')'));
    }
    co_return makeToolTextResult(lines.join(QLatin1Char('\n')));
}

} // namespace bramblet
