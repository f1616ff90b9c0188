/*
 * Reads text flowing through an agent terminal without changing it: output is cleaned and searched
 * for an exit reason or a session id, input is rebuilt into typed lines. AgentSessionIdCapture
 * needs setPattern before capture finds anything, and joins each new text to a stored tail of the
 * previous one. AgentOutboundInput keeps the unfinished line per session between calls; its
 * finished lines are meant for detectResumeIntent, which relies on isResumeCommand.
 */
#include "agent_terminals/AgentSessionIdCapture.h"

#include "model/Json.h"
#include "model/Log.h"

#include <QRegularExpressionMatchIterator>

#include <algorithm>

namespace bramblet {

QString stripTerminalControlSequences(const QString &text)
{
    // Text without an escape character skips the three passes; other control characters stay in
    // either way.
    if (!text.contains(QChar(0x1B)))
        return text;
    // One set per thread: the aggregation worker and the GUI thread both strip.
    thread_local const QRegularExpression operatingSystemCommand(
        QStringLiteral("\\x{1B}\\][^\\x{07}\\x{1B}]*(\\x{07}|\\x{1B}\\\\)"));
    // In ESC[1;31m the parameters are "1;31" and the final byte is "m".
    thread_local const QRegularExpression controlSequence(QStringLiteral("\\x{1B}\\[[0-?]*[ -/]*[@-~]"));
    thread_local const QRegularExpression otherEscape(QStringLiteral("\\x{1B}[ -/]*[0-~]"));
    QString result = text;
    // The order matters: otherEscape also accepts "[" and "]" as its final byte, so run first it
    // would cut ESC[31m down to a stray "31m".
    result.remove(operatingSystemCommand);
    result.remove(controlSequence);
    result.remove(otherEscape);
    return result;
}

QString outputSnippet(const QByteArray &recentOutput)
{
    const QString text = stripTerminalControlSequences(QString::fromUtf8(recentOutput)).trimmed();
    // A carriage return ends a line too, so progress text redrawn in place counts as several
    // lines; the empty piece inside CR LF is skipped.
    static const QRegularExpression newline(QStringLiteral("[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
    QStringList lines = text.split(newline, Qt::SkipEmptyParts);
    if (lines.size() <= 8)
        return lines.join(u'\n');
    // A program that fails often prints its reason and then a trace: the line that says why stays
    // first, ahead of the last lines.
    static const QRegularExpression says(QStringLiteral("^\\s*(error|fatal)(\\[[^\\]]*\\])?:\\s*\\S"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList kept = lines.mid(lines.size() - 8);
    // Matches "error[E1]: text" and "fatal: text", but not a bare "error:" with nothing after it.
    const auto saysWhy = [](const QString &line) { return says.match(line).hasMatch(); };
    if (std::none_of(kept.cbegin(), kept.cend(), saysWhy)) {
        const auto reason = std::find_if(lines.crbegin() + 8, lines.crend(), saysWhy);
        if (reason != lines.crend())
            kept = QStringList{*reason} + lines.mid(lines.size() - 7);
    }
    return kept.join(u'\n');
}

bool isResumeCommand(const QString &line)
{
    const QString lower = line.toLower();
    const QString resume = QStringLiteral("/resume");
    if (lower == resume || lower.startsWith(QStringLiteral("/resume ")))
        return true;
    // Accepts the abbreviations "/res", "/resu" and "/resum"; "/re" is too short to tell.
    if (lower.size() >= 4 && resume.startsWith(lower))
        return true;
    if (lower == u"/chat resume" || lower.startsWith(QStringLiteral("/chat resume ")))
        return true;
    return lower == u"resume" || lower.startsWith(QStringLiteral("resume "));
}

bool AgentSessionIdCapture::setPattern(const QUuid &session, const QString &pattern)
{
    // Removed first, so an empty or invalid pattern leaves the session with none rather than the
    // old one.
    m_patterns.remove(session);
    if (pattern.isEmpty())
        return false;
    QRegularExpression expression(pattern);
    if (!expression.isValid())
        return false;
    m_patterns.insert(session, expression);
    return true;
}

void AgentSessionIdCapture::remove(const QUuid &session)
{
    m_patterns.remove(session);
    m_tails.remove(session);
}

std::optional<QString> AgentSessionIdCapture::capture(const QUuid &session, const QString &text,
                                                      const std::optional<QString> &storedSessionId)
{
    const auto pattern = m_patterns.constFind(session);
    if (pattern == m_patterns.cend() || text.isEmpty())
        return std::nullopt;
    const QString tail = m_tails.value(session);
    const QString combined = tail + text;
    // Stored before matching, so the tail moves on whatever the search finds.
    m_tails.insert(session, combined.right(overlap));

    // The last match that reaches into the new text; one wholly in the old tail was seen before.
    std::optional<QRegularExpressionMatch> chosen;
    QRegularExpressionMatchIterator matches = pattern->globalMatch(combined);
    while (matches.hasNext()) {
        QRegularExpressionMatch match = matches.next();
        // With the tail "id: ab" and the new text "cd", a match over "id: abcd" ends at 8, past
        // the tail's 6, and counts. One ending at 6 does not.
        if (match.capturedEnd(0) > tail.size())
            chosen = match;
    }
    // A negative start means group 1 is absent from the pattern or took no part in the match.
    if (!chosen || chosen->capturedStart(1) < 0)
        return std::nullopt;
    const QString identifier = chosen->captured(1);
    if (identifier.isEmpty() || (storedSessionId && *storedSessionId == identifier))
        return std::nullopt;
    logLine(QStringLiteral("[SessionID] Captured sessionId=%1 from terminal output for agent=%2")
                .arg(identifier, json::uuidText(session)));
    return identifier;
}

QList<QString> AgentOutboundInput::track(const QUuid &session, const QByteArray &bytes)
{
    QList<QString> lines;
    if (bytes.isEmpty())
        return lines;
    QString buffer = m_buffers.value(session);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Backspace and delete take back one character, so "/rex", backspace, "s" and return give
        // "/res".
        if (byte == 8 || byte == 127) {
            if (!buffer.isEmpty())
                buffer.chop(1);
        } else if (byte == 10 || byte == 13) {
            // CR LF therefore yields the line and then an empty one.
            lines.append(buffer);
            buffer.clear();
        } else if (byte >= 32 && byte <= 126) {
            // Past the limit the oldest characters go, so an overlong line loses its beginning.
            buffer.append(QChar(byte));
            if (buffer.size() > bufferLimit)
                buffer.remove(0, buffer.size() - bufferLimit);
        }
    }
    // The unfinished line waits here for the next call, as typing usually arrives a few bytes at a
    // time.
    m_buffers.insert(session, buffer);
    return lines;
}

bool AgentOutboundInput::detectResumeIntent(const QString &line, const QUuid &session)
{
    // isResumeCommand does not skip leading blanks, so the line is trimmed first.
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || !isResumeCommand(trimmed))
        return false;
    logLine(QStringLiteral("[SessionID] resume_intent detected: agent=%1 command=%2")
                .arg(json::uuidText(session), trimmed));
    return true;
}

} // namespace bramblet
