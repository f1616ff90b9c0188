#pragma once

// Whether analytics and crash reports may leave this computer. Both are off unless the person
// turned them on here: the profile's settings may be synchronised from another computer (or carry
// an old default), so a stored "on" counts only together with this computer's own record of the
// choice, kept in the local user defaults and tied to the machine's identity (an HMAC of the
// machine id, never the id itself). Crash reports are a choice of their own.

class QSettings;
class QString;

namespace bramblet::consent {

// The text naming this computer in the records.
QString deviceRecord();
// The text naming this computer in crash reports: an HMAC of the machine id with a key of its own,
// so a report never carries the consent record.
QString deviceIdHash();

// Analytics: the profile's switch and this computer's record must both say on.
bool analyticsAllowed(QSettings &defaults, bool profileSetting);
// Crash reports: this computer's switch and record.
bool crashReportsAllowed(QSettings &defaults);

// The person's own choice, made here.
void recordAnalyticsChoice(QSettings &defaults, bool on);
void recordCrashReportsChoice(QSettings &defaults, bool on);

} // namespace bramblet::consent
