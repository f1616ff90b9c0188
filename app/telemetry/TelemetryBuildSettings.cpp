/*
 * Turns the build's preprocessor definitions into values the program reads at run time. A
 * definition the build leaves out falls back to an empty string or 0.
 */
#include "telemetry/TelemetryBuildSettings.h"

#include <QDir>
#include <QStandardPaths>

#ifndef BRAMBLET_ANALYTICS_ADDRESS
#define BRAMBLET_ANALYTICS_ADDRESS ""
#endif
#ifndef BRAMBLET_ANALYTICS_KEY
#define BRAMBLET_ANALYTICS_KEY ""
#endif
#ifndef BRAMBLET_ANALYTICS_LOCAL_LOG
#define BRAMBLET_ANALYTICS_LOCAL_LOG 0
#endif
#ifndef BRAMBLET_CRASH_REPORT_ADDRESS
#define BRAMBLET_CRASH_REPORT_ADDRESS ""
#endif
#ifndef BRAMBLET_SERVICE_ADDRESS
#define BRAMBLET_SERVICE_ADDRESS ""
#endif

namespace bramblet::telemetrybuild {

QString analyticsAddress()
{
    // The definition must expand to a quoted literal, since QStringLiteral builds the string at
    // compile time.
    return QStringLiteral(BRAMBLET_ANALYTICS_ADDRESS);
}

QString analyticsKey()
{
    return QStringLiteral(BRAMBLET_ANALYTICS_KEY);
}

bool analyticsLocalLog()
{
    return BRAMBLET_ANALYTICS_LOCAL_LOG != 0;
}

QString analyticsLocalLogPath()
{
    // An unset and an empty variable both take the fallback; otherwise the path would start at the
    // root, as /Bramblet/analytics.jsonl.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Bramblet/analytics.jsonl");
}

QString crashReportAddress()
{
    return QStringLiteral(BRAMBLET_CRASH_REPORT_ADDRESS);
}

QString serviceAddress()
{
    return QStringLiteral(BRAMBLET_SERVICE_ADDRESS);
}

} // namespace bramblet::telemetrybuild
