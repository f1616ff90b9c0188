#pragma once

// Where telemetry may send to: settings of the build (cmake -DBRAMBLET_ANALYTICS_ADDRESS=... and
// friends), empty by default. An empty address installs no provider of that kind.

#include <QString>

namespace bramblet::telemetrybuild {

// The batched analytics endpoint and its project key.
QString analyticsAddress();
QString analyticsKey();
// Whether analytics also writes what would leave to a local JSON-lines file.
bool analyticsLocalLog();
QString analyticsLocalLogPath();
// The crash reports' endpoint.
QString crashReportAddress();
// The base address of our own web service (first-launch report, feedback, mailing list).
QString serviceAddress();

} // namespace bramblet::telemetrybuild
