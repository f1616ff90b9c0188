#pragma once

#include <QUuid>

namespace bramblet {

// Where a transcription is inserted: an agent session's terminal or a browser session's focused
// field. Not stored.
struct VoiceTarget {
    enum class Kind { agentTerminal, browser };

    Kind kind = Kind::agentTerminal;
    QUuid sessionId;

    static VoiceTarget agentTerminal(const QUuid &sessionId) { return {Kind::agentTerminal, sessionId}; }
    static VoiceTarget browser(const QUuid &sessionId) { return {Kind::browser, sessionId}; }

    bool operator==(const VoiceTarget &) const = default;
};

} // namespace bramblet
