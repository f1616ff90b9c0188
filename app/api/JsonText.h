#pragma once

// The one JSON writer of the HTTP API. Answers must be exact to the byte for the clients that
// compare them: two-space indents, " : " between key and value, keys sorted (letters without
// regard to case, digit runs by value), "/" escaped, no line break at the end. QJsonDocument's
// indented form differs on every one of those points, hence a writer of our own.

#include "model/JsonProfileText.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet::jsontext {

// The pretty form; none when a value cannot be written (a number that is not finite).
std::optional<QByteArray> pretty(const QJsonValue &value);

// The pretty form of `value` appended to `out` as it stands `depth` levels deep in a larger answer
// (its inner lines indented for that depth, the first line not); false when it cannot be written.
// A large answer is written piece by piece this way instead of being built as one JSON value.
bool appendPretty(QByteArray &out, const QJsonValue &value, int depth);
// The indentation of a line `depth` levels deep.
void appendIndent(QByteArray &out, int depth);

// The pretty form of an object whose one key holds an array of `count` records, made by
// `record(i)`: the same bytes as pretty() of that object. The records are made and written in
// chunks side by side on the thread pool (the calling thread takes part), so a long list is
// answered in a fraction of the time; `record` must be safe to call from several threads.
std::optional<QByteArray> prettyRecordList(const QString &key, qsizetype count,
                                           const std::function<QJsonValue(qsizetype)> &record);
// The same with records that `write(out, i, depth)` writes straight into `out` as they stand `depth`
// levels deep (false when one cannot be written).
std::optional<QByteArray> prettyTextRecordList(const QString &key, qsizetype count,
                                               const std::function<bool(QByteArray &, qsizetype, int)> &write);

// The order of keys: negative, zero or positive like strcmp.
int compareKeys(const QString &a, const QString &b);

// A JSON string literal of the text, quotes included, "/" escaped.
QByteArray quoted(const QString &text);

// The value of one hexadecimal digit (either case), or -1.
int hexDigitValue(char c);

// The same literal appended to `out`, with no text made on the way.
void appendQuoted(QByteArray &out, QStringView text);
// A UUID as the API writes it, quoted: 36 upper-case characters.
void appendQuotedId(QByteArray &out, const QUuid &id);
// A date as the API writes it, quoted: ISO 8601 in UTC to the second ("2026-12-17T09:05:07Z").
void appendQuotedDate(QByteArray &out, const QDateTime &date);

// The same three written at `p`, which has room for the bound; each returns the end of what it
// wrote. A long answer is written this way into one buffer made large enough at the start.
using json::quotedBound;
constexpr qsizetype kQuotedIdLength = 38;
constexpr qsizetype kQuotedDateBound = 64;
char *writeQuoted(char *p, QStringView text);
char *writeQuotedId(char *p, const QUuid &id);
char *writeQuotedDate(char *p, const QDateTime &date);

// A number as the pretty form writes it; false when it is not finite.
bool appendNumber(QByteArray &out, double number);

// An object written straight into `out` as the pretty form writes it, `depth` levels deep (its
// first line not indented): for records built often, which then never become JSON values. The
// caller gives the keys in the writer's order (compareKeys); each value goes right after its key.
class ObjectText {
public:
    ObjectText(QByteArray &out, int depth)
        : m_out(out)
        , m_depth(depth)
    {}
    // Starts the next entry; what follows is its value, written as it stands depth() levels deep.
    QByteArray &key(const char *key);
    int depth() const { return m_depth + 1; }

    void string(const char *name, QStringView text) { appendQuoted(key(name), text); }
    void id(const char *name, const QUuid &value) { appendQuotedId(key(name), value); }
    void boolean(const char *name, bool value) { key(name).append(value ? "true" : "false"); }
    void null(const char *name) { key(name).append("null"); }
    bool number(const char *name, double value) { return appendNumber(key(name), value); }
    bool value(const char *name, const QJsonValue &value) { return appendPretty(key(name), value, depth()); }
    void strings(const char *name, const QStringList &texts);
    // Closes the object ("{}" when it got no entry).
    void end();

private:
    QByteArray &m_out;
    int m_depth;
    bool m_any = false;
};

// An array written the same way; element() starts each element.
class ArrayText {
public:
    ArrayText(QByteArray &out, int depth)
        : m_out(out)
        , m_depth(depth)
    {}
    QByteArray &element();
    int depth() const { return m_depth + 1; }
    void end();

private:
    QByteArray &m_out;
    int m_depth;
    bool m_any = false;
};

} // namespace bramblet::jsontext
