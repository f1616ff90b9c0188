#pragma once

#include "model/EnumText.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace bramblet {

enum class ProcessTerminationKind { exited, signaled, unknown };
EnumNames<ProcessTerminationKind> enumNames(ProcessTerminationKind);

// How a child process ended, made from the status the pseudo-terminal layer reports. Not stored.
struct ProcessTermination {
    std::optional<std::int32_t> rawStatus;
    std::optional<std::int32_t> normalizedExitCode;
    std::optional<std::int32_t> signal;
    ProcessTerminationKind kind = ProcessTerminationKind::unknown;

    // A status below 256 (negative ones included) is taken as a plain exit code, because the
    // terminal layer reports a death by signal as the bare signal number; anything else is
    // decoded as a POSIX wait status. Callers that pick failed or crashed rely on exactly this.
    static ProcessTermination fromWaitStatus(std::optional<std::int32_t> status);

    // "kind=exited raw=256 normalized=1 signal=nil"
    QString description() const;

    bool operator==(const ProcessTermination &) const = default;
};

} // namespace bramblet
