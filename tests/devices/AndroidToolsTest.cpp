/*
 * Checks how adb and the emulator are found on a computer and how adb is then called. The search
 * tests stage files under a temporary root, aim a ToolSearch at it and compare the three optional
 * paths that findTools returns. The later tests go through runAdb instead: with no tools, with a
 * fake SDK that records its calls, and with the adb installed on the machine. The override given
 * to setToolsForTesting is static state, so a test that sets it gives std::nullopt back before it
 * ends.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/AndroidDevices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

namespace bramblet {
namespace {

using test::TempDir;

// Makes an executable file (and its folders) inside the staged computer.
void makeTool(const TempDir &root, const QString &relative)
{
    const QString path = root.write(relative, "#!/bin/sh\nexit 0\n");
    // Adds the owner's execute bit to the permissions the new file already has, so its read and
    // write access stays as it was.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// Creates missing parents too. The folder stays empty, which stands for an SDK place without tools
// or prepares the parent folder of a link.
void makeFolder(const TempDir &root, const QString &relative)
{
    QDir().mkpath(root.filePath(relative));
}

// Names only places under the root, so an SDK at the machine's usual places is not among the
// candidates. Nothing is created here: a test stages the files it needs and inserts its own
// environment variables.
AndroidDevices::ToolSearch stagedSearch(const TempDir &root)
{
    AndroidDevices::ToolSearch search;
    search.home = root.filePath(QStringLiteral("home"));
    search.fixedCandidates = {root.filePath(QStringLiteral("usr/lib/android-sdk"))};
    // These are adb files, not SDK folders, so a hit here gives an adb path without saying where
    // an SDK is.
    search.wellKnownAdb = {root.filePath(QStringLiteral("usr/bin/adb")),
                           root.filePath(QStringLiteral("usr/local/bin/adb"))};
    return search;
}

// ANDROID_HOME names a folder that exists but holds no tools, so the search has to go on to
// ANDROID_SDK_ROOT. There adb alone is enough for the folder to count as the SDK, and the emulator
// path stays empty.
TEST(AndroidToolSearchTest, AnSdkVariableWithoutToolsIsPassedOver)
{
    TempDir root;
    makeFolder(root, QStringLiteral("empty"));
    makeTool(root, QStringLiteral("second/platform-tools/adb"));
    AndroidDevices::ToolSearch search = stagedSearch(root);
    search.environment.insert(QStringLiteral("ANDROID_HOME"), root.filePath(QStringLiteral("empty")));
    search.environment.insert(QStringLiteral("ANDROID_SDK_ROOT"), root.filePath(QStringLiteral("second")));
    const AndroidDevices::ToolPaths found = AndroidDevices::findTools(search);
    EXPECT_EQ(found.sdkRoot, root.filePath(QStringLiteral("second")));
    EXPECT_EQ(found.adbPath, root.filePath(QStringLiteral("second/platform-tools/adb")));
    EXPECT_EQ(found.emulatorPath, std::nullopt);
}

// The three paths need not come from one place: the root and emulator come from the home folder's
// SDK, while adb comes from the second well-known path because usr/bin/adb was not staged.
TEST(AndroidToolSearchTest, AnSdkWithOnlyTheEmulatorTakesAdbFromAWellKnownPlace)
{
    TempDir root;
    makeTool(root, QStringLiteral("home/Android/Sdk/emulator/emulator"));
    makeTool(root, QStringLiteral("usr/local/bin/adb"));
    const AndroidDevices::ToolPaths found = AndroidDevices::findTools(stagedSearch(root));
    EXPECT_EQ(found.sdkRoot, root.filePath(QStringLiteral("home/Android/Sdk")));
    EXPECT_EQ(found.adbPath, root.filePath(QStringLiteral("usr/local/bin/adb")));
    EXPECT_EQ(found.emulatorPath, root.filePath(QStringLiteral("home/Android/Sdk/emulator/emulator")));
}

TEST(AndroidToolSearchTest, ATildeInTheVariableMeansTheHomeFolder)
{
    TempDir root;
    makeTool(root, QStringLiteral("home/sdk/platform-tools/adb"));
    AndroidDevices::ToolSearch search = stagedSearch(root);
    // No shell expands this value, so the search must replace the tilde itself, with search.home
    // and not the real user's home: "~/sdk" becomes home/sdk under the root.
    search.environment.insert(QStringLiteral("ANDROID_HOME"), QStringLiteral("~/sdk"));
    EXPECT_EQ(AndroidDevices::findTools(search).sdkRoot, root.filePath(QStringLiteral("home/sdk")));
}

TEST(AndroidToolSearchTest, FlutterSettingsNameTheSdk)
{
    TempDir root;
    makeTool(root, QStringLiteral("flutter-sdk/platform-tools/adb"));
    root.write(QStringLiteral("home/.config/flutter/settings"),
               "{\"android-sdk\": \"" + QFile::encodeName(root.filePath(QStringLiteral("flutter-sdk"))) + "\"}");
    EXPECT_EQ(AndroidDevices::findTools(stagedSearch(root)).sdkRoot, root.filePath(QStringLiteral("flutter-sdk")));

    // A number where a path belongs counts as no setting. The tools in flutter-sdk are still
    // there, but no other searched place names that folder, so the second search finds no SDK.
    root.write(QStringLiteral("home/.config/flutter/settings"), "{\"android-sdk\": 5}");
    EXPECT_EQ(AndroidDevices::findTools(stagedSearch(root)).sdkRoot, std::nullopt);
}

// Debian links /usr/bin/adb into /usr/lib/android-sdk/platform-tools: the link names the SDK.
TEST(AndroidToolSearchTest, AnAdbLinkedFromPlatformToolsNamesItsSdk)
{
    TempDir root;
    makeTool(root, QStringLiteral("opt/pkg/platform-tools/adb"));
    makeTool(root, QStringLiteral("opt/pkg/emulator/emulator"));
    // The folder must exist before the link is made, because QFile::link creates only the link
    // itself.
    makeFolder(root, QStringLiteral("usr/bin"));
    QFile::link(root.filePath(QStringLiteral("opt/pkg/platform-tools/adb")),
                root.filePath(QStringLiteral("usr/bin/adb")));
    const AndroidDevices::ToolPaths found = AndroidDevices::findTools(stagedSearch(root));
    // Following the link yields a canonical path. The expected path is made canonical as well, or
    // the comparison would fail where the temporary folder itself lies behind a link.
    const QString package = QFileInfo(root.filePath(QStringLiteral("opt/pkg"))).canonicalFilePath();
    EXPECT_EQ(found.sdkRoot, package);
    EXPECT_EQ(found.adbPath, package + QStringLiteral("/platform-tools/adb"));
    EXPECT_EQ(found.emulatorPath, package + QStringLiteral("/emulator/emulator"));
}

// The counterpart of the linked adb: this file really lies in usr/bin, not in a platform-tools
// folder, so adb is usable while the SDK stays unknown.
TEST(AndroidToolSearchTest, APlainAdbFileNamesNoSdk)
{
    TempDir root;
    makeTool(root, QStringLiteral("usr/bin/adb"));
    const AndroidDevices::ToolPaths found = AndroidDevices::findTools(stagedSearch(root));
    EXPECT_EQ(found.sdkRoot, std::nullopt);
    EXPECT_EQ(found.adbPath, root.filePath(QStringLiteral("usr/bin/adb")));
}

TEST(AndroidToolSearchTest, WithoutAdbNothingRuns)
{
    // An empty ToolPaths is an override that says no tool was found; std::nullopt, given at the
    // end, is the absence of an override. Without adb, runAdb reports status -1 with a message,
    // and devices gives an empty list.
    AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{});
    const DeviceCommand::Result result =
        test::finish(AndroidDevices::runAdb(QStringLiteral("emulator-5554"), {QStringLiteral("devices")}, 5));
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.error, QStringLiteral("adb isn't installed."));
    EXPECT_TRUE(test::finish(AndroidDevices::devices()).isEmpty());
    AndroidDevices::setToolsForTesting(std::nullopt);
}

// The caller hands over the serial apart from the arguments. The fake must record exactly one
// call, with that serial and the arguments unchanged and in order.
TEST(AndroidToolSearchTest, EveryCommandNamesItsDeviceFirst)
{
    test::FakeAndroidSdk sdk;
    sdk.addDevice(QStringLiteral("emulator-5554"));
    test::finish(AndroidDevices::runAdb(QStringLiteral("emulator-5554"),
                                        {QStringLiteral("emu"), QStringLiteral("avd"), QStringLiteral("name")}, 10));
    const QList<test::FakeAdbCall> calls = sdk.calls(QStringLiteral("adb"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().serial, QStringLiteral("emulator-5554"));
    EXPECT_EQ(calls.first().args, (QStringList{QStringLiteral("emu"), QStringLiteral("avd"), QStringLiteral("name")}));
}

// The real adb, for its formats: a private server on a free loopback port, its device list, a
// serial that is not there, and the server's end.
TEST(AndroidToolSearchTest, RealAdbAnswersInTheFormsTheParserReads)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/adb")).isExecutable())
        GTEST_SKIP() << "adb is not installed";
    // Listening without a port number lets the system pick a free one. The probe is closed again
    // because the adb server has to bind that same port.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QByteArray port = QByteArray::number(probe.serverPort());
    probe.close();
    // adb reads this variable to choose its server's port, which keeps the test away from a server
    // the user already runs. The guard has to stay in scope until kill-server has run, or that
    // command would reach the other server.
    test::EnvironmentGuard portGuard("ANDROID_ADB_SERVER_PORT", port);
    AndroidDevices::setToolsForTesting(
        AndroidDevices::ToolPaths{std::nullopt, QStringLiteral("/usr/bin/adb"), std::nullopt});

    const DeviceCommand::Result listed =
        test::finish(DeviceCommand::run(QStringLiteral("/usr/bin/adb"), {QStringLiteral("devices")}, std::nullopt, 60));
    EXPECT_EQ(listed.status, 0) << qPrintable(listed.error);
    EXPECT_TRUE(listed.outputText().contains(u"List of devices attached")) << qPrintable(listed.outputText());
    // adb reports the start of its server on the error stream, so both texts are parsed together:
    // neither those notices nor the heading may be taken for a device.
    EXPECT_TRUE(AndroidDevices::parseDeviceList(listed.outputText() + listed.error).isEmpty());

    const DeviceCommand::Result absent = test::finish(
        AndroidDevices::runAdb(QStringLiteral("absent-serial"), {QStringLiteral("shell"), QStringLiteral("true")}, 30));
    EXPECT_NE(absent.status, 0);
    // The fallback text does not contain the serial, so this passes only when the message comes
    // from adb's own output.
    EXPECT_TRUE(absent.failureMessage(QStringLiteral("fallback")).contains(u"absent-serial"))
        << qPrintable(absent.failureMessage(QStringLiteral("fallback")));

    test::finish(DeviceCommand::run(QStringLiteral("/usr/bin/adb"), {QStringLiteral("kill-server")}, std::nullopt, 30));
    AndroidDevices::setToolsForTesting(std::nullopt);
}

} // namespace
} // namespace bramblet
