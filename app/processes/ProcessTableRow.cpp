/*
 * Turns lines of process listing text into rows and converts running times between text and
 * seconds. parseAll() cuts the text at line breaks and hands each piece to parse(), which leaves
 * the time column to parseElapsed(); pieces that do not parse are dropped. formatElapsed() goes
 * the other way, from seconds to text.
 */
#include "processes/ProcessTableRow.h"

#include <algorithm>
#include <cstdio>

namespace bramblet {

namespace {

bool isRowBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028) ||
        c == QChar(0x2029);
}

} // namespace

std::optional<ProcessTableRow> ProcessTableRow::parse(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isRowBlank(line[start]))
        ++start;
    while (end > start && isRowBlank(line[end - 1]))
        --end;
    line = line.sliced(start, end - start);

    // Pid, parent, CPU share, memory, elapsed time, then the command. Only the first five end at
    // white space; the sixth takes the rest, so a command keeps its own blanks.
    QStringView fields[6];
    qsizetype at = 0;
    for (int i = 0; i < 5; ++i) {
        while (at < line.size() && line[at].isSpace())
            ++at;
        const qsizetype from = at;
        while (at < line.size() && !line[at].isSpace())
            ++at;
        if (at == from)
            return std::nullopt;
        fields[i] = line.sliced(from, at - from);
    }
    while (at < line.size() && line[at].isSpace())
        ++at;
    if (at >= line.size())
        return std::nullopt;
    fields[5] = line.sliced(at);

    ProcessTableRow row;
    bool ok = false;
    row.pid = fields[0].toInt(&ok);
    if (!ok)
        return std::nullopt;
    row.ppid = fields[1].toInt(&ok);
    if (!ok)
        return std::nullopt;
    row.rssKB = fields[3].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Some locales print a decimal comma, so "2,5" is read as 2.5.
    row.cpuPercent = fields[2].toString().replace(u',', u'.').toDouble(&ok);
    if (!ok)
        return std::nullopt;
    row.elapsed = fields[4].toString();
    // Unlike the numbers above, an unreadable time does not reject the row; it counts as 0.
    row.elapsedSeconds = parseElapsed(fields[4]);
    row.command = fields[5].toString();
    row.isDefunct = row.command.contains(u"<defunct>", Qt::CaseInsensitive);
    return row;
}

// "2-03:04:05" is 2 * 86400 + 3 * 3600 + 4 * 60 + 5 = 183845, and "05:30" is 330. With other than
// two or three numbers, just the days count.
std::int64_t ProcessTableRow::parseElapsed(QStringView text)
{
    std::int64_t days = 0;
    QStringView rest = text;
    const qsizetype dash = text.indexOf(u'-');
    if (dash >= 0) {
        bool ok = false;
        const std::int64_t value = text.first(dash).toLongLong(&ok);
        days = ok ? value : 0;
        rest = text.sliced(dash + 1);
    }
    QList<std::int64_t> numbers;
    for (QStringView piece : rest.split(u':', Qt::SkipEmptyParts)) {
        bool ok = false;
        const std::int64_t value = piece.toLongLong(&ok);
        if (ok)
            numbers.append(value);
    }
    const std::int64_t base = days * 86400;
    if (numbers.size() == 2)
        return base + numbers[0] * 60 + numbers[1];
    if (numbers.size() == 3)
        return base + numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
    return base;
}

QString ProcessTableRow::formatElapsed(std::int64_t seconds)
{
    seconds = std::max<std::int64_t>(0, seconds);
    const std::int64_t days = seconds / 86400;
    char text[48];
    // The remainders strip what larger units already hold: 183845 / 3600 is 51, and 51 % 24 leaves
    // 3 hours beside the 2 days.
    const int hours = int(seconds / 3600 % 24);
    const int minutes = int(seconds / 60 % 60);
    const int secs = int(seconds % 60);
    if (days > 0)
        std::snprintf(text, sizeof text, "%lld-%02d:%02d:%02d", static_cast<long long>(days), hours, minutes, secs);
    else if (hours > 0)
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, secs);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", minutes, secs);
    return QString::fromLatin1(text);
}

QList<ProcessTableRow> ProcessTableRow::parseAll(QStringView text)
{
    QList<ProcessTableRow> rows;
    qsizetype from = 0;
    // Runs one step past the end, so a last line without a line break is still handled. The empty
    // piece between "\r" and "\n" is skipped below.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        if (i > from) {
            if (auto row = parse(text.sliced(from, i - from)))
                rows.append(std::move(*row));
        }
        from = i + 1;
    }
    return rows;
}

QString commandProgramName(QStringView command)
{
    const QList<QStringView> words = command.split(u' ', Qt::SkipEmptyParts);
    const QStringView first = words.isEmpty() ? command : words.first();
    // "/usr/bin/git status" gives "git". Without a slash lastIndexOf returns -1, so the slice
    // starts at 0 and keeps the whole word.
    return first.sliced(first.lastIndexOf(u'/') + 1).toString();
}

} // namespace bramblet
