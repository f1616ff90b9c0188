#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace bramblet::DeviceCommand {

// The outcome of one run. A run never fails by throwing: a program that could not be started or
// that ran too long still yields a result, which the caller inspects.
struct Result {
    // Exit code, or the number of the signal that ended the program; -1 when the start failed or
    // the program was still running when the result was made.
    std::int32_t status = -1;
    QByteArray output;     // everything written to standard output
    QString error;         // standard error as UTF-8; for a failed start, why it failed
    bool timedOut = false; // the time-out fired before the result was made

    // Standard output as UTF-8 (invalid sequences replaced), untrimmed.
    QString outputText() const;
    // The text to show for a failed run: "<fallback> (timed out)" after a time-out, else the
    // trimmed error output, else the trimmed standard output, else the fallback.
    QString failureMessage(const QString &fallback) const;

    bool operator==(const Result &) const = default;
};

// Replaces the program's whole environment when given.
using Environment = QMap<QString, QString>;
using Completion = std::function<void(Result)>;

// How long the runner waits between its steps. Only tests shorten these.
struct Timing {
    double killAfterSeconds = 2.0;      // SIGKILL this long after the SIGTERM of a time-out
    double giveUpAfterSeconds = 4.0;    // the result is delivered this long after the time-out at the latest
    double drainAfterExitSeconds = 1.0; // how long pipes may still drain after the program exits
};

// Starts `executable` (a path, used as given: no PATH search) with `arguments` and returns at
// once. The program runs in a process group of its own with plain pipes (no terminal); standard
// input is the given bytes followed by end of file, or the null device. The working directory is
// the application's. At `timeoutSeconds` the group gets SIGTERM, and SIGKILL if the program still
// runs after the kill delay. `completion` is called exactly once, on a background thread.
void launch(const QString &executable, const QStringList &arguments, const std::optional<QByteArray> &input,
            double timeoutSeconds, const std::optional<Environment> &environment, Completion completion,
            const Timing &timing = {});

// The same as a coroutine: the caller resumes on its own thread (which needs an event loop) once
// the run has finished. Never blocks the calling thread.
QCoro::Task<Result> run(QString executable, QStringList arguments, std::optional<QByteArray> input = std::nullopt,
                        double timeoutSeconds = 60, std::optional<Environment> environment = std::nullopt,
                        Timing timing = {});

// Blocks the calling thread until the run has finished. For background threads only: never call
// it on the GUI thread.
Result runBlocking(const QString &executable, const QStringList &arguments,
                   const std::optional<QByteArray> &input = std::nullopt, double timeoutSeconds = 60,
                   const std::optional<Environment> &environment = std::nullopt, const Timing &timing = {});

} // namespace bramblet::DeviceCommand
