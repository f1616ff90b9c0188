#pragma once

// The JSON form of every file in the profile's "jobs" folder, and of the texts that are hashed or
// signed. One writer with two forms: pretty for files and compact (one line, no added space) for
// hashes, signatures and log lines. Both sort object keys by code point, leave "/" unescaped, write
// numbers in their shortest form that reads back equal, and refuse non-finite numbers, so the
// compact text of a value is the same wherever it is computed. Dates are ISO-8601 text in UTC with
// whole seconds ("2026-03-01T09:05:00Z"); the readers accept exactly that shape and nothing else.
//
// The HTTP API's writer (api/JsonText) is a different form on purpose, and neither can take the
// other's place without changing stored hashes and signatures or the API's answers: it escapes "/",
// writes " : " between key and value, sorts keys ignoring case with digit runs by value ("a9"
// before "a10", "B" after "a"), writes fractions with 17 significant digits ("0.10000000000000001"),
// writes a lone surrogate as "?" where this writer escapes it, and ends without a line feed.

#include "model/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace bramblet::jobfile {

// Indented by two spaces, ": " between key and value, ending with a line feed.
QByteArray fileBytes(const QJsonValue &value);
// One line without added white space (",", ":").
QByteArray compactBytes(const QJsonValue &value);
// The compact text of the value, and a string literal, appended to `out`. A writer that knows its
// keys in code point order builds a compact text from these without making JSON values first.
void appendCompact(QByteArray &out, const QJsonValue &value);
void appendString(QByteArray &out, QStringView text);
// The text of a number as the writer puts it: whole values as integers, others in the shortest
// form that reads back equal, in exponent form below 1e-4. Throws JsonError for NaN and infinity.
QByteArray numberText(double value);

// "2026-03-01T09:05:00Z": UTC, fractions of a second dropped.
QString dateText(const QDateTime &date);
QJsonValue dateValue(const QDateTime &date);
// Absent stays absent, so an optional date is left out by json::Writer::set.
std::optional<QJsonValue> dateValue(const std::optional<QDateTime> &date);
// The same shape only ("2026-03-01T09:05:00Z"); anything else gives none.
std::optional<QDateTime> parseDate(const QString &text);
// A string of that shape; any other value throws JsonError.
QDateTime toDate(const QJsonValue &value);

// A required or optional date of a job file under the key; a wrong one throws with the key path.
QDateTime date(const json::Reader &reader, const QString &key);
std::optional<QDateTime> optionalDate(const json::Reader &reader, const QString &key);

// The compact and pretty texts of any JSON value, for showing it; the empty text when it holds a
// number that is not finite.
QString compactText(const QJsonValue &value);
QString prettyText(const QJsonValue &value);

// Parses a whole job file that must be a JSON object (json::parseObject).
QJsonObject parse(const QByteArray &bytes);

} // namespace bramblet::jobfile
