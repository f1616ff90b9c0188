#include "processes/LogEntry.h"

namespace bramblet {

EnumNames<LogEntry::StreamType> enumNames(LogEntry::StreamType)
{
    static constexpr EnumName<LogEntry::StreamType> names[] = {{LogEntry::StreamType::standardOutput, "stdout"},
                                                               {LogEntry::StreamType::standardError, "stderr"}};
    return names;
}

} // namespace bramblet
