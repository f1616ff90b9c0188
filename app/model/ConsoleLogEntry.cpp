/*
 * Supplies the one table pairing each console level with its stored text, which enumText and
 * enumFromText search row by row.
 */
#include "model/ConsoleLogEntry.h"

namespace bramblet {

EnumNames<ConsoleLogEntry::Level> enumNames(ConsoleLogEntry::Level)
{
    static constexpr EnumName<ConsoleLogEntry::Level> names[] = {{ConsoleLogEntry::Level::log, "log"},
                                                                 {ConsoleLogEntry::Level::warn, "warn"},
                                                                 {ConsoleLogEntry::Level::error, "error"},
                                                                 {ConsoleLogEntry::Level::info, "info"},
                                                                 {ConsoleLogEntry::Level::debug, "debug"}};
    // The span returned points at the table, which must therefore stay static.
    return names;
}

} // namespace bramblet
