#pragma once

// The change of a metric against its earlier value, as the report views show it: the text
// ("+12%", "−2.0 pts", "<0.1%"), its direction and whether it is good news. Agents never write a
// change themselves; this is the one place it comes from.

#include "jobs/JobReportFormat.h"

#include <QString>

#include <optional>

namespace bramblet {

// Whether a change is good news, bad news or neither, by the metric's `goodWhen`.
enum class JobReportTone { good, bad, neutral };

struct JobReportChange {
    enum class Direction { up, down, flat };

    QString text;
    Direction direction = Direction::flat;
    JobReportTone tone = JobReportTone::neutral;

    // Nothing when either value is missing or not finite.
    static std::optional<JobReportChange> of(std::optional<double> value, std::optional<double> previous,
                                             JobReportFormat format, const std::optional<QString> &currency,
                                             JobReportGoodWhen goodWhen);
    // A percent metric's change in percentage points: "+5.5 pts", "0 pts", "<0.1 pts".
    static QString pointsText(const QString &sign, double change);
    // A relative change given in percent: "+20%", "+0.5%", "<0.1%", "0%".
    static QString percentText(const QString &sign, double percent);

    bool operator==(const JobReportChange &) const = default;
};

} // namespace bramblet
