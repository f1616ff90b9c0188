#pragma once

// The one JSON writer of the HTTP API. Answers must be exact to the byte for the clients that
// compare them: two-space indents, " : " between key and value, keys sorted (letters without
// regard to case, digit runs by value), "/" escaped, no line break at the end. QJsonDocument's
// indented form differs on every one of those points, hence a writer of our own.

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace bramblet::jsontext {

// The pretty form; none when a value cannot be written (a number that is not finite).
std::optional<QByteArray> pretty(const QJsonValue &value);

// The order of keys: negative, zero or positive like strcmp.
int compareKeys(const QString &a, const QString &b);

// A JSON string literal of the text, quotes included, "/" escaped.
QByteArray quoted(const QString &text);

} // namespace bramblet::jsontext
