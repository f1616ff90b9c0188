#pragma once

// The system's memory-pressure level, for the memory log's extra samples. Linux has no push
// notification for it that an unprivileged program can rely on, so the source reads the level every
// few seconds and reports each change: from the kernel's pressure stall figures
// (/proc/pressure/memory) where they can be read, else from the share of memory still available
// (/proc/meminfo) against fixed thresholds. The reading sits behind one small interface, so tests
// give it the values. Main thread.

#include "agents/MemoryGrowth.h"
#include "config/TimerSource.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace bramblet {

namespace memorypressure {

// A stall of some tasks for a tenth of the last ten seconds is a warning; a stall of all tasks that
// long is critical.
inline constexpr double kStallPercent = 10.0;
// Without stall figures: less than this share of memory available.
inline constexpr qint64 kWarningAvailablePercent = 10;
inline constexpr qint64 kCriticalAvailablePercent = 5;

// From the text of /proc/pressure/memory; none when it holds no "some" line with avg10.
std::optional<MemoryPressure> fromStallText(const QByteArray &text);
// From the text of /proc/meminfo; none without MemTotal and MemAvailable.
std::optional<MemoryPressure> fromMeminfoText(const QByteArray &text);
// The stall figures where readable, else the available share; normal when neither can be read.
MemoryPressure read(const QString &stallPath = QStringLiteral("/proc/pressure/memory"),
                    const QString &meminfoPath = QStringLiteral("/proc/meminfo"));

} // namespace memorypressure

class MemoryPressureReader {
public:
    virtual ~MemoryPressureReader();
    virtual MemoryPressure level() = 0;
};

// Reads the kernel's files.
class ProcMemoryPressureReader : public MemoryPressureReader {
public:
    MemoryPressure level() override { return memorypressure::read(); }
};

class MemoryPressureSource : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{5000};

    // Null reader: the kernel's files; null timers: the event loop's.
    explicit MemoryPressureSource(std::shared_ptr<MemoryPressureReader> reader = nullptr,
                                  std::shared_ptr<TimerSource> timers = nullptr, QObject *parent = nullptr);
    ~MemoryPressureSource() override;

    // Reads now and then every interval; the level starts as normal, so a system already under
    // pressure reports it at once.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    MemoryPressure level() const { return m_level; }
    // One reading, reported when it differs from the last.
    void poll();

signals:
    void levelChanged(bramblet::MemoryPressure level);

private:
    std::shared_ptr<MemoryPressureReader> m_reader;
    OneShotTimer m_timer;
    MemoryPressure m_level = MemoryPressure::normal;
};

} // namespace bramblet
