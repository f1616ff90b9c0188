/*
 * Parses one text line into a PortConflict by peeling PID, parent PID and user off a shrinking
 * view, then splitting the remainder into an optional start time and the command.
 */
#include "processes/PortConflict.h"

#include <QLocale>

namespace bramblet {

namespace {

// The next blank-separated word of `rest`, which moves past it; empty at the end.
QStringView takePsWord(QStringView &rest)
{
    rest = rest.trimmed();
    const qsizetype blank = rest.indexOf(u' ');
    const QStringView word = blank < 0 ? rest : rest.first(blank);
    rest = blank < 0 ? QStringView() : rest.sliced(blank);
    return word;
}

} // namespace

std::optional<PortConflict> PortConflict::fromPsLine(QStringView line, std::optional<std::uint16_t> port)
{
    QStringView rest = line.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    bool pidOk = false;
    bool parentOk = false;
    PortConflict conflict;
    conflict.pid = takePsWord(rest).toInt(&pidOk);
    conflict.parentPid = takePsWord(rest).toInt(&parentOk);
    const QStringView user = takePsWord(rest);
    // A line with too few words also ends here, since an empty word fails toInt.
    if (!pidOk || !parentOk || user.isEmpty())
        return std::nullopt;
    conflict.port = port;
    conflict.user = user.toString();
    rest = rest.trimmed();
    // Stands as the command when no valid date follows the user.
    conflict.fullCommand = rest.toString();
    if (rest.size() >= 25) {
        // "Mon Jan  5 09:03:07 2024" fills 24 characters; simplified() closes the double blank
        // before a one-digit day to match the format.
        const QString stamp = rest.first(24).toString().simplified();
        const QDateTime started = QLocale::c().toDateTime(stamp, QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
        if (started.isValid()) {
            conflict.startedAt = started;
            conflict.fullCommand = rest.sliced(24).trimmed().toString();
        }
    }
    const QList<QStringView> words = QStringView(conflict.fullCommand).split(u' ', Qt::SkipEmptyParts);
    // Without a slash lastIndexOf gives -1, so slicing from 0 keeps the whole word;
    // "/usr/bin/node" gives "node".
    conflict.processName = words.isEmpty() ? QStringLiteral("Unknown")
                                           : words.first().sliced(words.first().lastIndexOf(u'/') + 1).toString();
    return conflict;
}

} // namespace bramblet
