/*
 * Checks how a shell command is recognised as one that runs a mobile app, and how its device is
 * swapped for another. ShellWords splits the command into tokens that remember their place in the
 * raw text. MobileRunCommand::parse turns these into a run and, where the command itself can name
 * a device, a slot: a range of that raw text. The slot's commandForDevice then rewrites just this
 * range for a DeviceChoice. Package scripts are looked up in the folder's package.json, and
 * cachedParse has to notice when that file changes.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/MobileRunCommand.h"
#include "processes/ShellWords.h"

#include <gtest/gtest.h>

#include <QFile>

namespace bramblet {
namespace {

using RunFramework = MobileRunCommand::Framework;

QStringList tokenTexts(const QString &command)
{
    return ShellWords::words(command);
}

TEST(ShellWordsTokensTest, SplitsOperatorsQuotesAndEscapes)
{
    EXPECT_EQ(tokenTexts(QStringLiteral("a&&b")),
              (QStringList{QStringLiteral("a"), QStringLiteral("&&"), QStringLiteral("b")}));
    // Only the doubled && is one operator. The pair |& and the pair ;; come apart into single
    // characters.
    EXPECT_EQ(tokenTexts(QStringLiteral("a|&b")),
              (QStringList{QStringLiteral("a"), QStringLiteral("|"), QStringLiteral("&"), QStringLiteral("b")}));
    EXPECT_EQ(tokenTexts(QStringLiteral(";;")), (QStringList{QStringLiteral(";"), QStringLiteral(";")}));
    // Adjacent quoted parts join into one word, an escaped space doesn't split, and a backslash at
    // the very end stays as a literal character.
    EXPECT_EQ(tokenTexts(QStringLiteral("'it''s' a\\ b c\\")),
              (QStringList{QStringLiteral("its"), QStringLiteral("a b"), QStringLiteral("c\\")}));
    // An empty pair of quotes is still a word, so an option followed by '' has an empty value
    // rather than none.
    EXPECT_EQ(tokenTexts(QStringLiteral("flutter run -d ''")).last(), QString());
    // An unclosed quote runs to the end of the text instead of failing.
    EXPECT_EQ(tokenTexts(QStringLiteral("run 'a b")), (QStringList{QStringLiteral("run"), QStringLiteral("a b")}));
    const QList<ShellWords::Token> tokens = ShellWords::tokens(QStringLiteral("x 'a b'c"));
    ASSERT_EQ(tokens.size(), 2);
    // The text loses its quotes but the offsets count them: the word starts at the quote at 2 and
    // ends before 8, one past the final c. Slots need such raw offsets to cut the original
    // command.
    EXPECT_EQ(tokens.at(1), (ShellWords::Token{QStringLiteral("a bc"), 2, 8}));
}

// One command and the run it should give. When framework is none the test stops after checking
// that nothing was parsed, so the remaining fields of such a row are unused.
struct RunCase {
    const char *name;
    const char *command;
    std::optional<RunFramework> framework; // none: not recognised
    std::optional<DevicePlatform> platform;
    std::optional<QString> device;
    bool runsApp;
    const char *slotText; // the raw text the slot replaces; "^" for an insertion, "" for no slot
};

// GoogleTest finds this by argument-dependent lookup and prints the command on a failure, rather
// than the bytes of the struct. It must stay in the namespace of RunCase.
void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.command;
}

class MobileRunCommandTest : public testing::TestWithParam<RunCase> {
protected:
    // The scripts cover a chain of three (android, android-inner, deep), one that calls itself and
    // has to end without a result, and an entry that isn't a string.
    void SetUp() override
    {
        folder.write(QStringLiteral("package.json"),
                     R"({"scripts": {"ios": "react-native run-ios --simulator 'iPhone 15'",
                                     "android": "npm run android-inner", "android-inner": "npm run deep",
                                     "deep": "expo run:android", "start": "expo start -a",
                                     "loop": "npm run loop", "bad": 5}})");
    }
    test::TempDir folder;
};

TEST_P(MobileRunCommandTest, RecognisesTheRunAndItsDeviceSlot)
{
    const RunCase &c = GetParam();
    const QString command = QString::fromUtf8(c.command);
    const auto parsed = MobileRunCommand::parse(command, folder.path());
    if (!c.framework) {
        EXPECT_EQ(parsed, std::nullopt);
        return;
    }
    // Has to be an ASSERT, since the lines below dereference the result.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->run.framework, *c.framework);
    EXPECT_EQ(parsed->run.platform, c.platform);
    EXPECT_EQ(parsed->run.device, c.device);
    EXPECT_EQ(parsed->run.runsApp, c.runsApp);
    const QString slotText = QString::fromUtf8(c.slotText);
    // An empty slotText means the device can't be changed in this command, even if one was found.
    // For "npm run ios" the iPhone 15 stands in package.json, not in the typed text, so there is
    // nothing to replace.
    if (slotText.isEmpty()) {
        EXPECT_EQ(parsed->slot, std::nullopt);
    } else {
        ASSERT_TRUE(parsed->slot);
        // An insertion has no old text to compare, so only its flag is checked. Otherwise the
        // half-open range must cover the option together with its value and quotes, such as
        // --device 'iPhone 15'.
        if (slotText == u"^")
            EXPECT_TRUE(parsed->slot->inserts);
        else
            EXPECT_EQ(command.mid(parsed->slot->begin, parsed->slot->end - parsed->slot->begin), slotText);
    }
}

constexpr auto kIos = DevicePlatform::ios;
constexpr auto kAndroid = DevicePlatform::android;

// Leading FOO=1 assignments are skipped, but the word env is not. "-d all" names no single device,
// yet it is a slot to replace. "expo start" alone doesn't run the app, while -a does and sets
// Android. In "npm run ios -- --device X" the passed-on X wins over the script's own --simulator,
// and it has a slot because it stands in the typed command.
INSTANTIATE_TEST_SUITE_P(
    Cases, MobileRunCommandTest,
    testing::Values(
        RunCase{"flutterRun", "flutter run", RunFramework::flutter, std::nullopt, std::nullopt, true, "^"},
        RunCase{"flutterAll", "flutter run -d all", RunFramework::flutter, std::nullopt, std::nullopt, true, "-d all"},
        RunCase{"flutterVerbose", "flutter -v run -d emulator-5554", RunFramework::flutter, std::nullopt,
                QStringLiteral("emulator-5554"), true, "-d emulator-5554"},
        RunCase{"flutterDoctor", "flutter doctor", std::nullopt, std::nullopt, std::nullopt, false, ""},
        RunCase{"fvm", "fvm flutter run", RunFramework::flutter, std::nullopt, std::nullopt, true, "^"},
        RunCase{"expoWithEnvironment", "FOO=1 BAR=2 npx expo run:ios --device 'iPhone 15'", RunFramework::expo, kIos,
                QStringLiteral("iPhone 15"), true, "--device 'iPhone 15'"},
        RunCase{"envWordOnly", "env FOO=1 flutter run", std::nullopt, std::nullopt, std::nullopt, false, ""},
        RunCase{"expoStart", "npx expo start", RunFramework::expo, std::nullopt, std::nullopt, false, ""},
        RunCase{"expoStartAndroid", "npx expo start -a", RunFramework::expo, kAndroid, std::nullopt, true, ""},
        RunCase{"reactNativeJoined", "react-native run-android --deviceId=emulator-5554", RunFramework::reactNative,
                kAndroid, QStringLiteral("emulator-5554"), true, "--deviceId=emulator-5554"},
        RunCase{"reactNativeFirstArgumentOnly", "react-native --verbose run-ios", std::nullopt, std::nullopt,
                std::nullopt, false, ""},
        RunCase{"yarnExpo", "yarn expo run:android", RunFramework::expo, kAndroid, std::nullopt, true, "^"},
        RunCase{"pnpmExecCap", "pnpm exec cap run ios", RunFramework::capacitor, kIos, std::nullopt, true, "^"},
        RunCase{"npmExecIonic", "npm exec -- ionic cap run android", RunFramework::capacitor, kAndroid, std::nullopt,
                true, "^"},
        RunCase{"npmScript", "npm run ios", RunFramework::reactNative, kIos, QStringLiteral("iPhone 15"), true, ""},
        RunCase{"npmScriptPassedOn", "npm run ios -- --device X", RunFramework::reactNative, kIos, QStringLiteral("X"),
                true, "--device X"},
        RunCase{"scriptsThreeDeep", "npm run android", RunFramework::expo, kAndroid, std::nullopt, true, ""},
        RunCase{"scriptsTwoDeep", "yarn android-inner", RunFramework::expo, kAndroid, std::nullopt, true, ""},
        RunCase{"npmWithoutRun", "npm ios", std::nullopt, std::nullopt, std::nullopt, false, ""},
        RunCase{"npmStart", "npm start", RunFramework::expo, kAndroid, std::nullopt, true, ""},
        RunCase{"scriptLoop", "npm run loop", std::nullopt, std::nullopt, std::nullopt, false, ""},
        RunCase{"secondCommand", "cd app && flutter run", RunFramework::flutter, std::nullopt, std::nullopt, true, "^"},
        RunCase{"quotedSeparator", "cd app '&&' flutter run", RunFramework::flutter, std::nullopt, std::nullopt, true,
                "^"},
        RunCase{"runTool", "~/.bramblet/bin/bramblet-run android --device Pixel_8", RunFramework::other, kAndroid,
                QStringLiteral("Pixel_8"), true, "--device Pixel_8"},
        RunCase{"runToolNoPlatform", "tool --device X", RunFramework::other, std::nullopt, QStringLiteral("X"), true,
                ""},
        RunCase{"unknown", "make run", std::nullopt, std::nullopt, std::nullopt, false, ""}),
    test::caseName);

// A rewritten value of none means the chosen device can't be named in that command, so no new
// command is offered.
struct RewriteCase {
    const char *name;
    const char *command;
    DeviceChoice choice;
    std::optional<QString> rewritten;
};

class DeviceSlotRewriteTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(DeviceSlotRewriteTest, NamesTheNewDeviceAndKeepsTheRest)
{
    // The folder is empty because none of these commands goes through a package script.
    const auto parsed = MobileRunCommand::parse(QString::fromUtf8(GetParam().command), QString());
    // Each row needs a command with a slot; one that parses without it stops here instead of
    // reaching the dereference.
    ASSERT_TRUE(parsed && parsed->slot);
    EXPECT_EQ(parsed->slot->commandForDevice(GetParam().choice), GetParam().rewritten);
}

// The identifier, name and serial differ, so the rewritten text shows which of them was used:
// flutter gets U, while --simulator of bramblet-run gets the quoted name.
const DeviceChoice kSimulator{kIos, QStringLiteral("U"), QStringLiteral("iPhone 15"), std::nullopt};
// An Android device without a serial, as one that isn't running would have. Flutter and --serial
// need the serial and give no command, whereas Capacitor's --target takes the identifier.
const DeviceChoice kNoSerial{kAndroid, QStringLiteral("Pixel_8"), QStringLiteral("Pixel 8"), std::nullopt};
const DeviceChoice kEmulator{kAndroid, QStringLiteral("Pixel_8"), QStringLiteral("Pixel 8"),
                             QStringLiteral("emulator-5554")};
// The apostrophe and the space force shell quoting: the quote is closed, an escaped apostrophe
// added and the quote opened again.
const DeviceChoice kOddName{kAndroid, QStringLiteral("it's mine"), QStringLiteral("Mine"), QStringLiteral("it's mine")};

// An insertion goes directly after run, ahead of later options such as --flavor dev. A replacement
// may change the option as well as the value: --simulator 'iPhone 15' becomes --udid U for React
// Native. The joined form keeps its equals sign, and a device of the other platform gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSlotRewriteTest,
    testing::Values(
        RewriteCase{"flutterSimulator", "flutter run", kSimulator, QStringLiteral("flutter run -d U")},
        RewriteCase{"flutterNoSerial", "flutter run", kNoSerial, std::nullopt},
        RewriteCase{"flutterSerial", "flutter run --flavor dev", kEmulator,
                    QStringLiteral("flutter run -d emulator-5554 --flavor dev")},
        RewriteCase{"expoReplaced", "npx expo run:ios --device 'iPhone 15'", kSimulator,
                    QStringLiteral("npx expo run:ios --device U")},
        RewriteCase{"expoWrongPlatform", "npx expo run:ios --device 'iPhone 15'", kEmulator, std::nullopt},
        RewriteCase{"reactNativeUdid", "react-native run-ios --simulator 'iPhone 15'", kSimulator,
                    QStringLiteral("react-native run-ios --udid U")},
        RewriteCase{"reactNativeJoined", "react-native run-android --deviceId=emulator-5554",
                    DeviceChoice{kAndroid, QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("emulator-5556")},
                    QStringLiteral("react-native run-android --deviceId=emulator-5556")},
        RewriteCase{"quotedValue", "flutter run", kOddName, QStringLiteral("flutter run -d 'it'\\''s mine'")},
        RewriteCase{"runToolSimulatorName", "bramblet-run ios --simulator Old", kSimulator,
                    QStringLiteral("bramblet-run ios --simulator 'iPhone 15'")},
        RewriteCase{"runToolSerialMissing", "bramblet-run android --serial X", kNoSerial, std::nullopt},
        RewriteCase{"capacitorPaneId", "cap run android --target X", kNoSerial,
                    QStringLiteral("cap run android --target Pixel_8")}),
    test::caseName);

TEST(MobileRunCommandCacheTest, APackageChangeParsesAgain)
{
    test::TempDir folder;
    // This first answer is taken while there is no package.json. A cache that kept it for the same
    // command and folder would still say none after the file is written.
    EXPECT_EQ(MobileRunCommand::cachedParse(QStringLiteral("npm run go"), folder.path()), std::nullopt);
    folder.write(QStringLiteral("package.json"), R"({"scripts": {"go": "flutter run"}})");
    const auto parsed = MobileRunCommand::cachedParse(QStringLiteral("npm run go"), folder.path());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->run.framework, RunFramework::flutter);
    // With the file unchanged, the same command must give an equal result.
    EXPECT_EQ(MobileRunCommand::cachedParse(QStringLiteral("npm run go"), folder.path()), parsed);
}

} // namespace
} // namespace bramblet
