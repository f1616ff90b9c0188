#pragma once

// Where a dictation's text goes: an agent session's terminal, or the focused field of a browser
// session's page. Worked out by whoever starts or stops the dictation, at that moment.

#include <QUuid>

namespace bramblet {

struct VoiceTarget {
    enum class Kind { agentTerminal, browser };
    Kind kind = Kind::agentTerminal;
    QUuid sessionId; // the agent session for agentTerminal; the browser's session otherwise
    bool operator==(const VoiceTarget &) const = default;
};

} // namespace bramblet
