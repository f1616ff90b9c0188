#pragma once

// Memory-growth notices: which process (the application itself, an agent, a service) has grown to
// at least twice the size it had when first seen and past a floor, and the bookkeeping of the
// banners and notifications that report it: a notice is notified again, or shown again after the
// user dismissed it, only once it has grown by half since. Also the gate that lets a burst of one
// memory-pressure level cause at most one sample a minute, and the process sizes read from /proc.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

struct MemoryGrowth {
    struct Subject {
        enum class Kind { agent, service, bramblet };
        Kind kind = Kind::bramblet;
        QUuid id; // agents and services
        bool operator==(const Subject &) const = default;
    };

    Subject subject;
    QString name;
    qint32 pid = 0;
    qint64 fromMB = 0;
    qint64 toMB = 0;
    QDateTime since;

    // "agent(1B4E28BA-2FA1-11D2-883F-0016D3CCA427)-4711", "bramblet-533"
    QString key() const;
    // The notice's headline: "This agent uses 2.1 GB", "<service> uses 900 MB", "Bramblet uses 3.0 GB".
    QString summaryText() const;
    // Its second line: "Up from 800 MB 2 hours ago. " and the remedy for its subject.
    QString detailText(const QDateTime &now) const;
    bool operator==(const MemoryGrowth &) const = default;
};

enum class MemoryPressure { normal, warning, critical };

// Baselines per notice key, kept while the key keeps appearing in samples.
class MemoryGrowthTracker {
public:
    struct Reading {
        MemoryGrowth::Subject subject;
        QString name;
        qint32 pid = 0;
        qint64 mb = 0;
    };

    // Readings in the order application, agents, services; gives the notices in that order.
    QList<MemoryGrowth> sample(const QList<Reading> &readings, MemoryPressure pressure, const QDateTime &now);

private:
    struct Baseline {
        qint64 mb = 0;
        QDateTime since;
    };
    QHash<QString, Baseline> m_baselines;
};

// The notices of the last sample with what was notified and dismissed. Main thread.
class MemoryGrowthNotices {
public:
    // Replaces the notices; gives those to notify now (new, or grown by half since notified).
    QList<MemoryGrowth> takeSample(const QList<MemoryGrowth> &notices);
    const QList<MemoryGrowth> &notices() const { return m_notices; }
    // The banner's notice for a subject; none while dismissed and not grown by half since.
    std::optional<MemoryGrowth> notice(const MemoryGrowth::Subject &subject) const;
    void dismiss(const MemoryGrowth &notice);
    // Restarting an agent drops its notice at once.
    void removeAgent(const QUuid &agentSessionId);

private:
    QList<MemoryGrowth> m_notices;
    QHash<QString, qint64> m_notifiedMB;
    QHash<QString, qint64> m_dismissedMB;
};

// A repeat of the same pressure level within a minute causes no sample; another level always does.
class MemoryPressureGate {
public:
    bool shouldSample(MemoryPressure level, const QDateTime &now);

private:
    std::optional<std::pair<MemoryPressure, QDateTime>> m_last;
};

QString memoryPressureText(MemoryPressure level);

// "512 MB" below 1024 megabytes, else "1.5 GB".
QString formatMemoryMB(qint64 megabytes);

namespace ProcessMemory {
// Resident size of one process in kilobytes from /proc; none when it is gone.
std::optional<qint64> residentKB(qint32 pid);
// The process and all its live descendants, in whole megabytes; none when the process is gone.
std::optional<qint64> treeMB(qint32 pid);
} // namespace ProcessMemory

} // namespace bramblet
