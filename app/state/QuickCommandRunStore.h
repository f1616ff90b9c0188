#pragma once

// The runs of quick commands: one runner and log buffer per command, made when the command runs and
// kept after the run ended until the run view closes it; never stored. At most parallelLimit runs
// of one service or folder go at the same time. AppState owns the one store (quickCommandRunStore()).

#include "model/ProjectAction.h"
#include "processes/ServiceViewModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

namespace bramblet {

class AppState;

class QuickCommandRunStore : public QObject {
    Q_OBJECT

public:
    // What a request to run a quick command came to.
    struct RunResult {
        enum class Kind { started, alreadyRunning, limitReached };
        Kind kind = Kind::started;
        int active = 0; // limitReached: the owner's runs under way
        int limit = 0;  // limitReached: the parallel limit
        bool operator==(const RunResult &) const = default;
    };
    // Quick commands one owner may run at the same time.
    static constexpr int parallelLimit = 2;

    explicit QuickCommandRunStore(AppState &state, QObject *parent = nullptr);
    ~QuickCommandRunStore() override;

    QCoro::Task<RunResult> run(QuickCommand command, QuickCommandOwner owner, QString source, bool revealInDrawer);
    int runningCount(const QuickCommandOwner &owner) const;
    // The run of a quick command, by the command's id; it stays after the run ended.
    ServiceViewModel *runner(const QUuid &commandId) const;
    QList<QUuid> activeCommandIds() const;
    // The run view closed the run: its command is ended and its runner goes.
    void closeRun(const QUuid &commandId);
    // The terminals runs are shown in, from the layer that draws them (not owned; none: runs get a
    // terminal without a screen). Set once by the program before anything runs.
    void setTerminalFactory(QuickCommandTerminalFactory *factory) { m_terminals = factory; }
    // Watchdog and batching times of new runs; tests make them small.
    void setTimings(const ServiceViewModel::QuickCommandTimings &timings) { m_timings = timings; }

Q_SIGNALS:
    // A run was added or closed.
    void runsChanged();

private:
    // A runner or log that goes once control is back in the event loop, or with the store.
    void retire(std::unique_ptr<QObject> object);

    AppState &m_state;
    std::map<QUuid, std::unique_ptr<LogBuffer>> m_logs;
    std::map<QUuid, std::unique_ptr<ServiceViewModel>> m_runners;
    QuickCommandTerminalFactory *m_terminals = nullptr;
    ServiceViewModel::QuickCommandTimings m_timings;
};

} // namespace bramblet
