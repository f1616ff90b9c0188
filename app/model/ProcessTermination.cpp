#include "model/ProcessTermination.h"

namespace bramblet {

QString rawValue(ProcessTerminationKind kind)
{
    switch (kind) {
    case ProcessTerminationKind::exited:
        return QStringLiteral("exited");
    case ProcessTerminationKind::signaled:
        return QStringLiteral("signaled");
    case ProcessTerminationKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

std::optional<ProcessTerminationKind> processTerminationKindFromRawValue(const QString &text)
{
    for (auto kind :
         {ProcessTerminationKind::exited, ProcessTerminationKind::signaled, ProcessTerminationKind::unknown}) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

ProcessTermination ProcessTermination::fromWaitStatus(std::optional<std::int32_t> status)
{
    ProcessTermination result;
    if (!status) {
        return result;
    }
    const std::int32_t value = *status;
    result.rawStatus = value;
    if (value < 0) {
        return result;
    }
    const std::int32_t low = value & 0x7f;
    const std::int32_t high = (value >> 8) & 0xff;
    if (low == 0x7f) {
        // Stopped, not ended: the second byte is the stop signal.
        result.signal = high;
    } else if (low != 0) {
        // The core-dump bit (0x80) is not part of the signal number.
        result.signal = low;
        result.normalizedExitCode = 128 + low;
        result.kind = ProcessTerminationKind::signaled;
    } else {
        result.normalizedExitCode = high;
        result.kind = ProcessTerminationKind::exited;
    }
    return result;
}

QString ProcessTermination::description() const
{
    const auto number = [](const std::optional<std::int32_t> &v) {
        return v ? QString::number(*v) : QStringLiteral("nil");
    };
    return QStringLiteral("kind=") + rawValue(kind) + QStringLiteral(" raw=") + number(rawStatus) +
        QStringLiteral(" normalized=") + number(normalizedExitCode) + QStringLiteral(" signal=") + number(signal);
}

} // namespace bramblet
