/*
 * Answers whether analytics and crash reports may be sent by comparing a stored record with one
 * computed from this machine. The record functions write or remove that text, and the allowed
 * functions demand an exact match as well as the switch.
 */
#include "telemetry/TelemetryConsent.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSettings>
#include <QString>
#include <QSysInfo>

namespace bramblet::consent {

namespace {

const QString kAnalyticsRecordKey = QStringLiteral("dev.bramblet.analytics.consentDevice");
const QString kCrashReportsKey = QStringLiteral("dev.bramblet.crashReports.enabled");
const QString kCrashReportsRecordKey = QStringLiteral("dev.bramblet.crashReports.consentDevice");

bool recordMatches(QSettings &defaults, const QString &key)
{
    const QVariant stored = defaults.value(key);
    // A missing record fails, and so does one made under another machine id or host name.
    return stored.isValid() && stored.toString() == deviceRecord();
}

void writeRecord(QSettings &defaults, const QString &key, bool on)
{
    if (on) {
        defaults.setValue(key, deviceRecord());
    } else {
        defaults.remove(key);
    }
    // Hands the change to storage now instead of at a later moment of QSettings' choosing.
    defaults.sync();
}

// The machine's identity is the message and the argument is the HMAC key, so two keys give
// unrelated texts for the same computer.
QString machineHmac(const QByteArray &key)
{
    QByteArray machine = QSysInfo::machineUniqueId();
    if (machine.isEmpty()) {
        // No machine id: the host name still tells this computer from another.
        machine = QSysInfo::machineHostName().toUtf8();
    }
    return QString::fromLatin1(QMessageAuthenticationCode::hash(machine, key, QCryptographicHash::Sha256).toHex());
}

} // namespace

QString deviceRecord()
{
    // Computed once per process. Changing this key text would make existing records mismatch and
    // so turn both choices off.
    static const QString record = machineHmac(QByteArrayLiteral("dev.bramblet.consent"));
    return record;
}

QString deviceIdHash()
{
    static const QString hash = machineHmac(QByteArrayLiteral("dev.bramblet.crash-device"));
    return hash;
}

bool analyticsAllowed(QSettings &defaults, bool profileSetting)
{
    return profileSetting && recordMatches(defaults, kAnalyticsRecordKey);
}

bool crashReportsAllowed(QSettings &defaults)
{
    // A missing switch gives an invalid QVariant with empty text, which reads as off.
    const QVariant on = defaults.value(kCrashReportsKey);
    // INI files keep Booleans as text.
    const bool switchedOn = on.typeId() == QMetaType::Bool ? on.toBool() : on.toString() == u"true";
    return switchedOn && recordMatches(defaults, kCrashReportsRecordKey);
}

void recordAnalyticsChoice(QSettings &defaults, bool on)
{
    writeRecord(defaults, kAnalyticsRecordKey, on);
}

void recordCrashReportsChoice(QSettings &defaults, bool on)
{
    defaults.setValue(kCrashReportsKey, on);
    writeRecord(defaults, kCrashReportsRecordKey, on);
}

} // namespace bramblet::consent
