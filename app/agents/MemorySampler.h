#pragma once

// Drives the memory log: a sample at start ("launch"), then one every five minutes ("interval"),
// and one per change of the memory-pressure level (a repeat of a level within a minute is
// ignored). It gathers the running agents, services and tabs from its host, runs the sample on a
// worker thread of its own (one at a time), keeps the returned growth notices for the banners and
// posts each new one through the host, again only once it has grown by half. Main thread.

#include "agents/MemoryGrowth.h"
#include "agents/MemoryLog.h"
#include "agents/MemoryPressureSource.h"
#include "config/TimerSource.h"

#include <QDateTime>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class MemorySampleHost {
public:
    virtual ~MemorySampleHost();
    virtual QList<MemoryLog::AgentInput> sampledAgents() const = 0;
    virtual QList<MemoryLog::ServiceInput> sampledServices() const = 0;
    virtual QList<MemoryLog::TabInput> sampledTabs() const = 0;
    // The system notification of one notice.
    virtual void notifyMemoryGrowth(const MemoryGrowth &notice) = 0;
};

class MemorySampler : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{300000};

    // Null timers: the event loop's; empty clock: the wall clock.
    MemorySampler(MemoryLog &log, MemorySampleHost &host, std::shared_ptr<TimerSource> timers = nullptr,
                  std::function<QDateTime()> now = nullptr, QObject *parent = nullptr);
    ~MemorySampler() override;

    // The file goes to <folder>/metrics/memory.jsonl; a later call moves it (the old file stays).
    static QString logFilePath(const QString &configFolder);
    void setConfigFolder(const QString &configFolder);
    // Samples now with "launch", then every five minutes. A second call starts over.
    void start(const QString &configFolder);
    void stop();
    void handleMemoryPressure(MemoryPressure level);
    // Each change of its level samples (through the one-a-minute gate); it runs while the sampler
    // runs. None: only the timer samples.
    void setPressureSource(std::unique_ptr<MemoryPressureSource> source);
    void recordSample(const QString &reason);

    const QList<MemoryGrowth> &memoryGrowth() const { return m_notices.notices(); }
    std::optional<MemoryGrowth> memoryGrowthNotice(const MemoryGrowth::Subject &subject) const;
    void dismissMemoryGrowth(const MemoryGrowth &notice);
    // Restarting an agent drops its notice at once.
    void removeAgentNotices(const QUuid &agentSessionId);

signals:
    void memoryGrowthChanged();
    void sampleRecorded(const QString &reason);

private:
    void sampleFinished(const QString &reason, const QList<MemoryGrowth> &notices);
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTimeUtc(); }

    MemoryLog &m_log;
    MemorySampleHost &m_host;
    std::function<QDateTime()> m_now;
    OneShotTimer m_interval;
    MemoryPressureGate m_pressureGate;
    MemoryGrowthNotices m_notices;
    std::unique_ptr<MemoryPressureSource> m_pressure;
    QThreadPool m_worker;
};

} // namespace bramblet
