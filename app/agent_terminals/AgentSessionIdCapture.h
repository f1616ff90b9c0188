#pragma once

// What the agent terminal learns from the text going in and out of an agent program:
//
// - the program's own conversation id, searched in its output with the harness's capture pattern
//   (group 1 is the id); a tail of the previous text is kept so that an id split between two
//   output batches is still found, and an id wholly in that tail is not reported twice;
// - a typed resume command ("/resume" and its variants), which tells the session store that the
//   conversation is about to change;
// - the newest output lines, for the diagnostic of an exit.
//
// Everything here runs on the GUI thread except stripTerminalControlSequences, which holds no
// state and also runs on the output aggregation worker.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// Removes operating-system commands, control sequences and other escape sequences.
QString stripTerminalControlSequences(const QString &text);

// The last eight non-empty lines of the session's newest output, without escape sequences.
QString outputSnippet(const QByteArray &recentOutput);

// "/resume", "/res", "/chat resume", "resume" and their forms with an argument; not "/resumed".
bool isResumeCommand(const QString &line);

// The manager's outputCapturePatterns and outputCaptureTails with captureSessionId.
class AgentSessionIdCapture {
public:
    static constexpr qsizetype overlap = 256;

    // The harness's pattern text; false (and no pattern) when it does not compile or is empty.
    bool setPattern(const QUuid &session, const QString &pattern);
    bool hasPattern(const QUuid &session) const { return m_patterns.contains(session); }
    // A new launch starts without a tail.
    void resetTail(const QUuid &session) { m_tails.remove(session); }
    void remove(const QUuid &session);

    // AgentTerminalManager::captureSessionId: the identifier to hand to the session store with the
    // source "terminal_output", none when there is nothing new. An identifier equal to the stored
    // one is not reported. Logs the "[SessionID] Captured ..." line for a reported one.
    std::optional<QString> capture(const QUuid &session, const QString &text,
                                   const std::optional<QString> &storedSessionId);

private:
    QHash<QUuid, QRegularExpression> m_patterns;
    QHash<QUuid, QString> m_tails;
};

// The manager's outboundInputBuffers: the line being typed into each agent terminal.
class AgentOutboundInput {
public:
    static constexpr qsizetype bufferLimit = 512;

    // AgentTerminalManager::trackOutboundInput: the lines ended by each carriage return or line
    // feed among the bytes, in order (possibly empty). For each the manager clears the session's
    // resumed mark and runs detectResumeIntent.
    QList<QString> track(const QUuid &session, const QByteArray &bytes);
    QString buffer(const QUuid &session) const { return m_buffers.value(session); }
    void remove(const QUuid &session) { m_buffers.remove(session); }

    // AgentTerminalManager::detectResumeIntent: true (and the "[SessionID] resume_intent" log line)
    // when the trimmed line is a resume command; the manager then marks the switch intent and asks
    // the session's watchers to rescan.
    static bool detectResumeIntent(const QString &line, const QUuid &session);

private:
    QHash<QUuid, QString> m_buffers;
};

} // namespace bramblet
