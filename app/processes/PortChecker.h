#pragma once

#include "processes/PortConflict.h"
#include "processes/ProcessTable.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace bramblet::PortChecker {

// Whether a local TCP port is free before a service or the HTTP API starts on it, who holds it
// when it is not, and reclaiming it from a verified holder. Facts come from a `ProcessTable` (the
// machine's /proc unless a test gives one); nothing is cached. No operation throws: every failure
// is a result value. The asynchronous operations run their work on a background pool and never
// block the caller's thread.

struct CheckResult {
    enum class Kind { conflict, indeterminate, free };
    Kind kind = Kind::free;
    std::optional<PortConflict> conflict; // for `conflict`
    QString reason;                       // for `indeterminate`

    static CheckResult makeFree() { return {}; }
    static CheckResult makeConflict(PortConflict c) { return {Kind::conflict, std::move(c), {}}; }
    static CheckResult makeIndeterminate(QString why) { return {Kind::indeterminate, std::nullopt, std::move(why)}; }
};

struct KillResult {
    bool succeeded = false;
    QString message; // the note of a success or the reason of a failure
};

// How long reclaiming waits between its steps. Only tests shorten these.
struct KillTiming {
    double graceSeconds = 1.0; // between SIGTERM and SIGKILL
    double pollSeconds = 0.1;  // between two looks at the process or the port
};

// Answers within `timeoutSeconds` at the latest ("Timed out while checking port N").
QCoro::Task<CheckResult> check(std::uint16_t port, std::shared_ptr<ProcessTable> table = ProcessTable::system(),
                               double timeoutSeconds = 5);

// Blocking; for background threads.
CheckResult inspectConflict(std::uint16_t port, ProcessTable &table);
std::optional<PortConflict> processInfo(std::int32_t pid, std::optional<std::uint16_t> port, ProcessTable &table);

// A leftover copy of this program: another process (not this one, not in a test run) whose
// executable name is ours.
bool isStaleAppInstance(const PortConflict &conflict);

// The last path component of the command's first word; "Unknown" for a blank command.
QString executableName(const QString &command);

// Stops the holder found by `check` and waits until its port is free. Refuses PIDs that are no
// one else's to stop (1 and below, this process, its process group), and signals only while the
// process still is the one that was found (same start time) and, with a port, still listens on
// it: SIGTERM, a short grace, then SIGKILL.
QCoro::Task<KillResult> killAndWait(PortConflict holder, double timeoutSeconds,
                                    std::shared_ptr<ProcessTable> table = ProcessTable::system(),
                                    KillTiming timing = {});
KillResult killAndWaitBlocking(const PortConflict &holder, double timeoutSeconds, ProcessTable &table,
                               const KillTiming &timing = {});

} // namespace bramblet::PortChecker
