#pragma once

// The closed set of analytics events: for each, the name it is sent under, the name callers in code
// know it by, the crash-breadcrumb category it is mirrored under (none: not mirrored) and the
// properties it may carry. An event that is not in the table is never sent, and neither is a
// property the table does not name for that event.
//
// Callers hand properties over loosely (as texts or numbers, keys in snake or camel case, a few
// older spellings such as "harness" for "harness_kind"); `normalise` makes them what leaves: a
// quantity (count, duration, age) becomes the text of its bucket under a "_bucket" key, a Boolean a
// Boolean, an enumeration its raw text. Rates and sizes have no entry and so never leave. Pure
// functions over constant tables; safe from any thread.

#include "model/CrashBreadcrumbCategory.h"

#include <QString>
#include <QStringView>
#include <QVariantMap>

#include <optional>
#include <span>

namespace bramblet {

// What a property holds, and so what it is turned into.
enum class AnalyticsValue {
    text,          // a fixed text chosen by the raiser (harness kinds, triggers, statuses), sent as is
    flag,          // a Boolean; "true" and "false" texts are read as one
    count,         // a count, sent as its count bucket
    duration,      // seconds (milliseconds when the key given ends in "ms", minutes in "minutes"), as a duration bucket
    age,           // seconds since something was made, as an age bucket
    minutes,       // seconds of active or background time, as a minutes bucket
    ordinal,       // a small integer that names a position (the day offset), sent as is
    serviceOrigin, // the enumerations: their raw texts, checked
    agentOrigin,
    exitKind,
    buildBucket,
    columnPosition,
    resolution,
};

struct AnalyticsPropertySpec {
    const char *key; // the key sent
    AnalyticsValue value;
    const char *aliases = ""; // other keys callers use (snake case), separated by spaces
};

struct AnalyticsEventSpec {
    const char *caseName;                            // "quickCommandWatchdogWarning"
    const char *name;                                // "quick_command_watchdog_warning", what is sent
    std::optional<CrashBreadcrumbCategory> category; // none: not mirrored
    std::span<const AnalyticsPropertySpec> properties;
    bool passesThrough = false; // the state snapshot: its dictionary is built already and sent unchanged
};

namespace analyticsevents {

// Every event, in declared order.
std::span<const AnalyticsEventSpec> all();
// The event by its sent name or its case name; nullptr for any other text.
const AnalyticsEventSpec *find(QStringView name);
// "idleSeconds" -> "idle_seconds"; snake case stays as it is.
QString snakeCase(QStringView key);
// The properties as they leave: known keys only, each value in its sent form. A value that cannot
// be read as its kind is dropped with its key.
QVariantMap normalise(const AnalyticsEventSpec &event, const QVariantMap &properties);
// What a breadcrumb carries: the sent properties without "destination", as texts.
QMap<QString, QString> breadcrumbData(const QVariantMap &properties);

} // namespace analyticsevents

} // namespace bramblet
