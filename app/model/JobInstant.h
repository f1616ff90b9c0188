#pragma once

// Local times of a day as instants in a zone, shared by the schedule's slots and the snooze dates.

#include "model/JobTime.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace bramblet {

// The instant a local time of the day takes in the zone: a time inside a clock-forward gap becomes
// the end of the gap, a time that occurs twice its first occurrence; none when the day has no such
// time at all.
std::optional<QDateTime> jobInstantOn(const QDate &day, const JobTime &time, const QTimeZone &zone);

} // namespace bramblet
