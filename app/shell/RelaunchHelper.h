#pragma once

// The small shell that starts the program again once this process has ended. It polls whether our
// process is still there, a bounded number of times, and replaces itself with the program as soon
// as it is gone; if the process outlives the polls, it ends without starting anything. A quit that
// is refused ends the helper at once, so a later, ordinary quit never reopens the program.

#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

class RelaunchHelper {
public:
    struct Options {
        QString program;              // the executable to start again
        QStringList arguments;        // given to it unchanged
        qint64 watchedPid = 0;        // the process whose end starts the program (this one)
        int polls = 150;              // at most this many polls ...
        double intervalSeconds = 0.2; // ... this far apart: 30 s in all
    };

    // Text safe inside single quotes in a shell command.
    static QString quoted(const QString &text);
    static QString script(const Options &options);

    // Starts the helper, detached. False when it could not be started.
    bool start(const Options &options);
    bool isRunning() const;
    std::optional<qint64> pid() const { return m_pid; }
    // The helper started last, cancelled or not.
    std::optional<qint64> lastPid() const { return m_lastPid; }
    // Ends the helper if it still waits (the quit was refused).
    void cancel();

private:
    std::optional<qint64> m_pid;
    std::optional<qint64> m_lastPid;
};

} // namespace bramblet
