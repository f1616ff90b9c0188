#pragma once

#include "model/EnumText.h"
#include "model/JobTime.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <variant>

namespace bramblet {

// When a job is due on its own. Weekdays are numbered 1 (Sunday) to 7 (Saturday).
class JobSchedule {
public:
    struct EveryHours {
        int hours = 1;
        int minute = 0;
        bool operator==(const EveryHours &) const = default;
    };
    struct Daily {
        QList<JobTime> times;
        bool operator==(const Daily &) const = default;
    };
    struct Weekly {
        QSet<int> weekdays;
        JobTime time;
        bool operator==(const Weekly &) const = default;
    };
    struct Manual {
        bool operator==(const Manual &) const = default;
    };

    enum class Kind { manual, everyHours, daily, weekly };

    JobSchedule()
        : m_value(Manual{})
    {}
    JobSchedule(EveryHours v)
        : m_value(v)
    {}
    JobSchedule(Daily v)
        : m_value(std::move(v))
    {}
    JobSchedule(Weekly v)
        : m_value(std::move(v))
    {}
    JobSchedule(Manual v)
        : m_value(v)
    {}

    Kind kind() const;

    const EveryHours *asEveryHours() const { return std::get_if<EveryHours>(&m_value); }
    const Daily *asDaily() const { return std::get_if<Daily>(&m_value); }
    const Weekly *asWeekly() const { return std::get_if<Weekly>(&m_value); }

    // Calendar arithmetic in the given time zone (callers pass the system's current one).
    // The slots of the calendar day `day`, ascending. A time that falls into a clock-forward gap
    // moves to the end of the gap; a time that happens twice takes the first occurrence.
    QList<QDateTime> daySlots(const QDate &day, const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    std::optional<QDateTime> nextDate(const QDateTime &after,
                                      const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    std::optional<QDateTime> previousSlot(const QDateTime &atOrBefore,
                                          const QTimeZone &zone = QTimeZone::systemTimeZone()) const;
    // The largest gap in seconds between consecutive slots of the 17 days around the date.
    std::optional<qint64> expectedInterval(const QDateTime &date,
                                           const QTimeZone &zone = QTimeZone::systemTimeZone()) const;

    QString summaryText() const;
    static QString weekdaysText(const QSet<int> &weekdays);
    // "HH:mm" today, "EEE HH:mm" within six days, else the day and month.
    static QString nextRunDateText(const QDateTime &date, const QDateTime &now,
                                   const QTimeZone &zone = QTimeZone::systemTimeZone());

    // Validating: bad hours, minutes, empty times or weekdays outside 1...7 throw with the
    // message the job editor and API show.
    static JobSchedule fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const JobSchedule &) const = default;

private:
    std::variant<EveryHours, Daily, Weekly, Manual> m_value;
};

EnumNames<JobSchedule::Kind> enumNames(JobSchedule::Kind);

} // namespace bramblet
