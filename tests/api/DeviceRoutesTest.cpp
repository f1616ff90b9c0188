// Rows 35 to 38 over a real socket with curl, against the fake adb: the device list, one device's
// log, the crashes of one or every running device, and agent tool calls, with the device each
// call means chosen from ids, serials, names and the panes of the views.

#include "api/DeviceRoutes.h"
#include "ApiTestSupport.h"
#include "devices/DeviceTestSupport.h"

#include "model/Layout.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// One HTTP reply as the tests read it. A body that is not a JSON object leaves json empty rather
// than failing, so tests look at status or body first and print the body when a check fails.
struct Answer {
    int status = 0;
    QJsonObject json;
    QByteArray body;
    QByteArray contentType;
};

// Two emulators and a phone: Pixel_8 runs as emulator-5554, Tablet is a stopped AVD, the phone
// R58 is offline.
class DeviceRoutesTest : public testing::Test {
protected:
    // The fake SDK's answers and the hooks are filled in before the routes are installed, so a
    // test can send its first request straight away. Tests that need other answers change the fake
    // afterwards.
    void SetUp() override
    {
        // The guard is a member rather than a local so that the variable still points at the test
        // folder while the test body runs.
        avdHome = std::make_unique<EnvironmentGuard>("ANDROID_AVD_HOME", QFile::encodeName(avds.path()));
        avds.write(QStringLiteral("Pixel_8.avd/config.ini"), "avd.ini.displayname = Pixel 8\n");
        avds.write(QStringLiteral("Tablet.avd/config.ini"), "avd.ini.displayname = Tablet\n");
        // This is the text of adb devices: serial, tab, state. "device" means ready for use, so
        // emulator-5554 counts as running and R58 does not.
        sdk.setDeviceList("List of devices attached\nemulator-5554\tdevice\nR58\toffline\n\n");
        // The AVD name given here ties the serial to the Pixel_8 folder written above. That is why
        // the list shows one row with the id Pixel_8 and the serial emulator-5554, not two rows.
        sdk.addDevice(QStringLiteral("emulator-5554"), "1", "14", {}, "Pixel_8");
        sdk.setAvdList("Pixel_8\nTablet\n");
        // The answer has to be a real picture, because the screenshot tool is expected to hand it
        // on as a JPEG.
        sdk.setAnswer(QStringLiteral("emulator-5554"), QStringLiteral("screencap"), screenPng());
        hooks.agentDrove = [this] { ++drives; };
        hooks.agentUsed = [this](const QString &id) { used << id; };
        // The program's hooks hold the state weakly; a guard of the same kind here shows a hook
        // that is copied or destroyed once too often.
        hooks.orientPanes = [this, guard = QPointer<QObject>(&harness.state)](const QString &id, SimulatorOrientation) {
            if (guard)
                turned << id;
        };
        devicetools::installDeviceRoutes(*harness.router, hooks);
    }

    // Draws a blank portrait screen of 1080 by 2400 pixels and encodes it in memory. The size
    // matters to the tap test, where x 5000 has to lie outside the screen.
    static QByteArray screenPng()
    {
        QImage image(1080, 2400, QImage::Format_RGB32);
        image.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }

    // Sends one request and waits for the reply. Without a method curl chooses by itself: GET when
    // there is no body, POST when there is one. So passing "{}" is enough to make a tool call, and
    // method is needed just to force another combination.
    Answer call(const QString &target, const std::optional<QByteArray> &body = std::nullopt, const QString &method = {})
    {
        QStringList arguments{QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + kTestToken};
        if (body) {
            arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json")
                      << QStringLiteral("--data-binary") << QString::fromUtf8(*body);
        }
        if (!method.isEmpty())
            arguments << QStringLiteral("-X") << method;
        arguments << harness.url(target);
        const CurlResult result = runCurl(arguments, kProgramDeadlineMs);
        Answer answer;
        answer.status = result.response.status;
        answer.body = result.response.body;
        answer.json = QJsonDocument::fromJson(result.response.body).object();
        // The block is split at line feeds, so each line still ends in a carriage return, which
        // trimmed() removes. The name is compared in lower case, but the value is cut from the
        // original line; 13 is the length of "content-type:".
        for (const QByteArray &line : result.response.headerBlock.split('\n')) {
            if (line.toLower().startsWith("content-type:"))
                answer.contentType = line.mid(13).trimmed();
        }
        return answer;
    }

    // Tool replies carry their text in the first entry of a content array, for successes and
    // errors alike. A reply without one gives an empty string, so a comparison with the expected
    // text fails instead of crashing.
    static QString toolText(const Answer &answer) { return answer.json.value("content")[0]["text"].toString(); }

    // Adds a layout whose root is a single device pane straight to the state, without going
    // through a route. The id is the device's id, such as Tablet, not an adb serial.
    void showInPane(const QString &deviceId)
    {
        Layout layout = Layout::makeNew(QUuid::createUuid());
        layout.root = LayoutNode::panel(QUuid::createUuid(),
                                        PanelContent(DevicePane{QUuid::createUuid(), DevicePlatform::android, deviceId,
                                                                std::nullopt, SimulatorOrientation::portrait}),
                                        true);
        harness.state.layoutList << layout;
    }

    // Members are destroyed in reverse order, so the environment guard goes before the folder its
    // variable names. Keep avds above avdHome.
    TempDir avds;
    std::unique_ptr<EnvironmentGuard> avdHome;
    FakeAndroidSdk sdk;
    ServerHarness harness;
    DeviceRouteHooks hooks;
    // What the hooks recorded: how often a device was driven, and the ids passed for use and for
    // turning. Each test gets a new fixture, so these start at zero and empty.
    int drives = 0;
    QStringList used;
    QStringList turned;
};

TEST_F(DeviceRoutesTest, TheListCoversEveryDeviceAndMarksThoseInPanes)
{
    // Tablet is stopped, which shows that in_pane depends on the layouts and not on whether the
    // device runs.
    showInPane(QStringLiteral("Tablet"));
    const Answer devices = call(QStringLiteral("/devices"));
    ASSERT_EQ(devices.status, 200) << devices.body.toStdString();
    EXPECT_EQ(devices.contentType, "application/json");
    const QJsonArray listed = devices.json.value("devices").toArray();
    ASSERT_EQ(listed.size(), 3);
    // The whole object is compared, so an extra key fails as well as a wrong value. The name comes
    // from the display name in config.ini and the runtime from the "14" given to the fake.
    EXPECT_EQ(listed[0].toObject(),
              (QJsonObject{{"platform", "android"},
                           {"id", "Pixel_8"},
                           {"name", "Pixel 8"},
                           {"runtime", "Android 14"},
                           {"state", "Running"},
                           {"in_pane", false},
                           {"kind", "Emulator"},
                           {"serial", "emulator-5554"}}));
    EXPECT_EQ(listed[1]["state"], "Offline");
    EXPECT_EQ(listed[2]["id"], "Tablet");
    EXPECT_EQ(listed[2]["in_pane"], true);
    // A stopped AVD has no adb connection, so the key is left out rather than sent empty.
    EXPECT_FALSE(listed[2].toObject().contains("serial"));
    // Keys come sorted in the text itself.
    EXPECT_LT(devices.body.indexOf("\"id\""), devices.body.indexOf("\"in_pane\""));

    // A filter for ios would leave nothing of this all-Android list, so an equal body proves that
    // the query is ignored here.
    const Answer simulators = call(QStringLiteral("/simulators?platform=ios"));
    EXPECT_EQ(simulators.status, 200);
    EXPECT_EQ(simulators.body, devices.body) << "the other path and any query give the same list";
}

TEST_F(DeviceRoutesTest, WithoutAnySdkEveryRowSaysSo)
{
    // Empty tool paths stand for a machine without any SDK and take the place of the fake set up
    // by the fixture.
    AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{});
    const QString nothing = QStringLiteral("Neither Xcode's iOS simulators nor the Android SDK is installed.");
    for (const char *path : {"/devices", "/devices/logs", "/devices/crashes"}) {
        const Answer answer = call(QString::fromUtf8(path));
        EXPECT_EQ(answer.status, 404) << path;
        EXPECT_EQ(answer.json.value("error").toString(), nothing) << path;
    }
    // Tool calls report failure inside a 200 reply with isError set, whereas the GET routes above
    // use the HTTP status. Without a platform the text covers both kinds of device; naming android
    // narrows it to the Android SDK.
    const Answer tool = call(QStringLiteral("/device/screenshot"), "{}");
    EXPECT_EQ(tool.status, 200);
    EXPECT_TRUE(tool.json.value("isError").toBool());
    EXPECT_EQ(toolText(tool), nothing);
    const Answer android = call(QStringLiteral("/device/screenshot"), R"({"platform":"android"})");
    EXPECT_EQ(toolText(android), QStringLiteral("Bramblet can't find the Android SDK."));
}

TEST_F(DeviceRoutesTest, LogsOfTheOneRunningDevice)
{
    sdk.setAnswer(QStringLiteral("emulator-5554"), QStringLiteral("logcat"),
                  "12-16 09:41:00.000  812  812 I App: started\n12-16 09:41:01.000  812  812 E App: failed\n");
    // The second path decodes to the platform " Android ", so spaces and case must not matter. A
    // minutes value that is no number must not make the request fail either.
    for (const char *path : {"/devices/logs", "/simulators/logs?platform=%20Android%20&minutes=abc"}) {
        const Answer logs = call(QString::fromUtf8(path));
        ASSERT_EQ(logs.status, 200) << path << logs.body.toStdString();
        EXPECT_EQ(logs.json.value("device")["id"], "Pixel_8");
        EXPECT_EQ(logs.json.value("lines").toArray().size(), 2);
        EXPECT_EQ(logs.json.value("total"), 2);
        EXPECT_EQ(logs.json.value("truncated"), false);
        // keys() returns sorted names, so this pins the exact set of keys, and a new one has to be
        // added here too.
        EXPECT_EQ(QJsonDocument(logs.json).object().keys(), (QStringList{"device", "lines", "total", "truncated"}));
    }
    // The search finds "failed" although it is written in capitals. One line still comes back with
    // limit=0, so the limit is raised to at least one instead of meaning none.
    const Answer limited = call(QStringLiteral("/devices/logs?limit=0&search=FAIL"));
    EXPECT_EQ(limited.json.value("lines").toArray(), QJsonArray{"12-16 09:41:01.000  812  812 E App: failed"});

    struct Refusal {
        const char *query;
        int status;
        const char *error;
    };
    // The status tells the kinds of refusal apart: 400 for a platform that does not exist, 404 for
    // missing tools or an unknown device, 409 for a known device that is not running, and 500 when
    // reading the log fails. "tablet" finds the AVD despite its case, and the message uses its
    // display name.
    for (const Refusal &r : {
             Refusal{"?platform=web", 400, "Unknown platform \"web\". Pass ios or android."},
             Refusal{"?platform=ios", 404, "Xcode's iOS simulators aren't installed."},
             Refusal{"?device=Nexus", 404, "No device named \"Nexus\". GET /devices lists them."},
             Refusal{"?device=R58", 409, "R58 isn't running (Offline)."},
             Refusal{"?device=tablet", 409, "Tablet isn't running (Shut down)."},
             Refusal{"?process=com.example.gone", 500,
                     "No process named com.example.gone is running. Pass the app's package name, e.g. "
                     "com.example.app."},
         }) {
        const Answer answer = call(QStringLiteral("/devices/logs") + QString::fromUtf8(r.query));
        EXPECT_EQ(answer.status, r.status) << r.query;
        EXPECT_EQ(answer.json.value("error").toString(), QString::fromUtf8(r.error)) << r.query;
    }
    EXPECT_EQ(call(QStringLiteral("/devices/logs"), "{}", QStringLiteral("POST")).status, 404)
        << "only GET reads the log";
}

// Two crashes by two processes. The first three lines share pid 812 and make up one Java crash of
// com.example.app; the last is a native crash of surfaceflinger about 32 seconds later, so it must
// come first when sorted by time.
const QByteArray kCrashBuffer =
    "1765878067.120   812   812 E AndroidRuntime: FATAL EXCEPTION: main\n"
    "1765878067.121   812   812 E AndroidRuntime: Process: com.example.app, PID: 812\n"
    "1765878067.122   812   812 E AndroidRuntime: java.lang.IllegalStateException: boom\n"
    "1765878099.000  1200  1200 F libc: Fatal signal 11 (SIGSEGV), code 1, pid 1200 (surfaceflinger)\n";

TEST_F(DeviceRoutesTest, CrashesOfRunningDevicesNewestFirst)
{
    const QString serial = QStringLiteral("emulator-5554");
    // The package list names com.example.app and not surfaceflinger. Matching that, the default
    // request below counts one crash, and include_system=true counts both.
    sdk.setAnswer(serial, QStringLiteral("pm"), "package:com.example.app\n");
    sdk.setAnswer(serial, QStringLiteral("logcat-crash"), kCrashBuffer);

    // minutes=0 is out of range and is raised to 1, the value the reply reports.
    const Answer apps = call(QStringLiteral("/devices/crashes?minutes=0&limit=500"));
    ASSERT_EQ(apps.status, 200) << apps.body.toStdString();
    EXPECT_EQ(QJsonDocument(apps.json).object().keys(),
              (QStringList{"crashes", "devices", "errors", "minutes", "total"}));
    EXPECT_EQ(apps.json.value("minutes"), 1);
    EXPECT_EQ(apps.json.value("total"), 1);
    const QJsonObject crash = apps.json.value("crashes")[0].toObject();
    EXPECT_EQ(crash.value("process"), "com.example.app");
    EXPECT_EQ(crash.value("device").toObject(),
              (QJsonObject{{"platform", "android"}, {"id", "Pixel_8"}, {"name", "Pixel 8"}}));
    EXPECT_EQ(apps.json.value("devices").toArray().size(), 1) << "only running devices are looked at";
    EXPECT_EQ(apps.json.value("errors").toArray(), QJsonArray{});

    // 5000 minutes is cut to 1440, which is one day. The total stays 2 although limit=1 leaves a
    // single crash in the list, so it is counted before the limit is applied.
    const Answer all = call(QStringLiteral("/devices/crashes?include_system=true&limit=1&minutes=5000"));
    EXPECT_EQ(all.json.value("total"), 2);
    EXPECT_EQ(all.json.value("minutes"), 1440);
    ASSERT_EQ(all.json.value("crashes").toArray().size(), 1);
    EXPECT_EQ(all.json.value("crashes")[0]["process"], "surfaceflinger") << "newest first";
    // The flag has to be written in lower case; TRUE gives the same total as leaving it out.
    EXPECT_EQ(call(QStringLiteral("/devices/crashes?include_system=TRUE")).json.value("total"), 1);

    // The ".exit" answer makes the fake's crash command exit with 1. One device that cannot be
    // read does not fail the request: the status stays 200 and the error is listed under the
    // device's name.
    sdk.setAnswer(serial, QStringLiteral("logcat-crash.exit"), "1");
    const Answer failed = call(QStringLiteral("/devices/crashes"));
    EXPECT_EQ(failed.status, 200);
    ASSERT_EQ(failed.json.value("errors").toArray().size(), 1);
    EXPECT_TRUE(failed.json.value("errors")[0].toString().startsWith(u"Pixel 8: "));

    // Asking for a stopped device by name does refuse the whole request, unlike a running device
    // whose log cannot be read.
    EXPECT_EQ(call(QStringLiteral("/devices/crashes?device=R58")).status, 409);
    EXPECT_EQ(call(QStringLiteral("/devices/crashes?device=R58")).json.value("error"), "R58 isn't running (Offline).");
    EXPECT_EQ(call(QStringLiteral("/devices/crashes?platform=Web")).status, 400);
    // The logs route also answers under /simulators, but the crashes route has no such second
    // path.
    EXPECT_EQ(call(QStringLiteral("/simulators/crashes")).status, 404);
}

TEST_F(DeviceRoutesTest, ToolCallsChooseTheDeviceAndPassTheRestOn)
{
    const Answer shot =
        call(QStringLiteral("/device/screenshot"), R"({"agentSessionId":"6F9619FF-8B86-D011-B42D-00CF4FC964FF"})");
    ASSERT_EQ(shot.status, 200);
    EXPECT_FALSE(shot.json.value("isError").toBool()) << shot.body.toStdString();
    const QJsonArray content = shot.json.value("content").toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[1]["mimeType"], "image/jpeg");
    EXPECT_EQ(drives, 0) << "a screenshot does not drive the device";
    // The hook gets the device's id, not its serial, although the call named no device and the
    // running one was chosen.
    EXPECT_EQ(used, QStringList{"Pixel_8"});

    // One call covers several lenient inputs: the serial in capitals, x as a string beside y as a
    // number, and a session id that is no UUID.
    const Answer tap = call(QStringLiteral("/device/tap"),
                            R"({"device":"EMULATOR-5554","platform":"android","x":"10","y":20,"agentSessionId":"x"})");
    // The text repeats the coordinates as the agent sent them, not the pixels passed to adb, and
    // gives the display name.
    EXPECT_EQ(toolText(tap), QStringLiteral("Tapped at (10, 20) on Pixel 8. Take a screenshot to see the result."));
    EXPECT_EQ(drives, 1);
    const Answer missed = call(QStringLiteral("/device/tap"), R"({"x":5000,"y":1})");
    EXPECT_TRUE(missed.json.value("isError").toBool());
    EXPECT_EQ(drives, 1) << "a failed tap completes nothing";

    // The singular /simulator path reaches the same tools. The id in turned also proves that the
    // hook's guard was still alive when the route called it.
    const Answer rotated = call(QStringLiteral("/simulator/rotate"), R"({"orientation":"landscape_left"})");
    EXPECT_FALSE(rotated.json.value("isError").toBool()) << rotated.body.toStdString();
    EXPECT_EQ(turned, QStringList{"Pixel_8"});

    struct Refusal {
        const char *path;
        const char *body;
        const char *text;
    };
    // The platform is settled before the device: asking for ios with an Android id gives the
    // message about simulators. An unknown platform is echoed in lower case. A body that is an
    // array or no JSON at all counts as a call without arguments, so the tool's own refusal comes
    // back.
    for (const Refusal &r : {
             Refusal{"/device/tap", R"({"platform":"watchOS"})", "Unknown platform \"watchos\". Pass ios or android."},
             Refusal{"/device/tap", R"({"platform":"ios","device":"Pixel_8"})",
                     "Xcode's iOS simulators aren't installed."},
             Refusal{"/device/tap", R"({"device":"Tablet"})", "Tablet isn't running (Shut down)."},
             Refusal{"/device/fold", R"([1,2])", "device_fold only works on an zAvodo Zud."},
             Refusal{"/device/fold", "not json", "device_fold only works on an zAvodo Zud."},
         }) {
        const Answer answer = call(QString::fromUtf8(r.path), QByteArray(r.body));
        EXPECT_EQ(answer.status, 200) << r.body;
        EXPECT_TRUE(answer.json.value("isError").toBool()) << r.body;
        EXPECT_EQ(toolText(answer), QString::fromUtf8(r.text)) << r.body;
    }
    // What the tool sets receive: the remaining keys, never the agent's session.
    const QList<FakeAdbCall> inputs = sdk.calls(QStringLiteral("input"));
    ASSERT_FALSE(inputs.isEmpty());
    // The first input command is the tap at (10, 20), since the screenshot before it sends none.
    // It arrives as 30 60, three device pixels for each unit the agent uses.
    EXPECT_EQ(inputs.first().args.join(u' '), QStringLiteral("tap 30 60"));
}

TEST(DeviceRouteQueries, IntegersAreDecimalDigitsWithAnOptionalSign)
{
    // One query holds every form at once: signed numbers, text, an empty value, a fraction, a
    // number too big for int, and a leading space.
    const APIRouter::Query query{
        {"a", "-4"}, {"b", "+7"}, {"c", "abc"}, {"d", ""}, {"e", "1.5"}, {"f", "99999999999999999999"}, {"g", " 3"}};
    EXPECT_EQ(devicetools::queryInteger(query, "a", 5), -4);
    EXPECT_EQ(devicetools::queryInteger(query, "b", 5), 7);
    // Whatever is not entirely a number gives the fallback 5, as a missing key does. "1.5" is not
    // read as 1, and " 3" is not trimmed.
    for (const char *key : {"c", "d", "e", "g", "missing"})
        EXPECT_EQ(devicetools::queryInteger(query, key, 5), 5) << key;
    // Too many digits is still a valid number, so it is capped at the largest int instead of
    // falling back to 5.
    EXPECT_EQ(devicetools::queryInteger(query, "f", 5), std::numeric_limits<int>::max());
}

} // namespace
