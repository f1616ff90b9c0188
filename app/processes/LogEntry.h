#pragma once

#include "model/EnumText.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

// One line of a service's log: process output or one of the service's own status lines. Kept in
// memory only; the HTTP API makes its own transfer record from it.
struct LogEntry {
    // Raw values "stdout" and "stderr". The C library claims those two names as macros, so the
    // cases are spelled out.
    enum class StreamType { standardOutput, standardError };

    QUuid id = newId();
    QDateTime timestamp = QDateTime::currentDateTimeUtc();
    QString content; // the line with its escape sequences (colours) kept
    StreamType stream = StreamType::standardOutput;
    QUuid projectId;
    bool wasTruncated = false;
    std::optional<qsizetype> originalLength; // the length before the cut, when the line was cut

    bool operator==(const LogEntry &) const = default;

    // A new random (version 4) identifier. A busy service makes an entry per output line, so this
    // draws from a generator of the calling thread that the system's seeds once, instead of asking
    // the system per entry (a slow hardware instruction on some processors).
    static QUuid newId();
};

// "stdout" and "stderr", as stored and sent.
EnumNames<LogEntry::StreamType> enumNames(LogEntry::StreamType);

} // namespace bramblet
