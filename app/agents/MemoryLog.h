#pragma once

// The running record of how much memory the application, its agents, its services and its
// browser tabs use: one JSON line per sample or agent exit in metrics/memory.jsonl of the
// configuration folder. Each record goes out in a single append, and an append first ends a line
// a crash left unfinished, so a torn record never swallows the next one. Past 20 MiB the file is
// cut to its last 10 MiB at a line boundary, by an atomic replace. While sampling it applies the
// growth rule and gives the notices back.
//
// Blocking (it reads /proc and writes the file); callers run it off the GUI thread. One lock
// serialises every call.

#include "agents/MemoryGrowth.h"
#include "model/ProcessTermination.h"
#include "processes/ProcessTableRow.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <mutex>
#include <optional>

namespace bramblet {

class MemoryLog {
public:
    using ProcessRow = ProcessTableRow;
    struct SystemState {
        MemoryPressure pressure = MemoryPressure::normal;
        qint64 freePercent = 0;
        qint64 swapUsedMB = 0;
        qint64 compressedMB = 0;
    };
    struct AgentInput {
        QUuid id;
        QString title;
        QString type;
        qint32 pid = 0;
        QString binary;
    };
    struct ServiceInput {
        QUuid id;
        QString name;
        qint32 pid = 0;
    };
    struct TabInput {
        QUuid id;
        QString title;
        qint32 pid = 0;
    };

    struct Options {
        std::function<QList<ProcessRow>()> readTable; // empty: /proc
        std::function<SystemState()> readSystem;      // empty: /proc/meminfo and /proc/pressure
        std::function<QDateTime()> now;               // empty: the wall clock
        qint32 ownPid = 0;                            // 0: this process
        qint64 trimAboveBytes = 20 * 1024 * 1024;
        qint64 keepBytes = 10 * 1024 * 1024;
    };

    MemoryLog();
    explicit MemoryLog(Options options);
    static MemoryLog &shared();

    // Empty: nothing is written.
    void setFilePath(const QString &path);
    QString filePath() const;

    // Appends a sample line; gives the growth notices, largest first. With no process table
    // nothing is written and no notices come back.
    QList<MemoryGrowth> recordSample(const QString &reason, const QList<AgentInput> &agents,
                                     const QList<ServiceInput> &services, const QList<TabInput> &tabs);
    void recordAgentExit(const QUuid &id, const QString &title, const ProcessTermination &termination);

    // Reading it back, for tools and tests: every whole record; a torn line is skipped.
    static QList<QJsonObject> readRecords(const QString &path);

    // The machine's table, shared with the other readers (at most 5 s old); empty when it cannot
    // be read, and then nothing is written.
    static QList<ProcessRow> readProcessTable(double maxAgeSeconds = 5);
    static SystemState readSystemState();
    // The agent program's own process below (or at) the terminal's process, by program name.
    static std::optional<ProcessRow> findAgentProcessRow(qint32 pid, const QString &binary,
                                                         const QList<ProcessRow> &rows);

private:
    struct LastAgent {
        qint64 totalMB = 0;
        std::optional<QDateTime> startedAt;
    };
    QDateTime now() const;
    void appendRecord(const QJsonObject &record);
    void trimFile();

    Options m_options;
    mutable std::mutex m_lock;
    QString m_filePath;
    MemoryGrowthTracker m_growth;
    QHash<QUuid, LastAgent> m_lastAgents;
};

} // namespace bramblet
