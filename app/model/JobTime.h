#pragma once

#include <QJsonValue>
#include <QString>

#include <compare>
#include <optional>

namespace bramblet {

// A time of day in a job schedule; written as "HH:MM".
struct JobTime {
    int hour = 0;   // 0...23
    int minute = 0; // 0...59

    // Spaces and tabs around the text are ignored, empty pieces between colons dropped, and one
    // digit is enough ("9:5" is 09:05); anything else gives none.
    static std::optional<JobTime> parse(const QString &text);
    QString text() const;

    // A single string read by parse(); a malformed one throws "Expected HH:MM, got ...".
    static JobTime fromJson(const QJsonValue &value);
    QJsonValue toJson() const { return text(); }

    auto operator<=>(const JobTime &) const = default;
};

inline size_t qHash(const JobTime &time, size_t seed = 0)
{
    return ::qHash(time.hour * 60 + time.minute, seed);
}

} // namespace bramblet
