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

    // The status is the raw word of the wait call, so every value is decoded as a wait status: a
    // bare 11 is a death by SIGSEGV (kind signaled, signal 11, normalized 139), never "exit 11".
    // Negative values are no wait status and give kind unknown.
    static ProcessTermination fromWaitStatus(std::optional<std::int32_t> status);

    // "kind=exited raw=256 normalized=1 signal=nil"
    QString description() const;
    // How the user is told: "exited with code 1", "killed by SIGKILL"; empty when the end is unknown.
    QString userText() const;

    bool operator==(const ProcessTermination &) const = default;
};

} // namespace bramblet
