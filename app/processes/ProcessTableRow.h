#pragma once

// One process of the machine's table, as the process inspector, the memory log, the idle-agent
// sweep and the folder search read it. The table itself comes from /proc (ProcessTable); the
// parsers here read the same facts from ps's text, for tools and for checking /proc against ps.

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace bramblet {

struct ProcessTableRow {
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    // Percent of one core (100 is one core fully busy): the share of the time between two readings
    // that this process ran, or its lifetime average on the first reading that sees it.
    double cpuPercent = 0;
    std::int64_t rssKB = 0; // resident size in KiB
    QString elapsed;        // time since start, as ps prints it: [[dd-]hh:]mm:ss
    std::int64_t elapsedSeconds = 0;
    // The arguments joined with blanks; "[name]" for a kernel thread, "[name] <defunct>" for a
    // process that has exited and waits to be reaped. Never empty for a /proc row.
    QString command;
    bool isDefunct = false;

    // Known only from /proc (zero or absent in rows parsed from ps's text).
    std::int32_t processGroup = 0;
    std::uint64_t startTicks = 0; // clock ticks after boot: with the pid, the process's identity
    std::uint64_t cpuTicks = 0;   // user and system time so far
    std::int64_t footprintKB = 0; // anonymous resident memory plus swapped-out memory
    std::optional<std::uint32_t> uid;

    bool operator==(const ProcessTableRow &) const = default;

    // One line of `ps -axo pid=,ppid=,%cpu=,rss=,etime=,command=`; none when it has fewer than six
    // fields or a number does not read. A decimal comma in %cpu is accepted.
    static std::optional<ProcessTableRow> parse(QStringView line);
    // "mm:ss", "hh:mm:ss" or "dd-hh:mm:ss" in seconds; a form without colons gives only its days.
    static std::int64_t parseElapsed(QStringView text);
    // The ps form of a time in seconds ("01:02", "01:02:03", "2-03:04:05").
    static QString formatElapsed(std::int64_t seconds);
    // The output of the ps command above, line by line; lines that do not parse are skipped.
    static QList<ProcessTableRow> parseAll(QStringView text);
};

// The file name of the first blank-separated word of a command line (of the whole text when it
// has no word).
QString commandProgramName(QStringView command);

} // namespace bramblet
