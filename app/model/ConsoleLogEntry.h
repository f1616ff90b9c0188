#pragma once

// One console message of a browser tab's page, as the page's console capture reported it; the
// browser keeps the newest 500 of each tab, and the API's console route pages through them.

#include "model/EnumText.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

struct ConsoleLogEntry {
    enum class Level { log, warn, error, info, debug };

    QUuid id = QUuid::createUuid();
    // When the application received it (the page's own time is not trusted).
    QDateTime timestamp = QDateTime::currentDateTimeUtc();
    Level level = Level::log;
    QString message;
    std::optional<QString> source;

    bool operator==(const ConsoleLogEntry &) const = default;
};

EnumNames<ConsoleLogEntry::Level> enumNames(ConsoleLogEntry::Level);

} // namespace bramblet
