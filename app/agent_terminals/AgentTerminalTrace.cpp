/*
 * Reads the trace settings from the environment and turns terminal events into lines of a file. An
 * event method first checks the gate, then calls the snapshot provider, gathers the fields and
 * passes them to record, which asks writer() for the file writer and makes it on first use. The
 * writer does its file work and its numbering in jobs on one queue, so the GUI thread never waits
 * for the disk unless it calls flush.
 */
#include "agent_terminals/AgentTerminalTrace.h"
#include "agent_terminals/TraceText.h"

#include "model/Json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QWidget>

namespace bramblet {

namespace {

// Expands only a bare "~" and a leading "~/". With the home folder /home/x, "~/t.log" loses its
// "~" but keeps the slash and becomes /home/x/t.log; "~other/t.log" comes back unchanged.
QString withHomeExpanded(const QString &path)
{
    if (path == u"~")
        return QDir::homePath();
    if (path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

AgentTerminalTraceConfiguration AgentTerminalTraceConfiguration::fromEnvironment(const QProcessEnvironment &environment,
                                                                                 const QString &sourceFolder)
{
    AgentTerminalTraceConfiguration configuration;
    // Exactly "1" turns tracing on; "true" or "1 " leaves it off.
    configuration.isEnabled = environment.value(QStringLiteral("BRAMBLET_AGENT_TRACE")) == u"1";
    // Text that is no UUID parses to the null id and is treated like an unset variable, so the
    // gate then lets every session through.
    const QUuid explicitId(environment.value(QStringLiteral("BRAMBLET_AGENT_TRACE_SESSION_ID")).trimmed());
    if (!explicitId.isNull())
        configuration.explicitSessionId = explicitId;
    // Leaving here while tracing is off keeps filePath unset and creates no logs folder.
    if (!configuration.isEnabled)
        return configuration;
    const QString file = environment.value(QStringLiteral("BRAMBLET_AGENT_TRACE_FILE"));
    if (!file.isEmpty()) {
        // A relative path is fixed against the current folder now, so a later change of folder
        // does not move the trace.
        configuration.filePath = QFileInfo(withHomeExpanded(file)).absoluteFilePath();
    } else {
        const QString logs =
            QDir(sourceFolder.isEmpty() ? builtSourceFolder() : sourceFolder).filePath(QStringLiteral("logs"));
        QDir().mkpath(logs);
        configuration.filePath = QDir(logs).filePath(QStringLiteral("agent-terminal-trace.log"));
    }
    return configuration;
}

AgentTerminalTraceWriter::AgentTerminalTraceWriter(QString filePath)
    : m_filePath(std::move(filePath))
{
    // The header's time is taken on the calling thread, so it tells when the writer was made and
    // not when the queue got to it.
    const QString header = QStringLiteral("=== Agent terminal trace started %1 ===").arg(timeText());
    // The jobs use this object's path and counter. m_queue is declared after both and is therefore
    // destroyed before them; keep it the last member.
    m_queue.submit([this, header] {
        QDir().mkpath(QFileInfo(m_filePath).absolutePath());
        QFile file(m_filePath);
        // Opening with Truncate creates or empties the file; it is closed again because appendLine
        // opens it anew.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.close();
        appendLine(header);
    });
}

AgentTerminalTraceWriter::~AgentTerminalTraceWriter() = default;

QString AgentTerminalTraceWriter::timeText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

void AgentTerminalTraceWriter::write(const QString &message)
{
    // Number and time are taken inside the job, so both follow the order of the file; the time is
    // that of writing and can lag behind the event. The number rises even when the line cannot be
    // written, which shows as a gap. The header and raw lines take no number.
    m_queue.submit([this, message] {
        ++m_sequence;
        // Time and message go into one arg call, so a "%1" inside the message stays as it is.
        appendLine(QStringLiteral("[AgentTermTrace #%1 %2] %3").arg(m_sequence).arg(timeText(), message));
    });
}

void AgentTerminalTraceWriter::writeRawLine(const QString &line)
{
    m_queue.submit([this, line] { appendLine(line); });
}

void AgentTerminalTraceWriter::flush()
{
    // The empty job runs after those queued before it, so its end means that they are done.
    m_queue.submitAndWait([] {});
}

void AgentTerminalTraceWriter::appendLine(const QString &line)
{
    // Open, append and close for each line: a file deleted meanwhile comes back, and no handle
    // stays open for the run.
    QFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write((line + u'\n').toUtf8());
}

QString AgentTerminalTraceSnapshot::fields() const
{
    return QStringLiteral("sid=%1 visible=%2 active=%3 focused=%4 follow=%5 settling=%6")
        .arg(json::uuidText(sessionId).left(8), boolText(visible), boolText(active), boolText(focused),
             detached ? QStringLiteral("detached") : QStringLiteral("following"), boolText(settling));
}

QString rectDescription(const QRect &rect)
{
    return QStringLiteral("%1x%2@%3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

QString containerDescription(const QWidget *container)
{
    if (!container)
        return QStringLiteral("container=nil");
    // A widget without a parent is its own window, and windowHandle stays null until a native
    // window exists. A container that was never shown therefore reports window=false.
    const bool inWindow = container->window()->windowHandle() != nullptr && container->window()->isVisible();
    return QStringLiteral("container=%1 window=%2 bounds=%3")
        .arg(QString::fromLatin1(container->metaObject()->className()), boolText(inWindow),
             rectDescription(container->rect()));
}

AgentTerminalTrace::AgentTerminalTrace(AgentTerminalTraceConfiguration configuration)
    : m_configuration(std::move(configuration))
{}

AgentTerminalTraceWriter *AgentTerminalTrace::writer()
{
    // Making the writer empties the file, so an earlier trace survives until the first record of
    // this run passes the gate.
    if (!m_writer && m_configuration.isEnabled && m_configuration.filePath)
        m_writer = std::make_unique<AgentTerminalTraceWriter>(*m_configuration.filePath);
    return m_writer.get();
}

void AgentTerminalTrace::record(const QStringList &fields)
{
    if (AgentTerminalTraceWriter *traceWriter = writer())
        traceWriter->write(fields.join(u' '));
}

void AgentTerminalTrace::containerEvent(const QUuid &sessionId, const QString &event, const SnapshotProvider &snapshot,
                                        const QWidget *container, const QString &detail)
{
    if (!passesGate(sessionId))
        return;
    QStringList fields{snapshot().fields(), QStringLiteral("event=") + event, containerDescription(container)};
    if (!detail.isEmpty())
        fields.append(detail);
    record(fields);
}

void AgentTerminalTrace::viewEvent(const QUuid &sessionId, const QString &event, const SnapshotProvider &snapshot,
                                   const std::function<std::optional<QString>()> &viewState, const QString &detail)
{
    if (!passesGate(sessionId))
        return;
    QStringList fields{snapshot().fields(), QStringLiteral("event=") + event};
    // Both an empty function and an empty answer simply leave the state field out of the line.
    if (viewState)
        if (const std::optional<QString> state = viewState())
            fields.append(*state);
    if (!detail.isEmpty())
        fields.append(detail);
    record(fields);
}

void AgentTerminalTrace::terminalPackageEvent(const QUuid &sessionId, const SnapshotProvider &snapshot,
                                              const QString &message)
{
    if (!passesGate(sessionId))
        return;
    record({snapshot().fields(), QStringLiteral("event=gossamvex"), message});
}

} // namespace bramblet
