#pragma once

// Quit and reopen: a small shell, in a process group of its own, waits for the application's
// process to end and then starts the program again. The wait is bounded, so a quit that never
// happens leaves no shell polling forever, and when the quit is refused the caller abandons the
// relaunch, which ends the shell at once.

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace bramblet {

class ApplicationRelauncher {
public:
    struct Options {
        qint64 applicationPid = 0; // 0: this process
        QStringList reopenCommand; // empty: this program, with no arguments
        std::chrono::milliseconds waitLimit{60000};
        std::chrono::milliseconds pollInterval{200};
    };

    explicit ApplicationRelauncher(Options options);
    ApplicationRelauncher();
    ~ApplicationRelauncher();
    ApplicationRelauncher(const ApplicationRelauncher &) = delete;
    ApplicationRelauncher &operator=(const ApplicationRelauncher &) = delete;

    // Starts the waiting shell; on failure writes "[MemoryLog] Could not start the relaunch: " and
    // the reason, and answers false. The caller then asks the application to quit.
    bool start();
    // The quit was refused: the shell and anything it started are ended.
    void abandon();

    qint64 shellPid() const;
    bool isRunning() const;
    // Waits for the shell to end; its exit status, or none on time-out or when it never ran.
    std::optional<int> waitForFinished(std::chrono::milliseconds timeout) const;

    // The shell script: exits 1 when the wait runs out, else runs the reopen command.
    static QString script(qint64 applicationPid, int polls, std::chrono::milliseconds pollInterval);

private:
    struct State;
    Options m_options;
    std::shared_ptr<State> m_state;
};

} // namespace bramblet
