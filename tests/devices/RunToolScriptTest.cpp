// bramblet-run as a service's command runs it, under real bash with the fake adb and a stand-in
// Gradle wrapper: the install task of the module, on the serial of the named device, then the
// app's launcher activity started through adb.

#include "devices/DeviceTestSupport.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// The path joins a compile-time string literal with a relative part, so the test runs the script
// from the resources folder itself rather than a copy.
const QString kRunTool = QStringLiteral(BRAMBLET_FIXTURES_DIR "/../../resources/bramblet-run");

// Each test gets its own fake SDK and project folder, so the logs of adb and Gradle start out
// empty.
class RunToolScriptTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Two devices are listed on purpose: with just one, a call without --device would not be
        // ambiguous.
        sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\nR58\tdevice\n\n");
        sdk.addDevice(QStringLiteral("emulator-5554"), "1", "14", "sdk_gphone64", "Pixel_8");
        sdk.addDevice(QStringLiteral("R58"), "1", "13", "Galaxy");
        // The answer to the launcher activity query. It is set for the emulator alone, the only
        // device on which a test gets as far as starting the app.
        sdk.setAnswer(QStringLiteral("emulator-5554"), QStringLiteral("cmd"), "com.example.orchard/.MainActivity\n");
        // The wrapper notes its task and serial and leaves the debug APK's metadata behind.
        const QString wrapper =
            project.write(QStringLiteral("gradlew"),
                          "#!/bin/sh\necho \"$ANDROID_SERIAL $*\" >> \"$(dirname \"$0\")/gradle.log\"\n"
                          "mkdir -p app/build/outputs/apk/debug\n"
                          "printf '{\"elements\":[{\"applicationId\" : \"%s\"}]}' \"${APP_ID:-com.example.orchard}\" > "
                          "app/build/outputs/apk/debug/output-metadata.json\n");
        // The script starts the wrapper as a program, so it needs the execute bit on top of the
        // permissions it already has.
        QFile::setPermissions(wrapper, QFile::permissions(wrapper) | QFileDevice::ExeOwner);
        QDir().mkpath(project.filePath(QStringLiteral("app")));
    }
    test::ProgramResult run(const QStringList &arguments)
    {
        return test::runProgram(QStringLiteral("/bin/bash"), QStringList{kRunTool} + arguments, {},
                                test::kProgramDeadlineMs, project.path());
    }
    // One line per recorded am call, the serial first and then the arguments without the word am.
    QStringList am() const
    {
        QStringList lines;
        for (const test::FakeAdbCall &call : sdk.calls(QStringLiteral("am")))
            lines << call.serial + u' ' + call.args.join(u' ');
        return lines;
    }

    // Must be declared before adb, whose initialiser asks it for the path; members are initialised
    // in the order of declaration.
    test::FakeAndroidSdk sdk;
    test::EnvironmentGuard adb{"BRAMBLET_ADB", QFile::encodeName(sdk.adbPath())};
    test::TempDir project;
};

TEST_F(RunToolScriptTest, InstallsTheModuleOnTheNamedDeviceAndStartsIt)
{
    // "Pixel 8" with a space has to find the emulator added as Pixel_8.
    const test::ProgramResult done = run({QStringLiteral("android"), QStringLiteral("--project"), QStringLiteral("app"),
                                          QStringLiteral("--device"), QStringLiteral("Pixel 8")});
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    // Comparing the whole log also shows that Gradle ran once. The folder app became the module in
    // :app:installDebug, and the serial arrived through ANDROID_SERIAL.
    EXPECT_EQ(project.read(QStringLiteral("gradle.log")), "emulator-5554 :app:installDebug\n");
    EXPECT_EQ(am(), QStringList{QStringLiteral("emulator-5554 start -n com.example.orchard/.MainActivity")});
}

TEST_F(RunToolScriptTest, RefusesWhatItCannotDo)
{
    // Wrong usage exits with 2, a request that can't be met with 1.
    struct Case {
        QStringList arguments;
        const char *message;
        int exitCode;
    };
    for (const Case &c : {
             Case{{QStringLiteral("ios"), QStringLiteral("--udid"), QStringLiteral("X")},
                  "bramblet-run: This computer has no iOS simulators.\n",
                  1},
             Case{{QStringLiteral("android")}, "bramblet-run: Pass --device: 2 devices are running.\n", 1},
             Case{{QStringLiteral("android"), QStringLiteral("--device"), QStringLiteral("Nexus")},
                  "bramblet-run: No running device is named Nexus. Start it first.\n",
                  1},
             Case{{QStringLiteral("web")},
                  "bramblet-run: Usage: bramblet-run android [--project <folder>] [--device <name>]\n",
                  2},
         }) {
        const test::ProgramResult done = run(c.arguments);
        EXPECT_EQ(done.exitCode, c.exitCode) << c.message;
        // The entire error output is compared, so an extra line from bash or adb would fail too.
        EXPECT_EQ(done.err, QByteArray(c.message));
    }
    // The project folder is shared by all rows. A missing log means that none of the refusals came
    // after Gradle had started.
    EXPECT_FALSE(QFileInfo::exists(project.filePath(QStringLiteral("gradle.log"))));
}

TEST_F(RunToolScriptTest, AnApplicationIdThatIsNoPackageNameIsNotLaunched)
{
    // The wrapper writes this value into the APK metadata in place of its default. The quote in it
    // would end a quoted shell word and let reboot run as a command, so the script must check the
    // identifier before it builds an adb command.
    test::EnvironmentGuard id("APP_ID", "x'; reboot; '");
    const test::ProgramResult done = run({QStringLiteral("android"), QStringLiteral("--project"), QStringLiteral("app"),
                                          QStringLiteral("--device"), QStringLiteral("R58")});
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_TRUE(done.err.contains("isn't a package name")) << done.err.toStdString();
    // The metadata exists only once the wrapper has run, so the refusal comes after the install
    // but before any launch.
    EXPECT_TRUE(am().isEmpty());
}

} // namespace
} // namespace bramblet
