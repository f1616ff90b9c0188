#pragma once

// The developer's trace of agent terminals: with BRAMBLET_AGENT_TRACE=1 in the program's
// environment, every placement, focus, follow, size and render event of an agent terminal becomes
// one line of a trace file, each with a snapshot of the session's state, so that a terminal's path
// through panes, floating panels and the hidden container can be followed afterwards. Off, every
// record stops after one flag test and builds nothing.
//
// The manager owns one AgentTerminalTrace; it supplies the session's snapshot only after the gate
// passed. The file is written on its own worker, never on the GUI thread.

#include "agent_terminals/SerialWorkQueue.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QRect;
class QWidget;

namespace bramblet {

struct AgentTerminalTraceConfiguration {
    bool isEnabled = false;
    std::optional<QUuid> explicitSessionId; // only this session is traced
    std::optional<QString> filePath;        // none while tracing is off

    // Reads BRAMBLET_AGENT_TRACE, BRAMBLET_AGENT_TRACE_SESSION_ID and BRAMBLET_AGENT_TRACE_FILE.
    // Without a file the trace goes to logs/agent-terminal-trace.log in the source folder, which is
    // created here (a failure is ignored). An empty source folder means the one this program was
    // built from.
    static AgentTerminalTraceConfiguration fromEnvironment(const QProcessEnvironment &environment,
                                                           const QString &sourceFolder = {});
    // The folder of the sources this program was built from.
    static QString builtSourceFolder();

    bool operator==(const AgentTerminalTraceConfiguration &) const = default;
};

// Appends lines to the trace file on its own worker. The file is emptied when the writer is made,
// so each run starts a fresh trace; a line that cannot be written is lost, nothing else.
class AgentTerminalTraceWriter {
public:
    explicit AgentTerminalTraceWriter(QString filePath);
    ~AgentTerminalTraceWriter();

    const QString &filePath() const { return m_filePath; }
    // "[AgentTermTrace #<n> <time>] <message>", numbered in file order from 1.
    void write(const QString &message);
    void writeRawLine(const QString &line);
    // Waits until every queued line is in the file.
    void flush();

    // "2026-03-04T05:06:07.089Z"
    static QString timeText();

private:
    void appendLine(const QString &line);

    QString m_filePath;
    unsigned long long m_sequence = 0; // touched only on the worker
    SerialWorkQueue m_queue{"bramblet.agent-terminal-trace"};
};

// The six fields that open every record.
struct AgentTerminalTraceSnapshot {
    QUuid sessionId;
    bool visible = false;
    bool active = false;
    bool focused = false;
    bool detached = false;
    bool settling = false; // settling and visible

    // "sid=1F2E3D4C visible=true active=false focused=false follow=following settling=false"
    QString fields() const;
};

// "container=nil", or "container=QWidget window=false bounds=0x0@0,0".
QString containerDescription(const QWidget *container);
// "<width>x<height>@<x>,<y>"
QString rectDescription(const QRect &rect);

class AgentTerminalTrace {
public:
    using SnapshotProvider = std::function<AgentTerminalTraceSnapshot()>;

    explicit AgentTerminalTrace(AgentTerminalTraceConfiguration configuration);

    const AgentTerminalTraceConfiguration &configuration() const { return m_configuration; }
    // Tracing is on and the session is the one traced (or every session is).
    bool passesGate(const QUuid &sessionId) const
    {
        return m_configuration.isEnabled &&
            (!m_configuration.explicitSessionId || *m_configuration.explicitSessionId == sessionId);
    }

    // The snapshot and the texts are built only after the gate passed.
    void containerEvent(const QUuid &sessionId, const QString &event, const SnapshotProvider &snapshot,
                        const QWidget *container, const QString &detail = {});
    // viewState: the terminal view's state snapshot text; a session without terminal has none.
    void viewEvent(const QUuid &sessionId, const QString &event, const SnapshotProvider &snapshot,
                   const std::function<std::optional<QString>()> &viewState, const QString &detail = {});
    void terminalPackageEvent(const QUuid &sessionId, const SnapshotProvider &snapshot, const QString &message);

    // Made at the first record that passes the gate; none while tracing has no file.
    AgentTerminalTraceWriter *writer();

private:
    void record(const QStringList &fields);

    AgentTerminalTraceConfiguration m_configuration;
    std::unique_ptr<AgentTerminalTraceWriter> m_writer;
};

} // namespace bramblet
