#pragma once

// Learns the conversation of an agent program that a harness file describes: its capture settings
// name a folder of session files, their extension, where a file keeps its conversation id and,
// optionally, its working directory. Same shape as the other session watchers; its one thread is
// "bramblet.harness-session-watcher".

#include "agents/HarnessFieldLocation.h"
#include "agents/SessionFileIndex.h"
#include "agents/SessionWatcher.h"
#include "model/HarnessDefinition.h"

namespace bramblet {

class HarnessSessionWatcher : public SessionWatcher {
public:
    struct SessionMeta {
        QString id;
        std::optional<QString> workingDirectory;
        bool operator==(const SessionMeta &) const = default;
    };

    // None when the id location does not parse.
    static std::shared_ptr<HarnessSessionWatcher> make(const QUuid &agentSessionId, const QString &workingDirectory,
                                                       std::optional<QString> preferredSessionId,
                                                       std::optional<QString> excludeSessionId,
                                                       const QString &harnessName,
                                                       const HarnessDefinition::Session::Files &files,
                                                       SessionWatcherContext context = {});

    HarnessSessionWatcher(const QUuid &agentSessionId, const QString &workingDirectory,
                          std::optional<QString> preferredSessionId, std::optional<QString> excludeSessionId,
                          const QString &harnessName, const QString &directoryPath, const QString &fileExtension,
                          HarnessFieldLocation idLocation, std::optional<HarnessFieldLocation> workingDirectoryLocation,
                          SessionWatcherContext context);

    // Writes the "Watching" line first.
    void startWatching();

private:
    void onStart() override { checkForSessionId(); }
    void onRecheck() override;
    void onRescanSubscribed() override { onRecheck(); }
    void handleChanges(const SessionFileWatcher::Changes &changes) override;
    void resetIndex() override { m_index.reset(); }
    void checkForSessionId();

    const std::optional<HarnessFieldLocation> m_workingDirectoryLocation;
    const QString m_directoryPath;
    const QString m_fileExtension;
    const QString m_canonicalWorkingDirectory;
    SessionFileIndex<SessionMeta> m_index;
};

} // namespace bramblet
