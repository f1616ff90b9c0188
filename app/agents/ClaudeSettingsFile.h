#pragma once

// The one owner of our writes to Claude Code's user settings file (~/.claude/settings.json).
// Two features of ours change it (the permission rules and the hooks) and Claude Code writes it
// too, so every change goes through update(): our writers take turns under one lock, the file is
// read again just before the atomic replace and the change is made afresh when someone else wrote
// it meanwhile, and a settings file that is a symbolic link stays a link (its target is replaced).

#include "model/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace bramblet {

class ClaudeSettingsFileError : public Error {
public:
    explicit ClaudeSettingsFileError(QString description);
    QString domain() const override;
};

class ClaudeSettingsFile {
public:
    enum class Outcome { unchanged, written };
    // Current bytes in (none when there is no file); the new bytes out, or none to leave the file.
    // An edit may throw to abandon the update.
    using Edit = std::function<std::optional<QByteArray>(const std::optional<QByteArray> &current)>;

    // The settings file of the current home folder.
    static QString defaultPath();

    // Serialised with every other update of the same path in this process. `createFolder` makes the
    // parent folder when it is missing; without it a missing folder is an error. Throws
    // ClaudeSettingsFileError for file-system failures and passes on what the edit throws.
    static Outcome update(const QString &path, const Edit &edit, bool createFolder);
};

} // namespace bramblet
