#pragma once

// The four hooks through which a Claude Code process we started reports back to our HTTP API: that
// it waits for input, its conversation id, and the folder it works in (also after a worktree
// move). Each reads its event from standard input first (Claude Code may hand it over on a socket,
// which cannot be opened a second time). The commands address 127.0.0.1 on the port the application
// publishes while its API runs ($BRAMBLET_API_PORT, else the "api-port" file beside the token file)
// and send nothing when none is published; they forward Claude Code's own event unchanged as the
// body, with our values URL-encoded in the query, so no value is ever pasted into JSON. They read
// the token from the token file each time and always exit 0.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace bramblet::ClaudeHooks {

QString idleHookCommand();
QString sessionHookCommand();
QString folderHookCommand();

// Replaces entries whose command holds `marker` by one entry with `command`; false when the command
// is already there.
bool upsertClaudeHook(QJsonObject &hooks, const QString &event, const QString &marker,
                      const std::optional<QString> &matcher, const QString &command);

struct InstallOutcome {
    enum class Kind { unchanged, written, failed };
    Kind kind = Kind::unchanged;
    QString message; // why it failed
    bool operator==(const InstallOutcome &) const = default;
};

// Merges the hooks into the settings file (default: ~/.claude/settings.json) and drops a stale
// "bramblet" MCP server entry. The folder is not created.
InstallOutcome installClaudeHooks(const QString &settingsPath);
InstallOutcome installClaudeHooks();

// The JSON of the four entries, for the manual set-up step.
QString claudeHooksJSON();

} // namespace bramblet::ClaudeHooks
