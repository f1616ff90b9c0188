#include "model/ProcessTermination.h"

namespace bramblet {

ProcessTermination ProcessTermination::fromWaitStatus(std::optional<std::int32_t> status)
{
    ProcessTermination result;
    if (!status) {
        return result;
    }
    const std::int32_t value = *status;
    result.rawStatus = value;
    if (value < 256) {
        if (value >= 0) {
            result.normalizedExitCode = value;
            result.kind = ProcessTerminationKind::exited;
        }
        return result;
    }
    const std::int32_t low = value & 0x7f;
    const std::int32_t high = (value >> 8) & 0xff;
    if (low == 0x7f) {
        result.signal = high;
        result.kind = ProcessTerminationKind::unknown;
    } else if (low != 0) {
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
    return QStringLiteral("kind=") + enumText(kind) + QStringLiteral(" raw=") + number(rawStatus) +
        QStringLiteral(" normalized=") + number(normalizedExitCode) + QStringLiteral(" signal=") + number(signal);
}

EnumNames<ProcessTerminationKind> enumNames(ProcessTerminationKind)
{
    static constexpr EnumName<ProcessTerminationKind> names[] = {{ProcessTerminationKind::exited, "exited"},
                                                                 {ProcessTerminationKind::signaled, "signaled"},
                                                                 {ProcessTerminationKind::unknown, "unknown"}};
    return names;
}

} // namespace bramblet
