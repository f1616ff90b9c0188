/*
 * Takes a wait status apart with bit masks and words the result twice, as a field-by-field line
 * and as a phrase for the user. Fields that a status does not settle stay empty, and kind stays
 * unknown unless the process really ended.
 */
#include "model/ProcessTermination.h"

#include <string.h>

namespace bramblet {

ProcessTermination ProcessTermination::fromWaitStatus(std::optional<std::int32_t> status)
{
    ProcessTermination result;
    if (!status) {
        return result;
    }
    const std::int32_t value = *status;
    result.rawStatus = value;
    // The raw value is already recorded, so description() still shows it.
    if (value < 0) {
        return result;
    }
    // The low seven bits tell the cases apart and the next byte holds the exit code. 256 is 0x100:
    // low 0, high 1, so exit code 1. 139 is 0x8b: low 11, so signal 11.
    const std::int32_t low = value & 0x7f;
    const std::int32_t high = (value >> 8) & 0xff;
    if (low == 0x7f) {
        // Stopped, not ended: the second byte is the stop signal.
        result.signal = high;
    } else if (low != 0) {
        // The core-dump bit (0x80) is not part of the signal number.
        result.signal = low;
        // Shells report a death by signal the same way: signal 9 gives 137.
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

QString ProcessTermination::userText() const
{
    switch (kind) {
    case ProcessTerminationKind::exited:
        return QStringLiteral("exited with code %1").arg(normalizedExitCode.value_or(0));
    case ProcessTerminationKind::signaled: {
        const int number = signal.value_or(0);
        // This GNU function returns the name without "SIG", such as "KILL" for 9, and null for a
        // number it has no name for; the number is shown then.
        const char *abbreviation = sigabbrev_np(number);
        return abbreviation ? QStringLiteral("killed by SIG") + QString::fromLatin1(abbreviation)
                            : QStringLiteral("killed by signal %1").arg(number);
    }
    case ProcessTerminationKind::unknown:
        break;
    }
    return QString();
}

EnumNames<ProcessTerminationKind> enumNames(ProcessTerminationKind)
{
    static constexpr EnumName<ProcessTerminationKind> names[] = {{ProcessTerminationKind::exited, "exited"},
                                                                 {ProcessTerminationKind::signaled, "signaled"},
                                                                 {ProcessTerminationKind::unknown, "unknown"}};
    return names;
}

} // namespace bramblet
