// Run-command detection on small project folders, and the shell quoting of generated commands.

#include "processes/ProjectCommandDetector.h"
#include "processes/ShellWords.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

using ProjectCommandDetector::Devices;
using DetectedCommand = ProjectCommandDetector::Result;

// Names the devices a detection case pretends to have; devicesFor turns each value into fixed
// identifiers, so no real simulator or emulator is asked.
enum class DeviceSet { none, simulator, runningAndroid, knownAndroid, oddAndroid };

// A running Android device is also a known one, so runningAndroid falls through and fills both the
// serial and the android fields, while knownAndroid leaves the serial empty. The odd identifier
// holds a blank and a semicolon, which a shell would split into two commands if the generated text
// did not quote it.
Devices devicesFor(DeviceSet set)
{
    Devices d;
    switch (set) {
    case DeviceSet::none:
        break;
    case DeviceSet::simulator:
        d.simulator = QStringLiteral("SIM-UDID-1");
        d.simulatorName = QStringLiteral("iPhone 16 (iOS 18.2)");
        break;
    case DeviceSet::runningAndroid:
        d.runningAndroidSerial = QStringLiteral("emulator-5554");
        d.runningAndroidName = QStringLiteral("Pixel 7");
        [[fallthrough]];
    case DeviceSet::knownAndroid:
        d.android = QStringLiteral("Pixel_7_API_34");
        d.androidName = QStringLiteral("Pixel 7");
        break;
    case DeviceSet::oddAndroid:
        d.android = QStringLiteral("Pixel 7;touch pwned");
        d.androidName = QStringLiteral("Odd");
        break;
    }
    return d;
}

// An expected nullopt means that no command may be found. The installed tools are file names
// created in the test's own tool folder.
struct DetectCase {
    const char *name;
    const char *folder; // below tests/fixtures/processes/commands
    DeviceSet devices;
    QStringList installedTools;
    std::optional<DetectedCommand> expected;
};

void PrintTo(const DetectCase &c, std::ostream *os)
{
    *os << c.name;
}

DetectedCommand node(const char *command)
{
    return DetectedCommand{QString::fromUtf8(command), QStringLiteral("Node.js"), std::nullopt};
}

// The empty third field says that the command is not tied to a device; cases that pick one spell
// out the whole result.
DetectedCommand plain(const char *command, const char *description)
{
    return DetectedCommand{QString::fromUtf8(command), QString::fromUtf8(description), std::nullopt};
}

// Has to match the simulatorName that devicesFor sets, because detection passes that name through
// to the result.
const QString iphone = QStringLiteral("iPhone 16 (iOS 18.2)");
const QString pixel = QStringLiteral("Pixel 7");

class CommandDetection : public testing::TestWithParam<DetectCase> {
protected:
    // The fixtures are copied once to a temporary folder, so the walk to an enclosing workspace
    // ends there and not in this repository.
    static void SetUpTestSuite()
    {
        // One copy serves the whole suite, so a test must not change the files in it. The pointer
        // lets the folder be made at suite start and removed in TearDownTestSuite.
        s_dir = new test::TempDir;
        const QString from = QStringLiteral(BRAMBLET_FIXTURES_DIR "/processes/commands");
        const QString to = root();
        // Hidden is needed for fixtures whose names start with a dot. Only files are listed, so an
        // empty folder would not be copied; the others come into being through mkpath on each
        // file's parent.
        QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            // Cutting off the length of "from" leaves the relative path with its leading slash:
            // ".../commands/go/go.mod" becomes "/go/go.mod" below the target root.
            const QString target = to + source.mid(from.size());
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(source, target);
        }
        // Git refuses to store a ".git" inside the repository, so the marker is made here.
        QDir().mkpath(to + QStringLiteral("/repository-root/.git"));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString root() { return s_dir->filePath(QStringLiteral("projects")); }

    static inline test::TempDir *s_dir = nullptr;
    // GoogleTest builds a new fixture object for every test, so each case starts with an empty
    // tool folder and sees no stubs from another case.
    test::TempDir m_bin;
};

TEST_P(CommandDetection, DetectsTheCommand)
{
    const DetectCase &c = GetParam();
    // The stubs are scripts without a command, since detection is only to find them. They get the
    // execute bit that a real tool would have.
    for (const QString &tool : c.installedTools) {
        m_bin.write(tool, "#!/bin/sh\n");
        QFile::setPermissions(m_bin.filePath(tool), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The tool folder is handed in as the only place to search, so a yarn or pnpm installed on the
    // machine cannot change the outcome.
    const auto result = ProjectCommandDetector::detect(root() + u'/' + QString::fromUtf8(c.folder),
                                                       devicesFor(c.devices), {m_bin.path() + u'/'});
    // Compared first and with ASSERT, so that inside the block below both optionals are known to
    // hold a value. The message shows an unexpected command.
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << (result ? result->command.toStdString() : "nothing");
    if (result) {
        EXPECT_EQ(result->command, c.expected->command);
        EXPECT_EQ(result->description, c.expected->description);
        EXPECT_EQ(result->deviceName, c.expected->deviceName);
    }
}

// The path stands unquoted in the generated command because a shell expands "~" only outside
// quotes.
const QString runTool = QStringLiteral("~/.bramblet/bin/bramblet-run");

// A lock file counts only if its tool is installed: the same yarn folder gives "yarn dev" with
// yarn and "npm run dev" without. Flutter and React Native take the serial of a running Android
// device, so a stopped one leaves a plain "flutter run", while the Gradle command takes the
// android identifier and works with a stopped one. Some folders end the search with nothing:
// Python without an entry file does not fall back to its Makefile. Quotes appear only where
// needed, as in 'App With Space.xcodeproj' against AMac.xcodeproj, and a script name such as
// "dev:my app" is quoted as one word.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandDetection,
    testing::Values(
        DetectCase{"npm_prefers_dev", "node-npm", DeviceSet::none, {}, node("npm run dev")},
        DetectCase{"yarn_lock_with_yarn", "node-yarn", DeviceSet::none, {QStringLiteral("yarn")}, node("yarn dev")},
        DetectCase{"yarn_lock_without_yarn", "node-yarn", DeviceSet::none, {}, node("npm run dev")},
        DetectCase{"declared_pnpm_after_missing_yarn",
                   "node-yarn-without-yarn",
                   DeviceSet::none,
                   {QStringLiteral("pnpm")},
                   node("pnpm run dev")},
        DetectCase{"bun_lock", "node-bun", DeviceSet::none, {QStringLiteral("bun")}, node("bun start")},
        DetectCase{"pnpm_lock_serve", "node-pnpm", DeviceSet::none, {QStringLiteral("pnpm")}, node("pnpm run serve")},
        DetectCase{"declared_unknown_manager",
                   "node-declared-unknown",
                   DeviceSet::none,
                   {QStringLiteral("deno")},
                   node("npm run dev")},
        DetectCase{"package_json_without_run_script", "node-no-run-script", DeviceSet::none, {}, std::nullopt},
        DetectCase{"unreadable_package_json", "unreadable-json", DeviceSet::none, {}, std::nullopt},
        DetectCase{"cargo", "rust", DeviceSet::none, {}, plain("cargo run", "Rust")},
        DetectCase{"go_module", "go", DeviceSet::none, {}, plain("go run .", "Go")},
        DetectCase{"rails", "rails", DeviceSet::none, {}, plain("bundle exec rails server", "Ruby")},
        DetectCase{"gemfile_without_rails", "gemfile-without-rails", DeviceSet::none, {}, plain("make", "Makefile")},
        DetectCase{"django", "django", DeviceSet::none, {}, plain("python manage.py runserver", "Python (Django)")},
        DetectCase{"python_main", "python-main", DeviceSet::none, {}, plain("python main.py", "Python")},
        DetectCase{"python_without_entry_skips_makefile", "python-without-entry", DeviceSet::none, {}, std::nullopt},
        DetectCase{"makefile", "makefile", DeviceSet::none, {}, plain("make", "Makefile")},
        DetectCase{"flutter_before_package_json", "flutter", DeviceSet::simulator, {}, plain("flutter run", "Flutter")},
        DetectCase{"flutter_on_simulator",
                   "flutter-mobile",
                   DeviceSet::simulator,
                   {},
                   DetectedCommand{QStringLiteral("flutter run -d SIM-UDID-1"), QStringLiteral("Flutter"), iphone}},
        DetectCase{"flutter_on_running_android",
                   "flutter-mobile",
                   DeviceSet::runningAndroid,
                   {},
                   DetectedCommand{QStringLiteral("flutter run -d emulator-5554"), QStringLiteral("Flutter"), pixel}},
        DetectCase{"flutter_never_on_stopped_android",
                   "flutter-mobile",
                   DeviceSet::knownAndroid,
                   {},
                   plain("flutter run", "Flutter")},
        DetectCase{"expo_without_ios_folder", "expo", DeviceSet::simulator, {}, plain("npx expo start --ios", "Expo")},
        DetectCase{"react_native_without_device", "react-native", DeviceSet::none, {}, node("npm run start")},
        DetectCase{"react_native_on_android",
                   "react-native",
                   DeviceSet::runningAndroid,
                   {},
                   DetectedCommand{QStringLiteral("npx react-native run-android --deviceId emulator-5554"),
                                   QStringLiteral("React Native"), pixel}},
        DetectCase{
            "xcode_bundle_name_quoted",
            "xcode",
            DeviceSet::simulator,
            {},
            DetectedCommand{runTool + QStringLiteral(" ios --project 'App With Space.xcodeproj' --udid SIM-UDID-1"),
                            QStringLiteral("Xcode"), iphone}},
        DetectCase{"xcode_without_simulator", "xcode", DeviceSet::none, {}, std::nullopt},
        DetectCase{"xcode_first_bundle_is_target",
                   "xcode-two-bundles",
                   DeviceSet::simulator,
                   {},
                   DetectedCommand{runTool + QStringLiteral(" ios --project AMac.xcodeproj --udid SIM-UDID-1"),
                                   QStringLiteral("Xcode"), iphone}},
        DetectCase{"xcode_workspace",
                   "xcode-workspace",
                   DeviceSet::simulator,
                   {},
                   DetectedCommand{runTool + QStringLiteral(" ios --workspace App.xcworkspace --udid SIM-UDID-1"),
                                   QStringLiteral("Xcode"), iphone}},
        DetectCase{"gradle_at_root",
                   "android-root",
                   DeviceSet::knownAndroid,
                   {},
                   DetectedCommand{runTool + QStringLiteral(" android --device Pixel_7_API_34"),
                                   QStringLiteral("Android"), pixel}},
        DetectCase{"gradle_apply_false", "android-apply-false", DeviceSet::knownAndroid, {}, std::nullopt},
        DetectCase{"gradle_in_subfolder",
                   "android-nested",
                   DeviceSet::knownAndroid,
                   {},
                   DetectedCommand{runTool + QStringLiteral(" android --project android --device Pixel_7_API_34"),
                                   QStringLiteral("Android"), pixel}},
        DetectCase{"device_identifier_quoted",
                   "android-root",
                   DeviceSet::oddAndroid,
                   {},
                   DetectedCommand{runTool + QStringLiteral(" android --device 'Pixel 7;touch pwned'"),
                                   QStringLiteral("Android"), QStringLiteral("Odd")}},
        DetectCase{"workspace_script",
                   "monorepo/apps/web",
                   DeviceSet::none,
                   {QStringLiteral("pnpm")},
                   node("pnpm run dev:web")},
        DetectCase{"workspace_script_name_quoted",
                   "monorepo/apps/my app",
                   DeviceSet::none,
                   {QStringLiteral("pnpm")},
                   node("pnpm run 'dev:my app'")},
        DetectCase{
            "walk_stops_at_first_package_json", "monorepo-blocked/packages/web", DeviceSet::none, {}, std::nullopt},
        DetectCase{"walk_stops_at_repository_root", "repository-root/web", DeviceSet::none, {}, std::nullopt}),
    [](const testing::TestParamInfo<DetectCase> &info) { return std::string(info.param.name); });

// The folder is made below the test home, which "~" has to resolve to. Without the expansion the
// path would be taken as relative to the working directory and nothing would be found there.
TEST(ProjectCommandDetectorTest, ExpandsTildeFirst)
{
    const QString folder = test::testHome() + QStringLiteral("/tilde-project");
    QDir().mkpath(folder);
    QFile cargo(folder + QStringLiteral("/Cargo.toml"));
    // Opening for writing creates the file, and it stays empty: the presence of Cargo.toml is
    // enough to choose cargo.
    ASSERT_TRUE(cargo.open(QIODevice::WriteOnly));
    cargo.close();
    const auto result = ProjectCommandDetector::detect(QStringLiteral("~/tilde-project"), Devices::none);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->command, QStringLiteral("cargo run"));
}

TEST(ProjectCommandDetectorTest, ChoosesDevicesFromTheLists)
{
    EXPECT_EQ(Devices::choose({}, {}), Devices::none);
    // The iPhone wins although the iPad is listed first. For Android, the known device is the
    // first entry even though it is stopped, while the running one must have a serial: "noserial"
    // is marked as running but is passed over for "on".
    const Devices d =
        Devices::choose({{QStringLiteral("ipad"), QStringLiteral("iPad Air"), QStringLiteral("iOS 17.0")},
                         {QStringLiteral("phone"), QStringLiteral("iPhone 16"), QStringLiteral("iOS 18.2")}},
                        {{QStringLiteral("off"), QStringLiteral("Stopped"), std::nullopt, false},
                         {QStringLiteral("noserial"), QStringLiteral("Booting"), std::nullopt, true},
                         {QStringLiteral("on"), QStringLiteral("Running"), QStringLiteral("emulator-5556"), true}});
    EXPECT_EQ(d.simulator, QStringLiteral("phone"));
    EXPECT_EQ(d.simulatorName, QStringLiteral("iPhone 16 (iOS 18.2)"));
    EXPECT_EQ(d.android, QStringLiteral("off"));
    EXPECT_EQ(d.androidName, QStringLiteral("Stopped"));
    EXPECT_EQ(d.runningAndroidSerial, QStringLiteral("emulator-5556"));
    EXPECT_EQ(d.runningAndroidName, QStringLiteral("Running"));
    // With no iPhone in the list the simulator at hand is taken, and its name is still joined with
    // the system version in brackets.
    EXPECT_EQ(Devices::choose({{QStringLiteral("tv"), QStringLiteral("Apple TV"), QStringLiteral("tvOS 18")}}, {})
                  .simulatorName,
              QStringLiteral("Apple TV (tvOS 18)"));
}

// Quoted words reach a real shell as exactly the word, whatever they hold.
TEST(ShellWordsTest, QuotedWordsSurviveARealShell)
{
    // An empty word needs '' or it would vanish from the command. A single quote cannot stand
    // inside single quotes, so "it's" closes them, adds an escaped quote and opens them again.
    // Letters, digits and combining marks beyond ASCII stay bare, while other symbols such as « or
    // an emoji are quoted. U+1D7D8 is a digit that takes two UTF-16 units in a QString, so it
    // stays bare only if whole code points are judged, not single units.
    const struct {
        QString word;
        QString quoted;
    } cases[] = {
        {QStringLiteral("plain-_./:@+=,9"), QStringLiteral("plain-_./:@+=,9")},
        {QString(), QStringLiteral("''")},
        {QStringLiteral("two words"), QStringLiteral("'two words'")},
        {QStringLiteral("it's"), QStringLiteral("'it'\\''s'")},
        {QStringLiteral("$(touch pwned);`id`"), QStringLiteral("'$(touch pwned);`id`'")},
        {QStringLiteral("caf\u00e9"), QStringLiteral("caf\u00e9")},
        {QStringLiteral("\u5c0f\u7c73-12"), QStringLiteral("\u5c0f\u7c73-12")},
        {QStringLiteral("e\u0301t\u00e9"), QStringLiteral("e\u0301t\u00e9")},
        {QStringLiteral("\U0001D7D8x"), QStringLiteral("\U0001D7D8x")},
        {QStringLiteral("caf\u00e9 noir"), QStringLiteral("'caf\u00e9 noir'")},
        {QStringLiteral("\u00ab\u00bb"), QStringLiteral("'\u00ab\u00bb'")},
        {QStringLiteral("\U0001F600"), QStringLiteral("'\U0001F600'")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ShellWords::quote(c.word), c.quoted);
        // printf %s adds no line break, so the output can be compared with the word as it is. It
        // also exposes a lost quote: an unquoted "two words" would arrive as two arguments and
        // print "twowords".
        const auto run =
            test::runProgram(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("printf %s ") + ShellWords::quote(c.word)});
        EXPECT_EQ(QString::fromUtf8(run.out), c.word);
    }
    // Each word is quoted on its own before the blanks are put between them, so only "a b" gets
    // quotes.
    EXPECT_EQ(ShellWords::join({QStringLiteral("npm"), QStringLiteral("run"), QStringLiteral("a b")}),
              QStringLiteral("npm run 'a b'"));
}

} // namespace
} // namespace bramblet
