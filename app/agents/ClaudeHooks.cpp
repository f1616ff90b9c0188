/*
 * Builds the shell commands that Claude Code runs as hooks and merges them into its settings file.
 * Each command reads the event from standard input and posts it to the application's local port
 * with the token from a file. The installer walks a table of hooks, replaces entries recognised by
 * a marker in their command, and hands back new bytes only if something changed. The same commands
 * can also be had as JSON text, without touching the settings file.
 */
#include "agents/ClaudeHooks.h"

#include "agents/ClaudeSettingsFile.h"
#include "model/Log.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace bramblet::ClaudeHooks {

namespace {

// The event first: Claude Code may hand it over on a socket, which cannot be opened again through
// /dev/fd, so it is read whole before anything else and piped on from the shell, byte for byte (the
// dot keeps the trailing line ends a command substitution would drop).
const char *kReadEvent = R"~(ev=$(cat; echo .); ev=${ev%.}; )~";
// Token file and published port. The port is only published while the API runs: without one, or
// with one that is not a plain number, nothing is sent, so the token never goes to a port the
// program does not hold.
const char *kPrelude = R"~(tf="${BRAMBLET_API_TOKEN_FILE:-$HOME/.bramblet/profiles/default/api-token}"; )~"
                       R"~(port="${BRAMBLET_API_PORT:-$(cat "${tf%/*}/api-port" 2>/dev/null)}"; )~"
                       R"~(case "$port" in ''|*[!0-9]*) exit 0;; esac; )~";
// printf with '%s' adds no line end and leaves backslashes and percent signs in the event as they
// are.
const char *kPipeEvent = R"~(printf '%s' "$ev" | )~";
// The header is piped to curl instead of being passed as an argument, which keeps the token out of
// the process list.
const char *kToken = R"~({ printf 'Authorization: Bearer '; cat "$tf" 2>/dev/null; })~";
// The event comes in on a pipe as descriptor 3, the header line on standard input.
const char *kSend = R"~( -H @- -H 'Content-Type: application/json' --data-binary @/dev/fd/3 > /dev/null 2>&1; } 3<&0)~";
// Takes the quoted value after "session_id", so {"session_id":"ab-1"} gives ab-1. It only serves
// to test that the event names a session; the request body is the untouched event.
const char *kSessionIdFromEvent =
    R"~(sid=$(printf '%s\n' "$ev" | sed -n 's/.*"session_id"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' | head -n1); )~";

// The pieces form: read event; head; find port; event | { { header } | curl target ... ; } 3<&0
// tail. The outer group's input is the event, saved as descriptor 3 because the inner pipe takes
// over curl's standard input. A head that opens an `if` needs a tail that closes it, and the port
// is known only after the head.
QString command(const char *head, const char *curlTarget, const char *tail)
{
    return QString::fromUtf8(kReadEvent) + QString::fromUtf8(head) + QString::fromUtf8(kPrelude) +
        QString::fromUtf8(kPipeEvent) + QStringLiteral("{ ") + QString::fromUtf8(kToken) +
        QStringLiteral(" | curl -s -m 3 -X POST ") + QString::fromUtf8(curlTarget) + QString::fromUtf8(kSend) +
        QString::fromUtf8(tail);
}

} // namespace

QString idleHookCommand()
{
    // Inside a job run nothing is sent. `--url-query` encodes the values, so a working directory
    // with spaces or `&` stays one parameter. The closing `exit 0` hides a failed request from
    // Claude Code.
    static const QString text = command(
        R"~([ -n "$BRAMBLET_JOB_RUN_ID" ] && exit 0; )~",
        R"~("http://127.0.0.1:$port/agent-idle" --url-query agent=claude --url-query "agentSessionId=$BRAMBLET_AGENT_SESSION_ID" --url-query "workingDirectory=$(pwd)")~",
        "; exit 0");
    return text;
}

QString sessionHookCommand()
{
    // The session id becomes part of the URL path, where nothing encodes it, so an id with
    // anything but letters, digits and dashes ends the hook. An empty id passes that test and is
    // stopped by the `if`. The joined head is a temporary, which is fine because command() copies
    // it before returning.
    static const QString text = command(
        (QByteArray(kSessionIdFromEvent) +
         R"~(case "$BRAMBLET_AGENT_SESSION_ID" in *[!0-9A-Za-z-]*) exit 0;; esac; )~"
         R"~(if [ -n "$BRAMBLET_AGENT_SESSION_ID" ] && [ -n "$sid" ]; then )~")
            .constData(),
        R"~("http://127.0.0.1:$port/agent-sessions/$BRAMBLET_AGENT_SESSION_ID/session" --url-query source=hook --url-query "agent_pid=$PPID")~",
        "; fi; exit 0");
    return text;
}

QString folderHookCommand()
{
    // Here the id travels as an encoded query value, so it needs no character test, only to be
    // set.
    static const QString text = command(
        R"~(if [ -n "$BRAMBLET_AGENT_SESSION_ID" ]; then )~",
        R"~("http://127.0.0.1:$port/agent-folder" --url-query "agent=$BRAMBLET_AGENT_SESSION_ID" --url-query "pid=$PPID")~",
        "; fi; exit 0");
    return text;
}

namespace {

struct HookSpec {
    const char *event;
    // Text that marks a command as ours, whatever its exact wording. It must occur in the command
    // built for its row and in no other command under the same event, or the rows would remove
    // each other's entries.
    const char *marker;
    // Null writes no "matcher" key.
    const char *matcher;
    QString (*command)();
    const char *logLine;
};

// SessionStart has two rows whose markers do not occur in each other's command, so both entries
// can stand side by side. An event added here also belongs in the shape check of
// installClaudeHooks().
const HookSpec kHooks[] = {
    {"Notification", "agent-idle", "idle_prompt", &idleHookCommand, "Installed Claude idle_prompt hook"},
    {"SessionStart", "/agent-sessions/", nullptr, &sessionHookCommand, "Installed Claude SessionStart hook"},
    {"SessionStart", "/agent-folder", nullptr, &folderHookCommand, "Installed Claude SessionStart folder hook"},
    {"PostToolUse", "/agent-folder", "EnterWorktree|ExitWorktree", &folderHookCommand,
     "Installed Claude PostToolUse folder hook"},
};

QJsonObject hookEntry(const QString &command, const std::optional<QString> &matcher)
{
    QJsonObject hook{{QStringLiteral("type"), QStringLiteral("command")}, {QStringLiteral("command"), command}};
    QJsonObject entry{{QStringLiteral("hooks"), QJsonArray{hook}}};
    if (matcher)
        entry.insert(QStringLiteral("matcher"), *matcher);
    return entry;
}

// An entry of an unexpected shape answers false, so upsertClaudeHook() keeps it.
bool entryHasCommand(const QJsonValue &entry, const std::function<bool(const QString &)> &test)
{
    const QJsonValue hooks = entry.toObject().value(QLatin1String("hooks"));
    if (!hooks.isArray())
        return false;
    for (const QJsonValue &hook : hooks.toArray()) {
        const QJsonValue command = hook.toObject().value(QLatin1String("command"));
        if (command.isString() && test(command.toString()))
            return true;
    }
    return false;
}

std::optional<QString> toOptional(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

} // namespace

bool upsertClaudeHook(QJsonObject &hooks, const QString &event, const QString &marker,
                      const std::optional<QString> &matcher, const QString &command)
{
    const QJsonArray entries = hooks.value(event).toArray();
    // An identical command ends the work before anything is removed, which makes a repeated
    // install change nothing. Only the command text is compared, not the matcher.
    for (const QJsonValue &entry : entries) {
        if (entryHasCommand(entry, [&](const QString &c) { return c == command; }))
            return false;
    }
    QJsonArray kept;
    // Drops entries with an earlier wording of the command, so an update replaces them instead of
    // adding a second hook. Entries without the marker keep their order, and the new one goes
    // last.
    for (const QJsonValue &entry : entries) {
        if (!entryHasCommand(entry, [&](const QString &c) { return c.contains(marker); }))
            kept.append(entry);
    }
    kept.append(hookEntry(command, matcher));
    hooks.insert(event, kept);
    return true;
}

InstallOutcome installClaudeHooks()
{
    return installClaudeHooks(ClaudeSettingsFile::defaultPath());
}

InstallOutcome installClaudeHooks(const QString &settingsPath)
{
    // Thrown inside the callback to give up without new bytes; its reason becomes the failed
    // outcome below.
    struct Refused {
        QString reason;
    };
    QStringList logLines;
    try {
        const auto outcome = ClaudeSettingsFile::update(
            settingsPath,
            [&](const std::optional<QByteArray> &current) -> std::optional<QByteArray> {
                // Starts afresh on each call, so the lines describe only the latest attempt.
                logLines.clear();
                QJsonObject object;
                // With no file the hooks go into an empty object. Bytes that are there must parse
                // as an object, or the install is refused instead of replacing them.
                if (current) {
                    QJsonParseError error;
                    const QJsonDocument document = QJsonDocument::fromJson(*current, &error);
                    if (error.error != QJsonParseError::NoError || !document.isObject())
                        throw Refused{QStringLiteral("%1 is not a JSON object").arg(settingsPath)};
                    object = document.object();
                }
                bool changed = false;
                const QJsonValue servers = object.value(QLatin1String("mcpServers"));
                if (servers.isObject() && servers.toObject().contains(QLatin1String("bramblet"))) {
                    QJsonObject smaller = servers.toObject();
                    smaller.remove(QLatin1String("bramblet"));
                    // Other servers stay; the key goes only when ours was the last one.
                    if (smaller.isEmpty())
                        object.remove(QLatin1String("mcpServers"));
                    else
                        object.insert(QLatin1String("mcpServers"), smaller);
                    logLines.append(QStringLiteral("Cleaned stale bramblet entry from Claude settings.json"));
                    changed = true;
                }
                QJsonObject hooks;
                if (object.contains(QLatin1String("hooks"))) {
                    if (!object.value(QLatin1String("hooks")).isObject())
                        throw Refused{QStringLiteral("\"hooks\" in %1 is not an object").arg(settingsPath)};
                    hooks = object.value(QLatin1String("hooks")).toObject();
                }
                // Checked before any change, because upsertClaudeHook() reads a value that is not
                // a list as an empty one and would overwrite it.
                for (const char *event : {"Notification", "SessionStart", "PostToolUse"}) {
                    const QJsonValue list = hooks.value(QLatin1String(event));
                    if (list.isUndefined())
                        continue;
                    const bool listOfObjects = list.isArray() &&
                        std::all_of(list.toArray().begin(), list.toArray().end(),
                                    [](const QJsonValue &v) { return v.isObject(); });
                    if (!listOfObjects)
                        throw Refused{
                            QStringLiteral("\"hooks.%1\" in %2 is not a list of objects").arg(event, settingsPath)};
                }
                for (const HookSpec &spec : kHooks) {
                    if (upsertClaudeHook(hooks, QString::fromUtf8(spec.event), QString::fromUtf8(spec.marker),
                                         toOptional(spec.matcher), spec.command())) {
                        logLines.append(QString::fromUtf8(spec.logLine));
                        changed = true;
                    }
                }
                // All four commands were in place and no old server entry was found, so there is
                // nothing to write.
                if (!changed)
                    return std::nullopt;
                object.insert(QStringLiteral("hooks"), hooks);
                return QJsonDocument(object).toJson(QJsonDocument::Indented);
            },
            false);
        // Logged only after the update has returned, so a refused or failed install does not claim
        // hooks it never wrote.
        for (const QString &line : logLines)
            log(u"MCPInstaller", line);
        if (outcome == ClaudeSettingsFile::Outcome::unchanged)
            return {InstallOutcome::Kind::unchanged, {}};
        return {InstallOutcome::Kind::written, {}};
    } catch (const Refused &refused) {
        return {InstallOutcome::Kind::failed, refused.reason};
    } catch (const Error &e) {
        return {InstallOutcome::Kind::failed, e.description()};
    }
}

// Spells out the same events and matchers as kHooks, so a change to that table has to be repeated
// here.
QString claudeHooksJSON()
{
    QJsonObject hooks;
    hooks.insert(QStringLiteral("Notification"),
                 QJsonArray{hookEntry(idleHookCommand(), QStringLiteral("idle_prompt"))});
    hooks.insert(
        QStringLiteral("SessionStart"),
        QJsonArray{hookEntry(sessionHookCommand(), std::nullopt), hookEntry(folderHookCommand(), std::nullopt)});
    hooks.insert(QStringLiteral("PostToolUse"),
                 QJsonArray{hookEntry(folderHookCommand(), QStringLiteral("EnterWorktree|ExitWorktree"))});
    QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("hooks"), hooks}}).toJson(QJsonDocument::Indented);
    // JSON needs no escape for a slash, and plain ones keep the URLs and paths readable. This
    // holds while no command has a backslash right before a slash: that is written as `\\/`, and
    // the replacement would break it.
    text.replace("\\/", "/");
    return QString::fromUtf8(text);
}

} // namespace bramblet::ClaudeHooks
