#pragma once

// Claude Code's own user-wide permission rules ("permissions.allow" and "permissions.deny" of
// ~/.claude/settings.json): read for every launch and for the settings editor, and written back when
// the user edits them at the global scope. Only "permissions" is touched.

#include "model/AgentSettingValue.h"
#include "model/Error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

class ClaudeGlobalPermissionSettingsError : public Error {
public:
    explicit ClaudeGlobalPermissionSettingsError(QString description);
    QString domain() const override;
    qint64 code() const override { return 1; }
};

struct ClaudeGlobalPermissionSettingsSnapshot {
    std::optional<QStringList> allow;
    std::optional<QStringList> deny;
    std::optional<QString> errorDescription;

    // Never fails: a failure is the snapshot's error with both lists absent.
    static ClaudeGlobalPermissionSettingsSnapshot load(const QString &path);
    static ClaudeGlobalPermissionSettingsSnapshot load();
    std::optional<AgentSettingValue> value(const QString &key) const;
    // Writes the normalised list for "permissionAllow" or "permissionDeny"; other keys do nothing.
    static void save(const QStringList &rules, const QString &key, const QString &path);
    static void save(const QStringList &rules, const QString &key);

    bool operator==(const ClaudeGlobalPermissionSettingsSnapshot &) const = default;
};

} // namespace bramblet
