/*
 * Takes a snapshot of agents, services and tabs from the host, writes it to the memory log on a
 * pool thread, and brings the growth notices back to its own thread. Launch, timer and pressure
 * changes all go through recordSample(); sampleFinished() then updates the stored notices, the
 * host and the listeners. The log and the host are held by reference and have to outlive the
 * sampler.
 */
#include "agents/MemorySampler.h"

#include <QDir>
#include <QPointer>

namespace bramblet {

MemorySampleHost::~MemorySampleHost() = default;

MemorySampler::MemorySampler(MemoryLog &log, MemorySampleHost &host, std::shared_ptr<TimerSource> timers,
                             std::function<QDateTime()> now, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_host(host)
    , m_now(std::move(now))
    , m_interval(std::move(timers), kInterval)
{
    // One thread keeps samples from overlapping in the log; further ones wait in the pool's queue.
    m_worker.setMaxThreadCount(1);
    m_interval.setCallback([this] {
        m_interval.start();
        recordSample(QStringLiteral("interval"));
    });
}

// Has to wait, because a queued sample holds a plain pointer to the log.
MemorySampler::~MemorySampler()
{
    m_interval.stop();
    // A sample in flight finishes writing; its result is dropped with this object.
    m_worker.waitForDone();
}

QString MemorySampler::logFilePath(const QString &configFolder)
{
    return QDir(configFolder).filePath(QStringLiteral("metrics/memory.jsonl"));
}

void MemorySampler::setConfigFolder(const QString &configFolder)
{
    m_log.setFilePath(logFilePath(configFolder));
}

void MemorySampler::start(const QString &configFolder)
{
    setConfigFolder(configFolder);
    m_interval.start();
    // Comes after the log path is set and before the pressure source starts, whose first poll may
    // ask for a sample of its own right away.
    recordSample(QStringLiteral("launch"));
    if (m_pressure) {
        m_pressure->start();
    }
}

void MemorySampler::stop()
{
    m_interval.stop();
    if (m_pressure) {
        m_pressure->stop();
    }
}

void MemorySampler::setPressureSource(std::unique_ptr<MemoryPressureSource> source)
{
    m_pressure = std::move(source);
    if (m_pressure) {
        connect(m_pressure.get(), &MemoryPressureSource::levelChanged, this, &MemorySampler::handleMemoryPressure);
    }
}

void MemorySampler::handleMemoryPressure(MemoryPressure level)
{
    if (m_pressureGate.shouldSample(level, now()))
        recordSample(memoryPressureText(level));
}

void MemorySampler::recordSample(const QString &reason)
{
    // Read here, on the caller's thread, and moved into the task, so the worker never touches the
    // host.
    auto agents = m_host.sampledAgents();
    auto services = m_host.sampledServices();
    auto tabs = m_host.sampledTabs();
    QPointer<MemorySampler> self(this);
    MemoryLog *log = &m_log;
    m_worker.start(
        [self, log, reason, agents = std::move(agents), services = std::move(services), tabs = std::move(tabs)] {
            const QList<MemoryGrowth> notices = log->recordSample(reason, agents, services, tabs);
            if (self)
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, reason, notices] {
                        if (self)
                            self->sampleFinished(reason, notices);
                    },
                    Qt::QueuedConnection);
        });
}

void MemorySampler::sampleFinished(const QString &reason, const QList<MemoryGrowth> &notices)
{
    // Stores the notices first, so listeners of the signal below find them in place; what comes
    // back is the part to notify about.
    const QList<MemoryGrowth> toNotify = m_notices.takeSample(notices);
    emit memoryGrowthChanged();
    for (const MemoryGrowth &notice : toNotify)
        m_host.notifyMemoryGrowth(notice);
    emit sampleRecorded(reason);
}

std::optional<MemoryGrowth> MemorySampler::memoryGrowthNotice(const MemoryGrowth::Subject &subject) const
{
    return m_notices.notice(subject);
}

void MemorySampler::dismissMemoryGrowth(const MemoryGrowth &notice)
{
    m_notices.dismiss(notice);
    emit memoryGrowthChanged();
}

void MemorySampler::removeAgentNotices(const QUuid &agentSessionId)
{
    m_notices.removeAgent(agentSessionId);
    emit memoryGrowthChanged();
}

} // namespace bramblet
