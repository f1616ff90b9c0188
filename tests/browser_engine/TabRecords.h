#pragma once

// The tab records a browser manager reads and updates in the engine tests, kept in a map the way
// the session store keeps them, and the page-side helpers those tests share.

#include "browser/BrowserManager.h"
#include "model/BrowserSession.h"
#include "support/TestSupport.h"

#include <QMap>
#include <QUuid>
#include <QVariant>
#include <QWebEnginePage>

#include <optional>

namespace bramblet::test {

struct TabRecords {
    QMap<QUuid, BrowserSession> sessions;

    // Hooks reading and changing `sessions`, with every service running; a test adds its own.
    BrowserManager::Hooks hooks()
    {
        BrowserManager::Hooks hooks;
        hooks.session = [this](const QUuid &id) {
            return sessions.contains(id) ? std::optional<BrowserSession>(sessions.value(id)) : std::nullopt;
        };
        hooks.updateSession = [this](const QUuid &id, const std::function<void(BrowserSession &)> &change) {
            if (sessions.contains(id)) {
                change(sessions[id]);
            }
        };
        hooks.serviceRunning = [](const QUuid &) { return true; };
        return hooks;
    }

    // A new tab's record, without a page yet.
    QUuid add(const QString &url, std::optional<QUuid> projectId = std::nullopt)
    {
        BrowserSession session = BrowserSession::makeNew(url, projectId);
        sessions.insert(session.id, session);
        return session.id;
    }

    bool loaded(const QUuid &id) const
    {
        return sessions.value(id).lifecycleState == BrowserSession::LifecycleState::loaded;
    }
};

// Runs a script in the tab's page and waits for its answer.
inline QVariant evaluateInTab(BrowserManager &manager, const QUuid &id, const QString &script)
{
    std::optional<QVariant> answer;
    manager.page(id)->runJavaScript(script, [&](const QVariant &value) { answer = value; });
    waitUntil([&] { return answer.has_value(); });
    return answer.value_or(QVariant());
}

} // namespace bramblet::test
