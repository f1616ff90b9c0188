/*
 * Answers for one candidate through a chain of checks that ends at the first reason to pass the
 * agent over. The process table comes first, since both the agent's row and its child work are
 * read from it; the transcript is searched only for an agent without such work.
 */
#include "agent_terminals/IdleAgentProbe.h"

#include "agent_terminals/IdleAgentWork.h"

#include <QDir>

namespace bramblet {

namespace {

constexpr qint64 kTableMaxAgeMs = 5000;

} // namespace

IdleAgentProbe::IdleAgentProbe(Options options)
    : m_options(std::move(options))
{
    if (m_options.claudeProjectsFolder.isEmpty()) {
        m_options.claudeProjectsFolder = QDir::homePath() + QStringLiteral("/.claude/projects");
    }
}

QList<MemoryLog::ProcessRow> IdleAgentProbe::rows()
{
    // Held during the reading too, so a second caller waits and then gets the fresh rows instead
    // of reading again.
    QMutexLocker guard(&m_reading->lock);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The last test covers a clock that was set back: a reading stamped in the future would
    // otherwise look young for too long.
    if (!m_reading->readAt.isValid() || m_reading->readAt.msecsTo(now) > kTableMaxAgeMs || m_reading->readAt > now) {
        m_reading->rows = m_options.readTable ? m_options.readTable() : MemoryLog::readProcessTable(0);
        m_reading->readAt = now;
    }
    return m_reading->rows;
}

std::optional<IdleAgentHost::Probe> IdleAgentProbe::operator()(const IdleAgentHost::Candidate &candidate)
{
    const QList<MemoryLog::ProcessRow> table = rows();
    // A readable table always holds at least this program: an empty one is a failed reading.
    if (table.isEmpty()) {
        IdleAgentHost::Probe unreadable;
        // Kept apart from an empty answer, which means that this agent is passed over.
        unreadable.tableUnreadable = true;
        return unreadable;
    }
    const std::optional<MemoryLog::ProcessRow> agent =
        MemoryLog::findAgentProcessRow(candidate.pid, candidate.binary, table);
    if (!agent || agentHasRunningChildWork(*agent, table)) {
        return std::nullopt;
    }
    const std::optional<IdleAgentWork::Transcript> transcript =
        IdleAgentWork::findTranscript(candidate.resumeId, m_options.claudeProjectsFolder);
    if (!transcript || transcript->schedulesWork) {
        return std::nullopt;
    }
    return IdleAgentHost::Probe{transcript->lastActivity, agentProcessTreeMemoryKB(*agent, table)};
}

} // namespace bramblet
