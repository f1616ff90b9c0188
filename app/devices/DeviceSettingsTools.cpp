/*
 * Runs two agent tools against one Android device and answers each call with a single text result.
 * runSettingsTool() turns its JSON arguments into optionals, where an unset one means leave alone,
 * then applies those that are set, or reports the current state when none is. runAppActionTool()
 * settles the action, lists the apps, resolves the app to its id and then runs that action. Both
 * are coroutines that take their parameters by value, since these must outlive the awaits. No
 * command that changes the device is sent until the checks have passed.
 */
#include "devices/DeviceSettingsTools.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace bramblet::devicesettings {

// Blank text counts as not given, so an appearance of two spaces is passed over rather than
// refused.
std::optional<QString> stringArgument(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<double> numberArgument(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

// Two passes, so an exact id anywhere in the list beats a matching name that comes earlier. When
// two apps share a name, the first one listed wins.
std::optional<DeviceApp> findApp(const QList<DeviceApp> &apps, const QString &text)
{
    for (const DeviceApp &app : apps) {
        if (app.id == text)
            return app;
    }
    for (const DeviceApp &app : apps) {
        if (app.name.compare(text, Qt::CaseInsensitive) == 0)
            return app;
    }
    return std::nullopt;
}

namespace {

QStringList textSizeNames()
{
    QStringList names;
    for (DeviceTextSize size : enumCases<DeviceTextSize>())
        names << enumText(size);
    return names;
}

QStringList androidActionNames()
{
    QStringList names;
    for (DeviceAppAction action : enumCases<DeviceAppAction>()) {
        if (isAvailable(action, true))
            names << enumText(action);
    }
    // "list" has no enumerator, so it is added by hand; runAppActionTool() recognises it by its
    // text.
    names << QStringLiteral("list");
    return names;
}

QString listingText(const QList<DeviceApp> &apps, const QString &deviceName)
{
    if (apps.isEmpty())
        return QStringLiteral("No apps are installed on ") + deviceName + QStringLiteral(" besides the system's.");
    QStringList lines{QStringLiteral("Apps on ") + deviceName + u':'};
    // An app whose name is just its id is shown once, as "- com.example.app"; otherwise the line
    // reads "- Notes (com.example.app)".
    for (const DeviceApp &app : apps)
        lines << QStringLiteral("- ") + (app.name == app.id ? app.id : app.name + QStringLiteral(" (") + app.id + u')');
    return lines.join(u'\n');
}

} // namespace

QCoro::Task<ToolResult> runSettingsTool(AndroidDeviceTarget target, QString deviceName, QJsonObject arguments)
{
    std::optional<DeviceAppearance> appearance;
    if (const auto text = stringArgument(arguments.value(QLatin1String("appearance")))) {
        // Lowercased first, so Dark and DARK read the same as dark.
        appearance = enumFromText<DeviceAppearance>(text->toLower());
        if (!appearance)
            co_return makeToolErrorResult(QStringLiteral("appearance must be light or dark."));
    }
    std::optional<DeviceTextSize> textSize;
    if (const auto text = stringArgument(arguments.value(QLatin1String("text_size")))) {
        textSize = enumFromText<DeviceTextSize>(text->toLower());
        if (!textSize)
            co_return makeToolErrorResult(QStringLiteral("text_size must be one of ") +
                                          textSizeNames().join(QStringLiteral(", ")) + u'.');
    }
    const auto latitude = numberArgument(arguments.value(QLatin1String("latitude")));
    const auto longitude = numberArgument(arguments.value(QLatin1String("longitude")));
    // Text that is not a number came back as none, so latitude 48.85 with longitude "east" is
    // refused here as well.
    if (latitude.has_value() != longitude.has_value())
        co_return makeToolErrorResult(QStringLiteral("Pass latitude and longitude together."));
    // Written as a negated "within" so that NaN is refused: any comparison with NaN is false, so
    // testing for greater than 90 instead would let it through. Longitude can be read here because
    // the check above ensured both or neither.
    if (latitude && !(std::abs(*latitude) <= 90 && std::abs(*longitude) <= 180))
        co_return makeToolErrorResult(
            QStringLiteral("latitude must be within -90...90 and longitude within -180...180."));
    const QJsonValue clearValue = arguments.value(QLatin1String("clear_location"));
    // Only a JSON true counts; the text "true" does not.
    const bool clearLocation = clearValue.isBool() && clearValue.toBool();
    // Serials of running emulators have the form emulator-5554, so the prefix tells them from real
    // devices.
    if (latitude && !target.serial().startsWith(QStringLiteral("emulator-")))
        co_return makeToolErrorResult(QStringLiteral("Only Android emulators take a location; a device uses its own."));
    if (clearLocation)
        co_return makeToolErrorResult(
            QStringLiteral("An Android emulator always has a location; set another one instead."));
    std::optional<bool> cleanStatusBar;
    if (const auto text = stringArgument(arguments.value(QLatin1String("status_bar")))) {
        const QString lowered = text->toLower();
        if (lowered == u"clean")
            cleanStatusBar = true;
        else if (lowered == u"default")
            cleanStatusBar = false;
        else
            co_return makeToolErrorResult(QStringLiteral("status_bar must be clean or default."));
    }

    // Nothing to change, so the call becomes a query. Both reads start before the first await and
    // overlap.
    if (!appearance && !textSize && !latitude && !cleanStatusBar) {
        auto appearanceRead = target.currentAppearance();
        auto sizeRead = target.currentTextSize();
        const std::optional<DeviceAppearance> current = co_await std::move(appearanceRead);
        const std::optional<DeviceTextSize> size = co_await std::move(sizeRead);
        co_return makeToolTextResult(
            deviceName + QStringLiteral(": appearance ") + (current ? enumText(*current) : QStringLiteral("unknown")) +
            QStringLiteral(", text size ") +
            (size ? enumText(*size)
                  : QStringLiteral("between the sizes text_size sets (") + textSizeNames().join(QStringLiteral(", ")) +
                     u')') +
            QStringLiteral(".\nPass appearance, text_size, latitude and longitude, clear_location or status_bar to "
                           "change them."));
    }

    QStringList lines;
    bool failed = false;
    // Adds one line per change and remembers whether one failed. A failure does not stop the later
    // steps: if the appearance is set and the text size fails, the answer holds both lines but is
    // returned as an error.
    const auto step = [&](const std::optional<QString> &failure, const QString &success) {
        failed = failed || failure.has_value();
        lines << failure.value_or(success);
    };
    if (appearance)
        step(co_await target.setAppearance(*appearance), QStringLiteral("Appearance: ") + enumText(*appearance) + u'.');
    if (textSize)
        step(co_await target.setTextSize(*textSize),
             QStringLiteral("Text size: ") + enumText(*textSize) +
                 QStringLiteral(". Apps that read it when they start show it after a restart."));
    if (latitude)
        step(co_await target.setLocation(*latitude, *longitude),
             QStringLiteral("Location: ") + shortestDecimal(*latitude) + QStringLiteral(", ") +
                 shortestDecimal(*longitude) + QStringLiteral(". Apps get it with their next location update."));
    if (cleanStatusBar)
        step(co_await target.setStatusBar(*cleanStatusBar),
             *cleanStatusBar ? QStringLiteral("Status bar: 9:41, full signal and battery.")
                             : QStringLiteral("Status bar: the device's own."));
    const QString answer = deviceName + QStringLiteral(":\n") + lines.join(u'\n');
    co_return failed ? makeToolErrorResult(answer) : makeToolTextResult(answer);
}

QCoro::Task<ToolResult> runAppActionTool(AndroidDeviceTarget target, QString deviceName, QJsonObject arguments)
{
    const QStringList names = androidActionNames();
    const auto given = stringArgument(arguments.value(QLatin1String("action")));
    if (!given)
        co_return makeToolErrorResult(QStringLiteral("device_app needs action: ") + names.join(QStringLiteral(", ")) +
                                      u'.');
    const QString actionName = given->toLower();
    const std::optional<DeviceAppAction> action = enumFromText<DeviceAppAction>(actionName);
    // Past this check an empty action can only mean "list".
    if (!action && actionName != u"list")
        co_return makeToolErrorResult(QStringLiteral("Unknown action \"") + actionName +
                                      QStringLiteral("\". Actions: ") + names.join(QStringLiteral(", ")) + u'.');
    // Listed before the app argument is looked at, because the refusals below show this list too.
    const auto listed = co_await target.listApps(false);
    if (const auto *error = std::get_if<SimulatorError>(&listed))
        co_return makeToolErrorResult(error->message);
    const QList<DeviceApp> apps = std::get<QList<DeviceApp>>(listed);
    const QString listing = listingText(apps, deviceName);
    if (!action)
        co_return makeToolTextResult(listing);
    // A name that parses may still be unavailable here; it gets past the unknown-action check and
    // needs its own answer.
    if (!isAvailable(*action, true))
        co_return makeToolErrorResult(QStringLiteral("Android push notifications come through Firebase Cloud "
                                                     "Messaging; send one from the Firebase console or your server."));
    const auto appText = stringArgument(arguments.value(QLatin1String("app")));
    if (!appText)
        co_return makeToolErrorResult(QStringLiteral("device_app ") + actionName +
                                      QStringLiteral(" needs app, the bundle id or package.\n") + listing);
    std::optional<DeviceApp> app = findApp(apps, *appText);
    if (!app) {
        // The wider listing is asked for only when the first has no match, so an app in the first
        // list wins over one of the same name outside it. The refusal below still shows the
        // shorter list.
        const auto everything = co_await target.listApps(true);
        if (const auto *all = std::get_if<QList<DeviceApp>>(&everything))
            app = findApp(*all, *appText);
    }
    if (!app)
        co_return makeToolErrorResult(*appText + QStringLiteral(" isn't installed on ") + deviceName +
                                      QStringLiteral(".\n") + listing);
    // Stays empty for the other actions, where a permission argument has no effect.
    std::optional<QString> permission;
    if (*action == DeviceAppAction::grantPermission || *action == DeviceAppAction::revokePermission)
        permission = stringArgument(arguments.value(QLatin1String("permission")));

    std::optional<QString> failure;
    // The same mapping as DeviceSettingsModel::runAppAction(), except that a permission can be
    // named here; a new action needs a case in both. The commands get the id of the app that was
    // found rather than the given text, which may have been a display name.
    switch (*action) {
    case DeviceAppAction::launch:
        failure = co_await target.launchApp(app->id);
        break;
    case DeviceAppAction::terminate:
        failure = co_await target.terminateApp(app->id);
        break;
    case DeviceAppAction::restart:
        failure = co_await target.terminateApp(app->id);
        if (!failure)
            failure = co_await target.launchApp(app->id);
        break;
    case DeviceAppAction::grantPermission:
        failure = co_await target.changePermission(QStringLiteral("grant"), app->id, permission);
        break;
    case DeviceAppAction::revokePermission:
        failure = co_await target.changePermission(QStringLiteral("revoke"), app->id, permission);
        break;
    case DeviceAppAction::resetPermissions:
        failure = co_await target.resetPermissions(app->id);
        break;
    case DeviceAppAction::clearData:
        failure = co_await target.clearAppData(app->id);
        break;
    case DeviceAppAction::uninstall:
        failure = co_await target.uninstallApp(app->id);
        break;
    case DeviceAppAction::push:
        failure = co_await target.pushNotification(QByteArray(), app->id);
        break;
    }
    if (failure)
        co_return makeToolErrorResult(*failure);
    co_return makeToolTextResult(successMessage(*action, app->id, permission));
}

} // namespace bramblet::devicesettings
