#pragma once

// What the idle sweep asks of one candidate agent, answered from the process table and the agent's
// transcript: none when its program has no process row below the terminal, is doing work (a late
// child, caffeinate, a shell snapshot), has no transcript or has scheduled work of its own; else the
// transcript's last activity and the resident memory of the program's process tree. One process
// table reading serves every candidate of a refresh (it is reused for five seconds).
//
// The sweep calls it on a worker thread; copies share one reading, guarded by a mutex.

#include "agents/IdleAgentSweep.h"
#include "agents/MemoryLog.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class IdleAgentProbe {
public:
    struct Options {
        QString claudeProjectsFolder;                            // empty: ~/.claude/projects
        std::function<QList<MemoryLog::ProcessRow>()> readTable; // empty: /proc
    };

    explicit IdleAgentProbe(Options options = {});

    std::optional<IdleAgentHost::Probe> operator()(const IdleAgentHost::Candidate &candidate);

private:
    struct Reading {
        QMutex lock;
        QList<MemoryLog::ProcessRow> rows;
        QDateTime readAt;
    };
    QList<MemoryLog::ProcessRow> rows();

    Options m_options;
    std::shared_ptr<Reading> m_reading = std::make_shared<Reading>();
};

} // namespace bramblet
