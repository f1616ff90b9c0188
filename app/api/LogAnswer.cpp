/*
 * Turns log entries and a parsed query into the JSON bytes of the log answer without building a
 * JSON tree. text() filters both entry lists into one list of pointers, cuts it to the newest
 * matches, then writes head, elements and tail into a single buffer. The elements go through a raw
 * pointer, so the buffer is first grown by the sum of the logEntryBound() values, and that bound
 * must stay in step with what writeLogEntry() writes. Head and tail need the same count, because
 * each writes its half of the array's brackets.
 */
#include "api/LogAnswer.h"

#include "api/JsonText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <limits>

namespace bramblet::api {

namespace {

// A decimal whole number with an optional sign and nothing else; other texts give none.
std::optional<qint64> wholeNumber(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]+$"));
    if (!shape.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) {
        // Too many digits to count: as many lines as there can be, or none.
        return text.startsWith(QLatin1Char('-')) ? 0 : std::numeric_limits<qint64>::max();
    }
    return value;
}

} // namespace

LogAnswer::Query LogAnswer::Query::fromParameters(const QMap<QString, QString> &parameters)
{
    // A missing or malformed limit falls back to 100, "+20" is read as 20 and "-5" becomes 0.
    Query query;
    // A negative count of lines asks for none.
    query.limit = std::max<qint64>(0, wholeNumber(parameters.value(QStringLiteral("limit"))).value_or(100));
    query.stream = parameters.value(QStringLiteral("stream"));
    query.errorsOnly = parameters.value(QStringLiteral("errors_only")) == QLatin1String("true");
    query.search = parameters.value(QStringLiteral("search"));
    return query;
}

namespace {

template<qsizetype N>
char *put(char *p, const char (&text)[N])
{
    // N counts the literal's terminating zero, which is left out: ",\n" has N = 3 and puts 2
    // bytes.
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// The fixed text of one element, keys in the writer's order: content, id, isError, stream, timestamp.
constexpr char kOpen[] = "    {\n      \"content\" : ";
constexpr char kId[] = ",\n      \"id\" : ";
constexpr char kError[] = ",\n      \"isError\" : true,\n      \"stream\" : \"stderr\",\n      \"timestamp\" : ";
constexpr char kOutput[] = ",\n      \"isError\" : false,\n      \"stream\" : \"stdout\",\n      \"timestamp\" : ";
constexpr char kClose[] = "\n    }";

} // namespace

qsizetype logEntryBound(qsizetype contentLength)
{
    // kOutput stands for both variants because it is one byte longer than kError ("false" against
    // "true"). Each sizeof also counts a terminating zero that is never written, so the sum lies
    // slightly above the longest element.
    return sizeof kOpen + jsontext::quotedBound(contentLength) + sizeof kId + jsontext::kQuotedIdLength +
        sizeof kOutput + jsontext::kQuotedDateBound + sizeof kClose;
}

char *writeLogEntry(char *p, const QUuid &id, const QDateTime &timestamp, QStringView content, bool isError)
{
    p = put(p, kOpen);
    p = jsontext::writeQuoted(p, content);
    p = put(p, kId);
    p = jsontext::writeQuotedId(p, id);
    p = isError ? put(p, kError) : put(p, kOutput);
    p = jsontext::writeQuotedDate(p, timestamp);
    return put(p, kClose);
}

void appendLogAnswerHead(QByteArray &out, bool hasMore, qsizetype count)
{
    // Keys in the writer's order: hasMore, logs, projectId, projectName, total.
    out.append(hasMore ? "{\n  \"hasMore\" : true,\n  \"logs\" : " : "{\n  \"hasMore\" : false,\n  \"logs\" : ");
    // An empty list is closed at once as "[]"; otherwise the bracket stays open and the tail
    // closes it.
    out.append(count == 0 ? "[]" : "[\n");
}

void appendLogAnswerTail(QByteArray &out, qsizetype count, const QUuid &projectId, const QString &projectName,
                         qsizetype total)
{
    out.append(count == 0 ? ",\n  \"projectId\" : " : "\n  ],\n  \"projectId\" : ");
    jsontext::appendQuotedId(out, projectId);
    out.append(",\n  \"projectName\" : ");
    jsontext::appendQuoted(out, projectName);
    out.append(",\n  \"total\" : ").append(QByteArray::number(total)).append("\n}");
}

QByteArray LogAnswer::text() const
{
    const bool stdoutOnly = query.stream == QLatin1String("stdout");
    const bool stderrOnly = query.stream == QLatin1String("stderr") || query.errorsOnly;
    // The pointers lead into `entries` and `pending`, which this const method leaves unchanged, so
    // they hold until the answer is written.
    QList<const LogEntry *> kept;
    kept.reserve(entries.size() + pending.size());
    const auto consider = [&](const QList<LogEntry> &list) {
        for (const LogEntry &entry : list) {
            const bool isError = entry.stream == LogEntry::StreamType::standardError;
            // With stream "stdout" and errors_only together both flags are set, so no entry passes
            // and the total is 0.
            if ((stdoutOnly && isError) || (stderrOnly && !isError)) {
                continue;
            }
            if (!query.search.isEmpty() && !entry.content.contains(query.search, Qt::CaseInsensitive)) {
                continue;
            }
            kept.append(&entry);
        }
    };
    consider(entries);
    consider(pending);
    const qsizetype total = kept.size();
    // With 250 matches and a limit of 100, first is 150 and entries 150 to 249 are written, with
    // hasMore true. A limit of 0 makes first equal to total, which gives an empty list.
    const qsizetype first = total - qsizetype(std::min<qint64>(query.limit, total));
    // One buffer large enough for the longest form of every element, written in place.
    QByteArray out;
    appendLogAnswerHead(out, query.limit < total, total - first);
    qsizetype room = 2;
    for (qsizetype i = first; i < total; ++i) {
        room += logEntryBound(kept[i]->content.size()) + 2;
    }
    qsizetype at = out.size();
    // The growth must come before data() is taken, since a resize can move the bytes and leave the
    // pointers stale.
    out.resize(at + room);
    char *const start = out.data();
    char *p = start + at;
    for (qsizetype i = first; i < total; ++i) {
        const LogEntry &entry = *kept[i];
        p = writeLogEntry(p, entry.id, entry.timestamp, entry.content,
                          entry.stream == LogEntry::StreamType::standardError);
        if (i + 1 < total) {
            p = put(p, ",\n");
        }
    }
    // Cuts off the unused part of the bound, so that the tail follows the last element directly.
    out.truncate(p - start);
    appendLogAnswerTail(out, total - first, projectId, projectName, total);
    return out;
}

} // namespace bramblet::api
