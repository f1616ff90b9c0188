/*
 * Holds the words, shell scripts and adb calls behind changing an Android device's settings and
 * apps. The functions in devicesettings only compute texts and scripts; the AndroidDeviceTarget
 * methods pass them to adb, mostly through shellLine, and judge the result. Since a device command
 * can fail and still exit with 0, several methods also read its output. The app methods that take
 * a package name and run a command check it with isPackageName before building the line.
 */
#include "devices/DeviceSettings.h"

#include "devices/AndroidDevices.h"
#include "devices/DeviceText.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace bramblet {

EnumNames<DeviceAppearance> enumNames(DeviceAppearance)
{
    static constexpr EnumName<DeviceAppearance> names[] = {{DeviceAppearance::light, "light"},
                                                           {DeviceAppearance::dark, "dark"}};
    return names;
}

EnumNames<DeviceTextSize> enumNames(DeviceTextSize)
{
    // The enumerator is standard because default is a C++ keyword; the text name is still
    // "default".
    static constexpr EnumName<DeviceTextSize> names[] = {{DeviceTextSize::small, "small"},
                                                         {DeviceTextSize::standard, "default"},
                                                         {DeviceTextSize::large, "large"},
                                                         {DeviceTextSize::extraLarge, "extra_large"},
                                                         {DeviceTextSize::largest, "largest"}};
    return names;
}

EnumNames<DeviceAppAction> enumNames(DeviceAppAction)
{
    static constexpr EnumName<DeviceAppAction> names[] = {{DeviceAppAction::launch, "launch"},
                                                          {DeviceAppAction::terminate, "terminate"},
                                                          {DeviceAppAction::restart, "restart"},
                                                          {DeviceAppAction::grantPermission, "grant_permission"},
                                                          {DeviceAppAction::revokePermission, "revoke_permission"},
                                                          {DeviceAppAction::resetPermissions, "reset_permissions"},
                                                          {DeviceAppAction::clearData, "clear_data"},
                                                          {DeviceAppAction::uninstall, "uninstall"},
                                                          {DeviceAppAction::push, "push"}};
    return names;
}

namespace devicesettings {

// setTextSize writes these numbers and currentTextSize maps them back within 0.001, so two sizes
// must stay further apart than that.
double fontScale(DeviceTextSize size)
{
    switch (size) {
    case DeviceTextSize::small:
        return 0.85;
    case DeviceTextSize::standard:
        return 1.0;
    case DeviceTextSize::large:
        return 1.15;
    case DeviceTextSize::extraLarge:
        return 1.3;
    case DeviceTextSize::largest:
        return 2.0;
    }
    // Reached only by a value outside the enumerators; it counts as the standard size.
    return 1.0;
}

QString shortestDecimal(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // The 'g' format switches to an exponent for very large or small numbers; those are written
    // again in plain notation.
    if (text.contains(u'e')) {
        text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    }
    // 2.0 first comes out as "2" and gets its ".0" back, while 1.15 is left alone. Infinity and
    // NaN have no decimal form, so they get no suffix.
    if (!text.contains(u'.') && std::isfinite(value)) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString title(DeviceAppAction action)
{
    switch (action) {
    case DeviceAppAction::launch:
        return QStringLiteral("Launch");
    case DeviceAppAction::terminate:
        return QStringLiteral("Stop");
    case DeviceAppAction::restart:
        return QStringLiteral("Restart");
    case DeviceAppAction::grantPermission:
        return QStringLiteral("Grant All Permissions");
    case DeviceAppAction::revokePermission:
        return QStringLiteral("Deny All Permissions");
    case DeviceAppAction::resetPermissions:
        return QStringLiteral("Reset Permissions");
    case DeviceAppAction::clearData:
        return QStringLiteral("Clear Data");
    case DeviceAppAction::uninstall:
        return QStringLiteral("Uninstall");
    case DeviceAppAction::push:
        return QStringLiteral("Send Test Notification");
    }
    return {};
}

// Only the actions that needsConfirmation picks have a question of their own; the others fall back
// to their menu title.
QString confirmationTitle(DeviceAppAction action, const QString &appName)
{
    if (action == DeviceAppAction::clearData)
        return QStringLiteral("Clear ") + appName + QStringLiteral("'s data?");
    if (action == DeviceAppAction::uninstall)
        return QStringLiteral("Uninstall ") + appName + u'?';
    return title(action);
}

// Clearing data is offered on Android only and the test notification everywhere but there.
// menuActions relies on this to drop entries.
bool isAvailable(DeviceAppAction action, bool android)
{
    if (action == DeviceAppAction::clearData)
        return android;
    if (action == DeviceAppAction::push)
        return !android;
    return true;
}

bool needsConfirmation(DeviceAppAction action)
{
    return action == DeviceAppAction::clearData || action == DeviceAppAction::uninstall;
}

QString successMessage(DeviceAppAction action, const QString &appId, const std::optional<QString> &permission)
{
    // Used by the grant and revoke sentences only. With "camera" they read "Granted
    // com.example.app the camera permission." and "Revoked the camera permission from
    // com.example.app."; without a permission they speak of every permission.
    const QString which = permission ? QStringLiteral("the ") + *permission + QStringLiteral(" permission")
                                     : QStringLiteral("every permission");
    switch (action) {
    case DeviceAppAction::launch:
        return QStringLiteral("Launched ") + appId + u'.';
    case DeviceAppAction::terminate:
        return QStringLiteral("Stopped ") + appId + u'.';
    case DeviceAppAction::restart:
        return QStringLiteral("Stopped and launched ") + appId + QStringLiteral(" again.");
    case DeviceAppAction::grantPermission:
        return QStringLiteral("Granted ") + appId + u' ' + which + u'.';
    case DeviceAppAction::revokePermission:
        return QStringLiteral("Revoked ") + which + QStringLiteral(" from ") + appId + u'.';
    case DeviceAppAction::resetPermissions:
        return QStringLiteral("Reset ") + appId + QStringLiteral("'s permissions: it asks for each one again.");
    case DeviceAppAction::clearData:
        return QStringLiteral("Cleared ") + appId + QStringLiteral("'s data and stopped it.");
    case DeviceAppAction::uninstall:
        return QStringLiteral("Uninstalled ") + appId + u'.';
    case DeviceAppAction::push:
        return QStringLiteral("Sent the notification to ") + appId + u'.';
    }
    return {};
}

QList<DeviceAppAction> menuActions(bool android)
{
    QList<DeviceAppAction> actions;
    // The order here is the order of the menu. Android gets restart, grant, reset, clear data and
    // uninstall; the other platform gets restart, grant, reset, push and uninstall. Launch,
    // terminate and revoke aren't in the list, so this function never returns them.
    for (DeviceAppAction action :
         {DeviceAppAction::restart, DeviceAppAction::grantPermission, DeviceAppAction::resetPermissions,
          DeviceAppAction::push, DeviceAppAction::clearData, DeviceAppAction::uninstall}) {
        if (isAvailable(action, android))
            actions << action;
    }
    return actions;
}

bool isPackageName(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.]+$"));
    return pattern.match(text).hasMatch();
}

QString androidPermissionName(const QString &permission)
{
    // A full stop marks a complete name, which keeps its case; "read_contacts" becomes
    // "android.permission.READ_CONTACTS".
    if (permission.contains(u'.'))
        return permission;
    return QStringLiteral("android.permission.") + permission.toUpper();
}

std::optional<QString> adbErrorLine(const QString &output)
{
    QStringList lines;
    for (const QString &line : devicetext::lines(output))
        lines << devicetext::trimmed(line);
    // The whole output is searched for an exception message before any other error line is
    // considered, so one further down wins over an earlier "Error:" line.
    // "java.lang.SecurityException: Not allowed" gives "Not allowed"; 11 is the length of
    // "Exception: ".
    for (const QString &line : std::as_const(lines)) {
        const qsizetype at = line.indexOf(QStringLiteral("Exception: "));
        if (at >= 0)
            return line.mid(at + 11);
    }
    // The fallback takes the first line with one of these words and cuts only a leading "Error: ",
    // so "Failure [reason]" is returned whole.
    for (const QString &line : std::as_const(lines)) {
        if (line.contains(u"Error") || line.contains(u"Exception") || line.contains(u"Failure"))
            return line.startsWith(QStringLiteral("Error: ")) ? line.mid(7) : line;
    }
    return std::nullopt;
}

QString launchScript(const QString &package)
{
    // The last line of the brief answer is the component, such as com.example.app/.MainActivity,
    // and the slash tells it from a message that nothing was found. The echo in the other branch
    // ends with status 0, so launchApp has to look for "Error" in the output.
    return QStringLiteral("c=$(cmd package resolve-activity --brief -a android.intent.action.MAIN -c "
                          "android.intent.category.LAUNCHER %1 | tail -n 1); case \"$c\" in */*) am start -n \"$c\" ;; "
                          "*) echo \"Error: %2 has no launcher activity.\" ;; esac")
        .arg(AndroidDevices::shellQuote(package), package);
}

QString permissionScript(const QString &verb, const QString &package, const QString &permission)
{
    const QString full = androidPermissionName(permission);
    const QString packageQ = AndroidDevices::shellQuote(package);
    // The grep looks for the permission alone on an indented line, as dumpsys lists requested
    // permissions; lines that go on with ": granted=" don't match because of the end anchor. A
    // permission that isn't requested only echoes an error with status 0, which changePermission
    // finds through adbErrorLine. The arguments are filled in together, so a percent sign inside
    // one of them isn't taken for a placeholder.
    return QStringLiteral("if dumpsys package %1 | grep -E %2 >/dev/null; then pm %3 %1 %4; else echo %5; fi")
        .arg(packageQ, AndroidDevices::shellQuote(QStringLiteral("^ +") + full + u'$'), verb,
             AndroidDevices::shellQuote(full),
             AndroidDevices::shellQuote(QStringLiteral("Error: ") + package + QStringLiteral(" doesn't request ") +
                                        full + QStringLiteral(" in its manifest.")));
}

QString resetPermissionsScript(const QString &package)
{
    const QString packageQ = AndroidDevices::shellQuote(package);
    // Revoking alone would leave the user's earlier answers on record, so the loop also clears the
    // user-set and user-fixed flags and the app can ask again. The awk part starts at the "runtime
    // permissions:" heading, cuts "android.permission.CAMERA: granted=true" down to the name, and
    // stops at the first line without "granted=". A failed revoke skips the loop.
    return QStringLiteral(
               "pm revoke --all-permissions %1 && for p in $(dumpsys package %1 | awk '/runtime "
               "permissions:/{r=1;next} r&&/granted=/{sub(/:.*/,\"\");gsub(/ /,\"\");print;next} {r=0}'); do "
               "pm clear-permission-flags %1 $p user-set user-fixed; done")
        .arg(packageQ);
}

QString cleanStatusBarScript()
{
    // Demo mode has to be allowed in the settings and then entered before the clock, battery,
    // network and notification commands have an effect. The steps are joined by &&, so the first
    // one that fails ends the script and its status reaches setStatusBar. The clock value 0941
    // shows as 9:41.
    return QStringLiteral(
        "settings put global sysui_demo_allowed 1 && am broadcast -a com.android.systemui.demo -e command enter && "
        "am broadcast -a com.android.systemui.demo -e command clock -e hhmm 0941 && am broadcast -a "
        "com.android.systemui.demo -e command battery -e level 100 -e plugged false && am broadcast -a "
        "com.android.systemui.demo -e command network -e wifi show -e level 4 -e fully true && am broadcast -a "
        "com.android.systemui.demo -e command network -e mobile show -e datatype none -e level 4 -e fully true && am "
        "broadcast -a com.android.systemui.demo -e command notifications -e visible false >/dev/null");
}

} // namespace devicesettings

const QList<DeviceLocationPreset> &DeviceLocationPreset::all()
{
    // The list is built on the first call and lives until the program ends, so the returned
    // reference stays valid. South and west are negative, as for Sydney's latitude and New York's
    // longitude.
    static const QList<DeviceLocationPreset> presets{
        {QStringLiteral("San Francisco"), 37.7749, -122.4194}, {QStringLiteral("New York"), 40.7128, -74.006},
        {QStringLiteral("London"), 51.5074, -0.1278},          {QStringLiteral("Tokyo"), 35.6762, 139.6503},
        {QStringLiteral("Sydney"), -33.8688, 151.2093},
    };
    return presets;
}

namespace {

constexpr double kAdbTimeout = 20;

// A command that ran out of time counts as failed whatever its status says.
bool ranCleanly(const DeviceCommand::Result &result)
{
    return result.status == 0 && !result.timedOut;
}

QString notAPackage(const QString &package)
{
    return u'"' + package + QStringLiteral("\" isn't an Android package name.");
}

// Both strings are taken by value so that the coroutine owns them while it is suspended. The line
// goes to adb as a single argument, leaving its quotes, pipes and && to the device's shell.
QCoro::Task<DeviceCommand::Result> shellLine(QString serial, QString line)
{
    const QStringList arguments{QStringLiteral("shell"), line};
    co_return co_await AndroidDevices::runAdb(serial, arguments, kAdbTimeout);
}

} // namespace

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::setAppearance(DeviceAppearance appearance) const
{
    const auto result =
        co_await shellLine(m_serial,
                           QStringLiteral("cmd uimode night ") +
                               (appearance == DeviceAppearance::dark ? QStringLiteral("yes") : QStringLiteral("no")));
    // Status 0 isn't enough: the command must also answer with its "Night mode:" line, the same
    // one currentAppearance reads.
    if (ranCleanly(result) && result.outputText().contains(u"Night mode:"))
        co_return std::nullopt;
    co_return result.failureMessage(
        QStringLiteral("The device couldn't change its appearance. Dark theme needs Android 10 or later."));
}

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::setTextSize(DeviceTextSize size) const
{
    // Extra large, for example, runs "settings put system font_scale 1.3".
    const auto result = co_await shellLine(m_serial,
                                           QStringLiteral("settings put system font_scale ") +
                                               devicesettings::shortestDecimal(devicesettings::fontScale(size)));
    if (ranCleanly(result))
        co_return std::nullopt;
    co_return result.failureMessage(QStringLiteral("The device couldn't change its text size."));
}

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::setLocation(double latitude, double longitude) const
{
    // The comparisons are negated so that NaN is refused too, since every comparison with it is
    // false. Exactly 90 and 180 are accepted.
    if (!(std::abs(latitude) <= 90) || !(std::abs(longitude) <= 180))
        co_return QStringLiteral("Latitude must be within -90...90 and longitude within -180...180.");
    // The adb serial of a local emulator starts with "emulator-", and only an emulator has the
    // console that the next command talks to.
    if (!m_serial.startsWith(QStringLiteral("emulator-")))
        co_return QStringLiteral("Only Android emulators take a location; a device uses its own.");
    // The console takes the longitude first.
    const QStringList arguments{QStringLiteral("emu"), QStringLiteral("geo"), QStringLiteral("fix"),
                                QString::number(longitude, 'f', 6), QString::number(latitude, 'f', 6)};
    // Tokyo is sent as "emu geo fix 139.650300 35.676200". This calls runAdb directly because emu
    // is a command of adb itself, not a line for the device's shell.
    const auto result = co_await AndroidDevices::runAdb(m_serial, arguments, kAdbTimeout);
    // The console reports a refusal as text starting with KO, so the output is checked as well as
    // the status.
    if (ranCleanly(result) && !result.outputText().contains(u"KO"))
        co_return std::nullopt;
    co_return result.failureMessage(QStringLiteral("The emulator couldn't set the location."));
}

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::clearLocation() const
{
    // No command is run; the answer is always this sentence.
    co_return QStringLiteral("An Android emulator always has a location; set another one instead.");
}

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::setStatusBar(bool clean) const
{
    // Leaving demo mode brings back the real status bar, but the setting that allows demo mode
    // stays at 1.
    const QString line = clean ? devicesettings::cleanStatusBarScript()
                               : QStringLiteral("am broadcast -a com.android.systemui.demo -e command exit >/dev/null");
    const auto result = co_await shellLine(m_serial, line);
    if (ranCleanly(result))
        co_return std::nullopt;
    co_return result.failureMessage(QStringLiteral("The device couldn't change its status bar."));
}

QCoro::Task<std::optional<DeviceAppearance>> AndroidDeviceTarget::currentAppearance() const
{
    const auto result = co_await shellLine(m_serial, QStringLiteral("cmd uimode night"));
    if (!ranCleanly(result))
        co_return std::nullopt;
    const QString said = result.outputText();
    if (said.contains(u"Night mode: yes"))
        co_return DeviceAppearance::dark;
    if (said.contains(u"Night mode: no"))
        co_return DeviceAppearance::light;
    // Any other answer, such as an automatic mode, is neither light nor dark and gives none, just
    // as a failed command does.
    co_return std::nullopt;
}

QCoro::Task<std::optional<DeviceTextSize>> AndroidDeviceTarget::currentTextSize() const
{
    const auto result = co_await shellLine(m_serial, QStringLiteral("settings get system font_scale"));
    if (!ranCleanly(result))
        co_return std::nullopt;
    bool ok = false;
    double scale = result.outputText().trimmed().toDouble(&ok);
    if (!ok) // "null": the setting was never written
        scale = 1.0;
    // The scale is compared with a tolerance because it went through decimal text. 1.3 gives extra
    // large, an unwritten setting gives standard, and a scale between the sizes, such as 1.1,
    // gives none.
    for (DeviceTextSize size : enumCases<DeviceTextSize>()) {
        if (std::abs(devicesettings::fontScale(size) - scale) < 0.001)
            co_return size;
    }
    co_return std::nullopt;
}

QCoro::Task<std::variant<QList<DeviceApp>, SimulatorError>> AndroidDeviceTarget::listApps(bool includeSystem) const
{
    // The option -3 limits the list to third-party packages.
    const auto result = co_await shellLine(
        m_serial, includeSystem ? QStringLiteral("pm list packages") : QStringLiteral("pm list packages -3"));
    if (!ranCleanly(result))
        co_return SimulatorError{result.failureMessage(QStringLiteral("adb couldn't list the apps."))};
    QStringList names;
    for (const QString &line : devicetext::lines(result.outputText())) {
        // Each package comes as "package:com.example.app"; lines without that prefix are skipped,
        // and 8 is its length.
        if (!line.startsWith(QStringLiteral("package:")))
            continue;
        const QString name = devicetext::trimmed(line.mid(8));
        // Packages ending in ".test", the usual name of an instrumentation test package, are left
        // out even when system apps are included.
        if (!name.isEmpty() && !name.endsWith(QStringLiteral(".test")))
            names << name;
    }
    std::sort(names.begin(), names.end());
    QList<DeviceApp> apps;
    for (const QString &name : std::as_const(names))
        apps << DeviceApp{name, name};
    // An empty list is a valid answer, not an error.
    co_return apps;
}

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::launchApp(QString package) const
{
    // The launch line names the package unquoted inside its message, so only a real package name
    // may reach it.
    if (!devicesettings::isPackageName(package))
        co_return notAPackage(package);
    const auto result = co_await shellLine(m_serial, devicesettings::launchScript(package));
    const QString said = result.outputText();
    // Both am start and the script's own echo can report an error with status 0, so the text
    // decides too.
    if (ranCleanly(result) && !said.contains(u"Error"))
        co_return std::nullopt;
    // The device's own words come before the general sentence: "Error: com.example.app has no
    // launcher activity." is returned without its "Error: ".
    if (const auto line = devicesettings::adbErrorLine(said))
        co_return *line;
    co_return result.failureMessage(QStringLiteral("adb couldn't launch ") + package + u'.');
}

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::terminateApp(QString package) const
{
    if (!devicesettings::isPackageName(package))
        co_return notAPackage(package);
    const auto result =
        co_await shellLine(m_serial, QStringLiteral("am force-stop ") + AndroidDevices::shellQuote(package));
    if (ranCleanly(result))
        co_return std::nullopt;
    co_return result.failureMessage(QStringLiteral("adb couldn't stop ") + package + u'.');
}

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::changePermission(QString verb, QString package,
                                                                          std::optional<QString> permission) const
{
    if (!devicesettings::isPackageName(package))
        co_return notAPackage(package);
    // The verb goes into the line unquoted and also into the failure sentence below, so callers
    // must pass just "grant" or "revoke". Without a permission, pm changes all of them in one call
    // and the manifest check is skipped.
    const QString line = permission
        ? devicesettings::permissionScript(verb, package, *permission)
        : QStringLiteral("pm ") + verb + QStringLiteral(" --all-permissions ") + AndroidDevices::shellQuote(package);
    const auto result = co_await shellLine(m_serial, line);
    const auto errorLine = devicesettings::adbErrorLine(result.outputText());
    // An error line makes this a failure even when the status is 0, which is how a permission
    // missing from the manifest is noticed.
    if (ranCleanly(result) && !errorLine)
        co_return std::nullopt;
    if (errorLine)
        co_return *errorLine;
    co_return result.failureMessage(QStringLiteral("adb couldn't ") + verb + QStringLiteral(" the permission."));
}

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::resetPermissions(QString package) const
{
    if (!devicesettings::isPackageName(package))
        co_return notAPackage(package);
    const auto result = co_await shellLine(m_serial, devicesettings::resetPermissionsScript(package));
    // Here the status alone decides success; the output is searched for an error line only after a
    // failure, to find a better sentence.
    if (ranCleanly(result))
        co_return std::nullopt;
    if (const auto line = devicesettings::adbErrorLine(result.outputText()))
        co_return *line;
    co_return result.failureMessage(QStringLiteral("adb couldn't reset the permissions."));
}

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::clearAppData(QString package) const
{
    if (!devicesettings::isPackageName(package))
        co_return notAPackage(package);
    const auto result = co_await shellLine(m_serial, QStringLiteral("pm clear ") + AndroidDevices::shellQuote(package));
    // pm prints "Success" when it has done the work, and that word alone decides; the status and a
    // timeout aren't looked at.
    if (result.outputText().contains(u"Success"))
        co_return std::nullopt;
    co_return result.failureMessage(QStringLiteral("adb couldn't clear ") + package + QStringLiteral("'s data."));
}

QCoro::Task<std::optional<QString>> AndroidDeviceTarget::uninstallApp(QString package) const
{
    if (!devicesettings::isPackageName(package))
        co_return notAPackage(package);
    const auto result =
        co_await shellLine(m_serial, QStringLiteral("pm uninstall ") + AndroidDevices::shellQuote(package));
    // Judged by pm's printed word, as in clearAppData; a "Failure" answer ends in the message
    // below.
    if (result.outputText().contains(u"Success"))
        co_return std::nullopt;
    co_return result.failureMessage(QStringLiteral("adb couldn't uninstall ") + package + u'.');
}

// Both parameters are unnamed because they are ignored: nothing is sent to the device and the
// caller always gets this explanation.
QCoro::Task<std::optional<QString>> AndroidDeviceTarget::pushNotification(QByteArray, QString) const
{
    co_return QStringLiteral("Android push notifications come through Firebase Cloud Messaging; send one from the "
                             "Firebase console or your server.");
}

} // namespace bramblet
