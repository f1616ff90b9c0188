#pragma once

// The memory log and what it tells the user: a sample at start, every five minutes and on memory
// pressure goes into metrics/memory.jsonl of the configuration folder; the growth notices of the
// last sample feed the agent panes' banners and the system notification; the banner's "Quit and
// Reopen" relaunches the application. AppState owns the one store (memoryNoticeStore()).

#include "agents/ApplicationRelauncher.h"
#include "agents/MemoryGrowth.h"
#include "config/TimerSource.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class AppState;
class MemoryLog;
class MemoryPressureSource;
class MemorySampleHost;
class MemorySampler;

class MemoryNoticeStore : public QObject {
    Q_OBJECT

public:
    struct MemoryLogOptions {
        MemoryLog *log = nullptr;            // null: the shared log
        std::shared_ptr<TimerSource> timers; // null: the state's timers
        std::function<QDateTime()> now;      // empty: the wall clock
        // Null: the system's memory pressure.
        std::function<std::unique_ptr<MemoryPressureSource>()> pressure;
    };

    explicit MemoryNoticeStore(AppState &state, QObject *parent = nullptr);
    ~MemoryNoticeStore() override;

    // Starts over; the log goes to metrics/memory.jsonl of the configuration folder and follows it
    // when the folder moves.
    void startMemoryLog(MemoryLogOptions options);
    void startMemoryLog() { startMemoryLog(MemoryLogOptions()); }
    // Null until started.
    MemorySampler *memorySampler() const { return m_memorySampler.get(); }
    // The notices of the last sample, in the log's order.
    QList<MemoryGrowth> memoryGrowth() const;
    // A banner's notice: none while dismissed and not grown by half since.
    std::optional<MemoryGrowth> memoryGrowthNotice(const MemoryGrowth::Subject &subject) const;
    void dismissMemoryGrowth(const MemoryGrowth &notice);
    // The banner's "Restart": the notice goes at once, the agent resumes in a fresh process.
    void restartForMemoryGrowth(const QUuid &sessionId);
    // The banner's "Quit and Reopen". Starts the waiting relaunch and asks the application to quit;
    // a refused quit ends the relaunch (relaunchRefused). False when the relaunch could not start.
    bool relaunchApplication();
    // The quit that followed relaunchApplication was refused: the waiting shell ends.
    void relaunchRefused();
    // How the relaunch waits and what it reopens; tests make it quick and harmless.
    void setRelauncherOptions(ApplicationRelauncher::Options options) { m_relauncherOptions = std::move(options); }
    ApplicationRelauncher *pendingRelaunch() const { return m_relauncher.get(); }

Q_SIGNALS:
    void memoryGrowthChanged();
    // A notice to post as a system notification (new, or grown by half since it was posted).
    void memoryGrowthNotified(const bramblet::MemoryGrowth &notice);
    // The relaunch waits: the application should quit now (the shell's normal quit path).
    void quitForRelaunchRequested();

private:
    AppState &m_state;
    std::unique_ptr<MemorySampleHost> m_memorySampleHost;
    std::unique_ptr<MemorySampler> m_memorySampler;
    ApplicationRelauncher::Options m_relauncherOptions;
    std::unique_ptr<ApplicationRelauncher> m_relauncher;
};

} // namespace bramblet
