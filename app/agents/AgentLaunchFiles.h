#pragma once

// Writes the files a launch preparation generated (the Claude settings file) for one agent session
// into a private folder: bramblet-agent-launch/<session>/ in the user's private run-time folder
// ($XDG_RUNTIME_DIR, else a private bramblet-<uid> in the temporary folder). The folder is ours
// alone (0700, owned by us, checked), no symbolic link on the way is followed, every file is
// written atomically, and a failure ends the launch with a clear error instead of starting the
// agent with a settings path that holds nothing.

#include "agents/AgentLaunchPreparation.h"
#include "model/Error.h"

#include <QMap>
#include <QString>

namespace bramblet {

class AgentLaunchFilesError : public Error {
public:
    explicit AgentLaunchFilesError(QString description);
    QString domain() const override;
};

namespace AgentLaunchFiles {

// The folder that holds one folder per session; throws when no private run-time folder is usable.
QString rootFolder();

// With no files writes nothing and returns an empty map; otherwise recreates the session's folder,
// writes every file and returns "__CLAUDE_SETTINGS_PATH__" -> the absolute path of the Claude
// settings file (when one was written). Throws AgentLaunchFilesError.
QMap<QString, QString> write(const QList<GeneratedFile> &files, const QString &sessionId);

// Replaces every argument and environment value equal to a key of `paths` by its value.
void applyPaths(const QMap<QString, QString> &paths, QStringList &arguments, QMap<QString, QString> &environment);

} // namespace AgentLaunchFiles
} // namespace bramblet
