#pragma once

// Values fixed for the life of the process that many parts read before anything else exists: the
// build date, the version with its display form, and the build number. (Whether this is a test
// run is model/TestRun.h; the user-defaults store is config/ApplicationUserDefaults.h.) The
// version and build number are the application object's: its applicationVersion and its
// "buildNumber" property, both set by the program's main from the build.

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace bramblet {

inline constexpr const char *kAppBuildDateText = "2026-11-29T00:00:00Z";

// The build date above, parsed once (the time of the first read should it not parse).
QDateTime appBuildDate();
// The version text as stored, or "0.0.0" without one.
QString bundleVersionString();
// The build number, or 0 when there is none or it is not a whole decimal number.
qint64 bundleBuildNumber();
// The version with a leading "v" unless it has one.
QString displayVersionString();

// The rules of the two readers, for any stored value.
QString versionFromStored(const QVariant &stored);
// Text only: an optional single sign and one or more digits 0-9, within 64 bits; else 0.
qint64 buildNumberFromStored(const QVariant &stored);
QString displayVersion(const QString &version);

} // namespace bramblet
