/*
 * Turns the record of a failed or ended agent launch into text. `summary` gives the short
 * headline, `failureLine` picks the telling line out of the captured output, and `reportText` lays
 * out the whole record for copying. They only read the record, so they can be called in any order.
 */
#include "agents/AgentLaunchDiagnostic.h"

#include "agents/AgentTypeInfo.h"

#include <QRegularExpression>

namespace bramblet {

QString agentLaunchPhaseText(AgentLaunchPhase phase)
{
    switch (phase) {
    case AgentLaunchPhase::preflight:
        return QStringLiteral("preflight");
    case AgentLaunchPhase::resume:
        return QStringLiteral("resume");
    case AgentLaunchPhase::runtime:
        return QStringLiteral("runtime");
    case AgentLaunchPhase::ended:
        break;
    }
    return QStringLiteral("ended");
}

QString terminationSummary(const ProcessTermination &termination)
{
    QStringList parts;
    // Both parts can appear, exit code first; "no exit code" is used only when neither is set.
    if (termination.normalizedExitCode)
        parts << QStringLiteral("exit %1").arg(*termination.normalizedExitCode);
    if (termination.signal)
        parts << QStringLiteral("signal %1").arg(*termination.signal);
    else if (parts.isEmpty())
        parts << QStringLiteral("no exit code");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString AgentLaunchDiagnostic::summary(const HarnessRegistry &registry) const
{
    const QString name = AgentTypeInfo::displayName(agentType, registry);
    switch (phase) {
    case AgentLaunchPhase::preflight:
        return name + QStringLiteral(" preflight failed");
    case AgentLaunchPhase::resume:
        // The fallback flag changes the wording only in the resume phase.
        return name +
            (fallbackApplied ? QStringLiteral(" resume failed, started fresh session")
                             : QStringLiteral(" resume failed"));
    case AgentLaunchPhase::runtime:
        return name + QStringLiteral(" failed to start");
    case AgentLaunchPhase::ended:
        break;
    }
    // 137 is 128 + 9, the code shells report for a child ended by SIGKILL, so both forms of the
    // same death read as killed. An unset optional compares unequal to either number.
    const bool killed = termination.signal == 9 || termination.normalizedExitCode == 137;
    return name + (killed ? QStringLiteral(" was killed") : QStringLiteral(" stopped running"));
}

std::optional<QString> AgentLaunchDiagnostic::failureLine() const
{
    if (!recentOutputSnippet)
        return std::nullopt;
    // Needs the word at the start of the line, an optional bracketed code, a colon and then some
    // text. "error[E12]: bad input" matches; "error:" alone and "Error while loading" don't.
    static const QRegularExpression says(QStringLiteral("^(error|fatal)(\\[[^\\]]*\\])?:\\s*\\S"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = recentOutputSnippet->split(u'\n');
    // Searches from the end: for "error: a", "fatal: b", "done" it returns "fatal: b". The line
    // comes back trimmed.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (says.match(line).hasMatch())
            return line;
    }
    return std::nullopt;
}

QString AgentLaunchDiagnostic::reportText(const HarnessRegistry &registry) const
{
    QStringList lines{
        QStringLiteral("Agent: ") + AgentTypeInfo::displayName(agentType, registry),
        QStringLiteral("Phase: ") + agentLaunchPhaseText(phase),
        QStringLiteral("Command: ") + commandAttempted,
        QStringLiteral("Working Directory: ") + workingDirectory,
        QStringLiteral("Termination: ") + termination.description(),
        QStringLiteral("Had Output: ") + (hadOutput ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("Output Bytes: ") + QString::number(outputBytes),
        QStringLiteral("Timestamp: ") + timestamp.toUTC().toString(Qt::ISODate),
    };
    // Label and output form one list entry, so an absent or empty snippet leaves no bare heading
    // behind.
    if (recentOutputSnippet && !recentOutputSnippet->isEmpty())
        lines << QStringLiteral("Recent Output:\n") + *recentOutputSnippet;
    return lines.join(u'\n');
}

} // namespace bramblet
