// The text form of a dragged pane, both ways, and reading it back out of a drop's data.

#include "layout/PaneDragData.h"
#include "model/Json.h"
#include "support/TestSupport.h"

#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet {
namespace {

// Checks that a dragged pane survives being written as text and read back, that parse() refuses or
// repairs odd texts in the expected way, and that load() finds the payload in a drop's data. One
// table runs in both directions and holds only forms that lose nothing; a second is read only, as
// many of its texts are never written. The three fixed ids and their text forms are shared by all
// the tables. They are globals initialised from top to bottom, so the ids must stay above the
// texts built from them.
const QUuid P = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
const QUuid S = QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"));
const QUuid T = QUuid::fromString(QStringLiteral("99999999-8888-7777-6666-555555555555"));
const QString pText = json::uuidText(P);
const QString sText = json::uuidText(S);
const QString tText = json::uuidText(T);

struct RoundTrip {
    const char *name;
    PaneDragData data;
    QString text;
};

// Fixes the id T and the android platform, so the rows differ just in serial, service and
// orientation.
DevicePane device(const QString &deviceId, std::optional<QUuid> service, SimulatorOrientation orientation)
{
    return DevicePane{T, DevicePlatform::android, deviceId, service, orientation};
}

class PanelDragRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PanelDragRoundTrip, WritesTheTextAndReadsItBack)
{
    EXPECT_EQ(GetParam().data.encodedString(), GetParam().text);
    EXPECT_EQ(PaneDragData::parse(GetParam().text), GetParam().data);
}

// A missing optional id leaves its field empty instead of dropping it, so "::codex" and "::1" keep
// the later fields in place. Orientation is written as a number, here 1 for portrait and 3 for
// topLeft, and "|min" comes after all the fields.
INSTANTIATE_TEST_SUITE_P(
    Forms, PanelDragRoundTrip,
    ::testing::Values(
        RoundTrip{
            "minimizedService", {P, PanelContent::project(S), true}, "panel:project:" + pText + ":" + sText + "|min"},
        RoundTrip{"agentWithoutProject",
                  {P, PanelContent::Agent{S, std::nullopt, AgentType::codex()}, false},
                  "panel:agent:" + pText + ":" + sText + "::codex"},
        RoundTrip{"agentWithProject",
                  {P, PanelContent::Agent{S, T, AgentType::claude()}, true},
                  "panel:agent:" + pText + ":" + sText + ":" + tText + ":claude|min"},
        RoundTrip{"browserSingleTab", {P, BrowserTabsState{{S}, S}, false}, "panel:browser:" + pText + ":" + sText},
        // An adb network serial: the colon is escaped so the text keeps six fields.
        RoundTrip{"deviceNetworkSerial",
                  {P, device(QStringLiteral("10.0.0.5:5555"), S, SimulatorOrientation::topLeft), false},
                  "panel:device:" + pText + ":" + tText + ":android:10.0.0.5%3A5555:" + sText + ":3"},
        RoundTrip{"deviceNoService",
                  {P, device(QStringLiteral("emulator-5554"), std::nullopt, SimulatorOrientation::portrait), false},
                  "panel:device:" + pText + ":" + tText + ":android:emulator-5554::1"}),
    [](const auto &info) { return std::string(info.param.name); });

// Writing loses the other tabs: S, T, P with T active comes back as T alone. That is why the round
// trip table has just a browser with a single tab.
TEST(PaneDragData, BrowserWritesOnlyItsActiveTab)
{
    const PaneDragData data{P, BrowserTabsState{{S, T, P}, T}, false};
    const auto back = PaneDragData::parse(data.encodedString());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back->content.asBrowser(), (BrowserTabsState{{T}, T}));
}

struct Reading {
    const char *name;
    QString text;
    // Empty means that parse() must refuse the text.
    std::optional<PaneDragData> expected;
};

class PanelDragReading : public ::testing::TestWithParam<Reading> {};

TEST_P(PanelDragReading, ReadsOrRefuses)
{
    EXPECT_EQ(PaneDragData::parse(GetParam().text), GetParam().expected);
}

const QString dev = "panel:device:" + pText + ":" + tText + ":";

// Device texts are strict about shape: after "panel:device:" there must be exactly six fields,
// counting empty ones. "android:x:" makes five and "android:x::1:9" seven, so both are refused, as
// are a cut-off escape (a%4), bytes that are not UTF-8 (%FF), an empty device id and a platform in
// the wrong case. The orientation is lenient: empty, 7 or a letter reads as portrait. Project
// texts skip empty fields, so a doubled colon does no harm, but they need exactly two ids. An
// agent's unreadable second id counts as none, and its type is still kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, PanelDragReading,
    ::testing::Values(
        Reading{"agentDefaultsToClaude", "panel:agent:" + pText + ":" + sText,
                PaneDragData{P, PanelContent::Agent{S, std::nullopt, AgentType::claude()}, false}},
        Reading{"agentBadSecondUuidIsNone", "panel:agent:" + pText + ":" + sText + ":nope:x",
                PaneDragData{P, PanelContent::Agent{S, std::nullopt, AgentType(QStringLiteral("x"))}, false}},
        Reading{"barePanelIsService", "panel:" + pText + ":" + sText, PaneDragData{P, PanelContent::project(S), false}},
        Reading{"doubledSeparatorsProject", "panel:project:" + pText + "::" + sText,
                PaneDragData{P, PanelContent::project(S), false}},
        Reading{"lowerCaseUuids", "panel:project:" + pText.toLower() + ":" + sText.toLower(),
                PaneDragData{P, PanelContent::project(S), false}},
        Reading{"projectOneUuid", "panel:project:" + pText, std::nullopt},
        Reading{"projectThreeUuids", "panel:project:" + pText + ":" + sText + ":" + tText, std::nullopt},
        Reading{"twiceMinimizedRejected", "panel:project:" + pText + ":" + sText + "|min|min", std::nullopt},
        Reading{"bareUuid", sText, std::nullopt}, Reading{"devicePlatformCase", dev + "Android:x::1", std::nullopt},
        Reading{"deviceFiveFields", dev + "android:x:", std::nullopt},
        Reading{"deviceSevenFields", dev + "android:x::1:9", std::nullopt},
        Reading{"deviceBadEscape", dev + "android:a%4::1", std::nullopt},
        Reading{"deviceBadUtf8", dev + "android:%FF::1", std::nullopt},
        Reading{"deviceEmptyId", dev + "android:::1", std::nullopt},
        Reading{"deviceOrientationEmpty", dev + "ios:x::",
                PaneDragData{P, DevicePane{T, DevicePlatform::ios, "x", std::nullopt, SimulatorOrientation::portrait},
                             false}},
        Reading{"deviceOrientationSeven", dev + "ios:x::7",
                PaneDragData{P, DevicePane{T, DevicePlatform::ios, "x", std::nullopt, SimulatorOrientation::portrait},
                             false}},
        Reading{"deviceOrientationLetter", dev + "ios:x::a",
                PaneDragData{P, DevicePane{T, DevicePlatform::ios, "x", std::nullopt, SimulatorOrientation::portrait},
                             false}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PaneDragData, LoadsOnlyThePaneTypeAndReportsLater)
{
    QMimeData text;
    text.setText(sText);
    EXPECT_FALSE(PaneDragData::load(&text, [](const PaneDragData &) { ADD_FAILURE() << "no payload"; }));

    QMimeData junk;
    // The type is matched without regard to case. load() returns true because the type is present,
    // even though the content can't be parsed and the callback must never run.
    junk.setData(QStringLiteral("DEV.bramblet.PANELDRAG"), "not a pane");
    int calls = 0;
    EXPECT_TRUE(PaneDragData::load(&junk, [&](const PaneDragData &) { ++calls; }));

    const PaneDragData data{P, PanelContent::project(S), true};
    std::unique_ptr<QMimeData> mime(data.mimeData());
    // The drag offers this one format and no plain text, so it can't be mistaken for a dropped
    // service id.
    EXPECT_EQ(mime->formats(), QStringList{QString::fromLatin1(PaneDragData::kMimeType)});
    std::optional<PaneDragData> loaded;
    EXPECT_TRUE(PaneDragData::load(mime.get(), [&](const PaneDragData &d) { loaded = d; }));
    EXPECT_FALSE(loaded) << "the completion runs on a later turn of the event loop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(loaded, data);
    // This is checked last on purpose: the wait above has run the event loop, so a late callback
    // for the junk data would have been counted by now.
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace bramblet
