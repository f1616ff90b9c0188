/*
 * Checks the texts and shell scripts behind device settings and app actions, then the two agent
 * tools that use them, run against a fake adb. The first tests call plain functions and need no
 * device. The fixture's helpers hand JSON arguments to a tool, run its task to the end and return
 * its answer, while the recorded calls show what the device was asked to do. An answer file stays
 * in force until it is overwritten, and the call log grows through a test, so later counts include
 * earlier calls.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/DeviceSettings.h"
#include "devices/DeviceSettingsTools.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using namespace devicesettings;

TEST(DeviceAppActionTest, TitlesConfirmationsAndMessages)
{
    // Clearing data and uninstalling get a question that names the app; restart gets only its
    // plain title.
    EXPECT_EQ(confirmationTitle(DeviceAppAction::clearData, QStringLiteral("Notes")),
              QStringLiteral("Clear Notes's data?"));
    EXPECT_EQ(confirmationTitle(DeviceAppAction::uninstall, QStringLiteral("Notes")),
              QStringLiteral("Uninstall Notes?"));
    EXPECT_EQ(confirmationTitle(DeviceAppAction::restart, QStringLiteral("Notes")), QStringLiteral("Restart"));
    // The order matters, as the lists are compared element by element. Launch, terminate and
    // revoke are not in this menu, though the agent tool accepts them.
    EXPECT_EQ(menuActions(true),
              (QList<DeviceAppAction>{DeviceAppAction::restart, DeviceAppAction::grantPermission,
                                      DeviceAppAction::resetPermissions, DeviceAppAction::clearData,
                                      DeviceAppAction::uninstall}));
    // A missing permission name means all of them, and the message says so.
    EXPECT_EQ(successMessage(DeviceAppAction::grantPermission, QStringLiteral("my.app"), std::nullopt),
              QStringLiteral("Granted my.app every permission."));
    EXPECT_EQ(successMessage(DeviceAppAction::revokePermission, QStringLiteral("my.app"), QStringLiteral("camera")),
              QStringLiteral("Revoked the camera permission from my.app."));
    // A whole number keeps one decimal, so 1 becomes "1.0", and other values get no more digits
    // than they need.
    EXPECT_EQ(shortestDecimal(fontScale(DeviceTextSize::standard)), QStringLiteral("1.0"));
    EXPECT_EQ(shortestDecimal(0.85), QStringLiteral("0.85"));
    EXPECT_EQ(shortestDecimal(-122.4194), QStringLiteral("-122.4194"));
    // A short name is put in capitals behind "android.permission."; a name that is already
    // qualified passes unchanged.
    EXPECT_EQ(androidPermissionName(QStringLiteral("camera")), QStringLiteral("android.permission.CAMERA"));
    EXPECT_EQ(androidPermissionName(QStringLiteral("com.vendor.permission.SYNC")),
              QStringLiteral("com.vendor.permission.SYNC"));
}

TEST(DeviceAppActionTest, ErrorLinesOfAdbAnswers)
{
    // An empty line means that the output reports no error.
    struct Case {
        const char *output;
        std::optional<QString> line;
    };
    for (const Case &c : {
             // The exception's class name and the "Error:" prefix are cut off, as are the outer
             // spaces and the carriage return. A "Failure [...]" line is kept whole, because its
             // code is the only reason given.
             Case{"Starting: Intent\njava.lang.SecurityException: Permission denial\n",
                  QStringLiteral("Permission denial")},
             Case{"  Error: my.app has no launcher activity.\r\n", QStringLiteral("my.app has no launcher activity.")},
             Case{"Failure [DELETE_FAILED_INTERNAL_ERROR]\n", QStringLiteral("Failure [DELETE_FAILED_INTERNAL_ERROR]")},
             Case{"Status: ok\n", std::nullopt},
         }) {
        EXPECT_EQ(adbErrorLine(QString::fromUtf8(c.output)), c.line) << c.output;
    }
}

TEST(DeviceAppActionTest, ScriptsMatchTheirShapeAndParse)
{
    // The script looks for the permission in the package dump before it calls pm, so an app that
    // never requested it gets a clear error line. The pattern is anchored at both ends: "
    // android.permission.CAMERA" matches, but a line with more text after the name doesn't. In the
    // echo, '\'' closes the quoted text, adds an apostrophe and opens it again.
    EXPECT_EQ(permissionScript(QStringLiteral("grant"), QStringLiteral("my.app"), QStringLiteral("camera")),
              QStringLiteral("if dumpsys package 'my.app' | grep -E '^ +android.permission.CAMERA$' >/dev/null; then "
                             "pm grant 'my.app' 'android.permission.CAMERA'; else echo 'Error: my.app doesn'\\''t "
                             "request android.permission.CAMERA in its manifest.'; fi"));
    // The permission is free text from the caller, so quotes and substitutions in it must still
    // leave a line that sh can parse. Nothing is executed by this check.
    for (const char *permission : {"camera", "it's", "a'; kill 1; '", "$(kill 2)", "`kill 3`"}) {
        EXPECT_TRUE(test::shellAccepts(
            permissionScript(QStringLiteral("revoke"), QStringLiteral("my.app"), QString::fromUtf8(permission))))
            << permission;
    }
    EXPECT_TRUE(test::shellAccepts(launchScript(QStringLiteral("my.app"))));
    EXPECT_TRUE(test::shellAccepts(resetPermissionsScript(QStringLiteral("my.app"))));
    EXPECT_TRUE(test::shellAccepts(cleanStatusBarScript()));
    // Underscores and digits are allowed; the empty name, spaces, quotes, shell signs and letters
    // outside ASCII are refused.
    EXPECT_TRUE(isPackageName(QStringLiteral("com.example_app.v2")));
    for (const char *name : {"", "my app", "a'b", "x;reboot", "$(x)", "é.app"})
        EXPECT_FALSE(isPackageName(QString::fromUtf8(name))) << name;
}

class DeviceSettingsToolTest : public testing::Test {
protected:
    void SetUp() override
    {
        sdk.addDevice(serial);
        // The listing is unsorted and holds a ".test" package on purpose: the tool's own list
        // comes out sorted and without it.
        sdk.setAnswer(serial, QStringLiteral("pm"),
                      "package:com.example.notes\npackage:com.example.notes.test\n"
                      "package:com.example.app\n");
    }
    ToolResult settings(const QJsonObject &arguments)
    {
        // The task ends inside finish, so the temporary target and the arguments live as long as
        // the task needs them.
        return test::finish(runSettingsTool(AndroidDeviceTarget(serial), QStringLiteral("Pixel 8"), arguments));
    }
    ToolResult app(const QJsonObject &arguments)
    {
        return test::finish(runAppActionTool(AndroidDeviceTarget(serial), QStringLiteral("Pixel 8"), arguments));
    }
    // Joining with spaces hides where one argument ends and the next begins; a test that depends
    // on word boundaries compares args itself.
    QStringList calls(const char *tool) const
    {
        QStringList lines;
        for (const test::FakeAdbCall &call : sdk.calls(QString::fromUtf8(tool)))
            lines << call.args.join(u' ');
        return lines;
    }

    const QString serial = QStringLiteral("emulator-5554");
    test::FakeAndroidSdk sdk;
};

TEST_F(DeviceSettingsToolTest, NoChangeReportsTheCurrentState)
{
    sdk.setAnswer(serial, QStringLiteral("cmd"), "Night mode: yes\n");
    // The device prints "null" for a setting that has no value, which is reported as the default
    // size.
    sdk.setAnswer(serial, QStringLiteral("settings"), "null\n");
    EXPECT_EQ(settings({}).text(),
              QStringLiteral("Pixel 8: appearance dark, text size default.\nPass appearance, "
                             "text_size, latitude and longitude, clear_location or status_bar to "
                             "change them."));
    // 0.9 equals none of the named sizes, so the answer lists the names that can be set instead of
    // rounding to one.
    sdk.setAnswer(serial, QStringLiteral("settings"), "0.9\n");
    EXPECT_TRUE(settings({}).text().contains(
        u"text size between the sizes text_size sets (small, default, large, extra_large, largest)."));
}

TEST_F(DeviceSettingsToolTest, ArgumentsAreCheckedBeforeAnythingRuns)
{
    struct Case {
        QJsonObject arguments;
        const char *answer;
    };
    // Each case breaks one rule and expects its exact message. Latitude 95 fails although
    // longitude 0 is fine, and a latitude alone is refused rather than paired with a default.
    for (const Case &c : {
             Case{{{"appearance", "dim"}}, "appearance must be light or dark."},
             Case{{{"text_size", "huge"}}, "text_size must be one of small, default, large, extra_large, largest."},
             Case{{{"latitude", 10}}, "Pass latitude and longitude together."},
             Case{{{"latitude", 95}, {"longitude", 0}},
                  "latitude must be within -90...90 and longitude within -180...180."},
             Case{{{"latitude", "1"}, {"longitude", "2"}, {"clear_location", true}},
                  "An Android emulator always has a location; set another one instead."},
             Case{{{"status_bar", "dirty"}}, "status_bar must be clean or default."},
         }) {
        const ToolResult answer = settings(c.arguments);
        EXPECT_TRUE(answer.isError) << c.answer;
        EXPECT_EQ(answer.text(), QString::fromUtf8(c.answer));
    }
    // No adb call at all was recorded, so the arguments are refused before the device is touched.
    EXPECT_TRUE(sdk.calls(QStringLiteral("adb")).isEmpty());
    // The coordinates are valid here. The serial doesn't have an emulator's form, and that alone
    // makes the tool refuse them.
    const ToolResult phone = test::finish(runSettingsTool(
        AndroidDeviceTarget(QStringLiteral("R58")), QStringLiteral("Galaxy"), {{"latitude", 1}, {"longitude", 2}}));
    EXPECT_EQ(phone.text(), QStringLiteral("Only Android emulators take a location; a device uses its own."));
}

TEST_F(DeviceSettingsToolTest, EveryStepRunsAndSaysHowItWent)
{
    // The appearance command answers without "Night mode:" (an old Android): that step fails, the
    // others still run.
    sdk.setAnswer(serial, QStringLiteral("cmd"), "");
    // Words are accepted in any case and coordinates as numbers or as strings. The string "true"
    // for clear_location doesn't stop the new location from being set, whereas the boolean true is
    // refused in the test above.
    const ToolResult answer = settings({{"appearance", "DARK"},
                                        {"text_size", "Largest"},
                                        {"latitude", "37.5"},
                                        {"longitude", 40},
                                        {"clear_location", "true"},
                                        {"status_bar", "clean"}});
    // One failed step marks the whole answer as an error, yet the text still reports each step in
    // order, so the caller can see what did change.
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.text(),
              QStringLiteral("Pixel 8:\nThe device couldn't change its appearance. Dark theme needs Android 10 or "
                             "later.\nText size: largest. Apps that read it when they start show it after a restart.\n"
                             "Location: 37.5, 40.0. Apps get it with their next location update.\nStatus bar: 9:41, "
                             "full signal and battery."));
    // The name "largest" is stored as a scale of 2.0.
    EXPECT_EQ(calls("settings").first(), QStringLiteral("put system font_scale 2.0"));
    // The adb list also holds calls that are not for the emulator console, so only the lines
    // starting with "emu" are kept.
    QStringList console;
    for (const QString &line : calls("adb")) {
        if (line.startsWith(u"emu"))
            console << line;
    }
    // The console takes longitude before latitude, so latitude 37.5 and longitude 40 are sent as
    // 40 and then 37.5. Swapping them would move the device elsewhere without an error.
    EXPECT_EQ(console, QStringList{QStringLiteral("emu geo fix 40.000000 37.500000")});
}

TEST_F(DeviceSettingsToolTest, AppActionsFindTheAppAndListTheRestWhenTheyCannot)
{
    EXPECT_EQ(app({{"action", "LIST"}}).text(),
              QStringLiteral("Apps on Pixel 8:\n- com.example.app\n- com.example.notes"));
    EXPECT_EQ(app({}).text(),
              QStringLiteral("device_app needs action: launch, terminate, restart, grant_permission, "
                             "revoke_permission, reset_permissions, clear_data, uninstall, list."));
    EXPECT_EQ(app({{"action", "fly"}}).text(),
              QStringLiteral("Unknown action \"fly\". Actions: launch, terminate, restart, grant_permission, "
                             "revoke_permission, reset_permissions, clear_data, uninstall, list."));
    // Push is not among the listed actions, but it gets its own explanation instead of the
    // "Unknown action" answer.
    EXPECT_EQ(app({{"action", "push"}, {"app", "com.example.app"}}).text(),
              QStringLiteral("Android push notifications come through Firebase Cloud Messaging; send one from the "
                             "Firebase console or your server."));
    // A missing app and an unknown one both bring the list of installed apps, so the agent can
    // pick a valid name for its next call.
    EXPECT_EQ(app({{"action", "launch"}}).text(),
              QStringLiteral("device_app launch needs app, the bundle id or "
                             "package.\nApps on Pixel 8:\n- com.example.app\n- "
                             "com.example.notes"));
    EXPECT_EQ(app({{"action", "terminate"}, {"app", "Maps"}}).text(),
              QStringLiteral("Maps isn't installed on Pixel 8.\nApps on Pixel 8:\n- com.example.app\n- "
                             "com.example.notes"));

    // The launcher activity is taken from the line with the component name, not from the
    // "priority=0" line before it. The app is matched without regard to case, and from then on the
    // installed spelling is used.
    sdk.setAnswer(serial, QStringLiteral("cmd"), "priority=0\ncom.example.notes/.MainActivity\n");
    const ToolResult launched = app({{"action", "Launch"}, {"app", "COM.EXAMPLE.NOTES"}});
    EXPECT_FALSE(launched.isError) << launched.text().toStdString();
    EXPECT_EQ(launched.text(), QStringLiteral("Launched com.example.notes."));
    EXPECT_EQ(calls("am"), QStringList{QStringLiteral("start -n com.example.notes/.MainActivity")});

    // An answer without a component means there is nothing to start, so restart reports that
    // instead of success.
    sdk.setAnswer(serial, QStringLiteral("cmd"), "No activity found\n");
    EXPECT_EQ(app({{"action", "restart"}, {"app", "com.example.app"}}).text(),
              QStringLiteral("com.example.app has no launcher activity."));

    // Without "Success" the uninstall failed, whatever the status: the device's answer says why.
    sdk.setAnswer(serial, QStringLiteral("pm"), "package:com.example.app\nFailure [DELETE_FAILED_INTERNAL_ERROR]\n");
    const ToolResult refused = app({{"action", "uninstall"}, {"app", "com.example.app"}});
    EXPECT_TRUE(refused.isError);
    EXPECT_TRUE(refused.text().endsWith(u"Failure [DELETE_FAILED_INTERNAL_ERROR]")) << refused.text().toStdString();
    sdk.setAnswer(serial, QStringLiteral("pm"), "package:com.example.app\nSuccess\n");
    EXPECT_EQ(app({{"action", "uninstall"}, {"app", "com.example.app"}}).text(),
              QStringLiteral("Uninstalled com.example.app."));
}

TEST_F(DeviceSettingsToolTest, PermissionsNamedByTheAgentStayOneWordOnTheDevice)
{
    // The leading spaces matter, since the script's pattern requires them. Only the camera is
    // listed, so the grant goes through and the second permission below isn't found.
    sdk.setAnswer(serial, QStringLiteral("dumpsys"), "    android.permission.CAMERA\n");
    const ToolResult granted =
        app({{"action", "grant_permission"}, {"app", "com.example.app"}, {"permission", "camera"}});
    EXPECT_EQ(granted.text(), QStringLiteral("Granted com.example.app the camera permission."));
    EXPECT_TRUE(calls("pm").contains(QStringLiteral("grant com.example.app android.permission.CAMERA")));

    // The whole text, quotes and semicolons included, is put in capitals behind the prefix and
    // treated as one permission name. No line of the dump matches it, so the script takes its
    // error branch.
    const ToolResult hostile =
        app({{"action", "revoke_permission"}, {"app", "com.example.app"}, {"permission", "x'; touch /tmp/owned; '"}});
    EXPECT_TRUE(hostile.isError);
    EXPECT_EQ(hostile.text(),
              QStringLiteral("com.example.app doesn't request android.permission.X'; TOUCH /TMP/OWNED; ' "
                             "in its manifest."))
        << hostile.text().toStdString();
    // The whole name reached grep as one pattern, and pm was not asked again.
    const QList<test::FakeAdbCall> dumps = sdk.calls(QStringLiteral("dumpsys"));
    ASSERT_EQ(dumps.size(), 2);
    // The arguments are compared as a list: exactly two words arrived, so nothing from the
    // permission name spilled into this command.
    EXPECT_EQ(dumps.last().args, (QStringList{QStringLiteral("package"), QStringLiteral("com.example.app")}));
    EXPECT_EQ(calls("pm").size(), 3) << "two listings and one grant";
}

TEST_F(DeviceSettingsToolTest, NamesThatAreNoPackageNeverReachTheDevice)
{
    const AndroidDeviceTarget target(serial);
    // These names go straight to the target, without the tool's search among installed apps, so
    // the target has to check them itself. Each method returns an error text, and nullopt would
    // mean success.
    for (const char *name : {"a'; reboot; '", "$(reboot)", "my app"}) {
        const QString package = QString::fromUtf8(name);
        EXPECT_EQ(test::finish(target.launchApp(package)),
                  u'"' + package + QStringLiteral("\" isn't an Android package name."));
        EXPECT_TRUE(test::finish(target.uninstallApp(package)).has_value());
        // No permission is named, which would mean all of them; the package name is refused first.
        EXPECT_TRUE(test::finish(target.changePermission(QStringLiteral("grant"), package, std::nullopt)).has_value());
    }
    EXPECT_TRUE(sdk.calls(QStringLiteral("adb")).isEmpty());
}

} // namespace
} // namespace bramblet
