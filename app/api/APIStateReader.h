#pragma once

// What the API reads of the application state, kept as small as the resolvers and record
// builders need. The application state implements it; tests implement it over plain lists.
// Every call reads the current model: nothing is cached between requests.

#include "model/BrowserSession.h"
#include "model/Layout.h"
#include "model/Project.h"
#include "model/Service.h"
#include "model/Workspace.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

class APIStateReader {
public:
    virtual ~APIStateReader() = default;

    virtual QList<Workspace> workspaces() const = 0;
    // Every view of every workspace, in order.
    virtual QList<Layout> layouts() const = 0;
    // The folder the service really runs in (a worktree's run folder when one is in effect).
    virtual QString effectiveWorkingDirectory(const Service &service) const = 0;
    // The project of the workspace that holds the path (the deepest folder root holding it, else a
    // folder one of whose worktrees holds it).
    virtual std::optional<Project> projectForPath(const QString &path, const Workspace &workspace) const = 0;
    // The browser sessions by id.
    virtual QList<QPair<QUuid, BrowserSession>> browserSessions() const = 0;
    // The working folder of an agent session, when the session exists.
    virtual std::optional<QString> agentSessionWorkingDirectory(const QUuid &sessionId) const = 0;
};

} // namespace bramblet
