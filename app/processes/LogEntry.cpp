#include "processes/LogEntry.h"

namespace bramblet {

QString LogEntry::rawValue(StreamType stream)
{
    return stream == StreamType::standardError ? QStringLiteral("stderr") : QStringLiteral("stdout");
}

std::optional<LogEntry::StreamType> LogEntry::streamTypeFromRawValue(const QString &text)
{
    if (text == QLatin1String("stdout")) {
        return StreamType::standardOutput;
    }
    if (text == QLatin1String("stderr")) {
        return StreamType::standardError;
    }
    return std::nullopt;
}

} // namespace bramblet
