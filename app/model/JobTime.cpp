/*
 * Turns "HH:MM" text into an hour and a minute and back. parse() trims and splits the text, then
 * range-checks the two numbers read by wholeNumber(). fromJson() builds on parse() and turns an
 * empty result into a JsonError.
 */
#include "model/JobTime.h"

#include "model/Json.h"

#include <QStringList>

namespace bramblet {

namespace {

std::optional<int> wholeNumber(const QString &piece)
{
    // One leading sign is allowed, so "+9" gives 9, while "-5" becomes a number that the range
    // check in parse() rejects.
    QString digits = piece;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    // toInt() alone ignores surrounding whitespace and would let "9: 5" through.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    // ok is false when the digits overflow an int.
    bool ok = false;
    const int value = piece.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<JobTime> JobTime::parse(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && blank(text.at(end - 1))) {
        --end;
    }
    const QStringList pieces = text.mid(begin, end - begin).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    const auto hour = wholeNumber(pieces.at(0));
    const auto minute = wholeNumber(pieces.at(1));
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59) {
        return std::nullopt;
    }
    return JobTime{*hour, *minute};
}

// Pads both parts to two digits: 9 and 5 give "09:05", which parse() reads back.
QString JobTime::text() const
{
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

JobTime JobTime::fromJson(const QJsonValue &value)
{
    const QString text = json::toString(value);
    if (auto time = parse(text)) {
        return *time;
    }
    throw JsonError(QStringLiteral("Expected HH:MM, got ") + text);
}

} // namespace bramblet
