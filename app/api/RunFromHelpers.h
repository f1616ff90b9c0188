#pragma once

// Helpers of the run-from route, which moves a service (and the services it requires) to the
// folders of a worktree or back to their own: the folder changes that are real, the walk over
// requirements, and the route's answer.

#include "api/HTTPResponse.h"

#include "model/GitWorktree.h"
#include "model/Service.h"

#include <QMap>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

class RunFromHelpers {
public:
    using FolderMap = QMap<QUuid, QString>;

    // The wanted entries that are not in effect already.
    static FolderMap changedRunFolders(const FolderMap &wanted, const FolderMap &current);
    // Every service the start service requires, directly or through others, each once, itself
    // excluded, depth first (the last requirement of a list first). Unknown ids are skipped.
    static QList<Service> requiredServices(const Service &service,
                                           const std::function<std::optional<Service>(const QUuid &)> &lookup);
    static HTTPResponse runFromResponse(const Service &service, const QString &runFolder,
                                        const std::optional<GitWorktree> &worktree, const QList<Service> &moved,
                                        const QList<Service> &leftInPlace, const QStringList &missingDependencyFolders);
};

} // namespace bramblet
