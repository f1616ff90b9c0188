#pragma once

// What the browser asks of the agents' browser tools, as plain functions the tools install on the
// manager. Unset, each gives the answer of "no agent here": nothing drives a tab, dialogs wait for
// the user, nothing records.

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

struct BrowserAgentHooks {
    struct DialogAnswer {
        bool accepted = false;
        std::optional<QString> text;
    };

    // An agent's browser action runs in the tab or ended moments ago: links that would leave the
    // tab are refused.
    std::function<bool(const QUuid &sessionId)> isAgentActive;
    std::function<void(const QUuid &sessionId, const QUrl &url)> noteBlockedNavigation;
    // "alert", "confirm" or "prompt"; an answer resumes the page without a card.
    std::function<std::optional<DialogAnswer>(const QUuid &sessionId, const QString &kind, const QString &message,
                                              const std::optional<QString> &defaultText)>
        autoAnswerDialog;
    // One finished request of the page's network monitor (page input: any keys may be missing).
    std::function<void(const QUuid &sessionId, const QJsonObject &message)> recordNetworkMessage;
    std::function<void(const QUuid &sessionId)> forgetBrowserSession;
    std::function<bool(const QUuid &sessionId)> isRecording;
    // Some tab is recorded: screenshots do not flash then (the flash would be in the video).
    std::function<bool()> isAnyRecording;

    bool agentActive(const QUuid &id) const { return isAgentActive && isAgentActive(id); }
    bool recording(const QUuid &id) const { return isRecording && isRecording(id); }
    bool anyRecording() const { return isAnyRecording && isAnyRecording(); }
};

} // namespace bramblet
