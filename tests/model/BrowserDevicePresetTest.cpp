// The built-in device presets and the inspector-width rules of a browser pane.

#include "model/BrowserDevicePreset.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// Agent strings are compared in full, and presets of one family share a string, so a changed
// character here affects each row that uses it.
const char *kAndroid = "Mozilla/5.0 (Linux; Android 15; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/131.0.0.0 Mobile Safari/537.36";
const char *kPhone = "Mozilla/5.0 (iPhone; CPU iPhone OS 18_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
                     "Gecko) Version/18.4 Mobile/15E148 Safari/604.1";
const char *kTablet = "Mozilla/5.0 (iPad; CPU OS 18_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                      "Version/18.4 Mobile/15E148 Safari/604.1";

struct LookupCase {
    const char *id;
    const char *name;
    double width, height, ratio;
    const char *agent;
};

// GoogleTest allows only letters, digits and underscores in parameter names, so "iphone-16-pro"
// becomes "iphone_16_pro". Ids that differ only in punctuation would end up with the same name,
// which GoogleTest refuses.
std::string caseName(const char *id)
{
    std::string name;
    for (const char *c = id; *c != 0; ++c) {
        // The cast matters: std::isalnum is undefined for negative values, which a plain char can
        // hold.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

} // namespace

class DevicePresetLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(DevicePresetLookup, FindsEveryBuiltInPreset)
{
    const LookupCase &c = GetParam();
    const auto preset = BrowserDevicePreset::preset(QString::fromLatin1(c.id));
    // Stops the test here when nothing is found, since the lines below dereference the preset.
    ASSERT_TRUE(preset.has_value());
    EXPECT_EQ(preset->name.toStdString(), c.name);
    EXPECT_EQ(preset->width, c.width);
    EXPECT_EQ(preset->height, c.height);
    EXPECT_EQ(preset->devicePixelRatio, c.ratio);
    EXPECT_EQ(preset->userAgent.toStdString(), c.agent);
}

// The ratios can be compared exactly because 2.625 is 21/8 and has an exact binary form. A ratio
// such as 2.6 would depend on both sides being written alike.
INSTANTIATE_TEST_SUITE_P(BuiltIn, DevicePresetLookup,
                         testing::Values(LookupCase{"iphone-se", "iPhone SE", 375, 667, 2, kPhone},
                                         LookupCase{"iphone-16-pro", "iPhone 16 Pro", 402, 874, 3, kPhone},
                                         LookupCase{"iphone-16-pro-max", "iPhone 16 Pro Max", 440, 956, 3, kPhone},
                                         LookupCase{"pixel-8", "Pixel 8", 412, 915, 2.625, kAndroid},
                                         LookupCase{"ipad-mini", "iPad Mini", 744, 1133, 2, kTablet}),
                         [](const testing::TestParamInfo<LookupCase> &info) { return caseName(info.param.id); });

TEST(DevicePresetLookup, UnknownIdsAndOtherLetterCaseFindNothing)
{
    // Ids match exactly: neither letter case nor the trailing space in "ipad-mini " is forgiven.
    for (const char *id : {"desktop", "off", "", "Pixel-8", "IPHONE-SE", "ipad-mini "}) {
        EXPECT_FALSE(BrowserDevicePreset::preset(QString::fromLatin1(id)).has_value()) << id;
    }
    QStringList order;
    // Pins the full list and its order, so adding a preset means changing this list as well as the
    // table above.
    for (const auto &p : BrowserDevicePreset::builtIn()) {
        order.append(p.id);
    }
    EXPECT_EQ(order, (QStringList{"iphone-se", "iphone-16-pro", "iphone-16-pro-max", "pixel-8", "ipad-mini"}));
}

namespace {

// One rule per case: apply change to start and compare the whole state. std::function lets lambdas
// of different types share the field.
struct InspectorCase {
    const char *name;
    BrowserInspectorPanelState start;
    std::function<BrowserInspectorPanelState(const BrowserInspectorPanelState &)> change;
    BrowserInspectorPanelState expected;
};

class InspectorRules : public testing::TestWithParam<InspectorCase> {};

} // namespace

TEST_P(InspectorRules, KeepTheWidthWithinBounds)
{
    EXPECT_EQ(GetParam().change(GetParam().start), GetParam().expected);
}

// An untouched panel is closed and 480 wide, and widths are held between 320 and 1200. The limits
// apply when opening or toggling too, not only in withWidth: a stored 90 opens at 320, and 9000
// closes at 1200. Changing the width leaves the open state alone, as the closed panel set to 5000
// shows.
INSTANTIATE_TEST_SUITE_P(
    Changes, InspectorRules,
    testing::Values(
        InspectorCase{"ToggleUntouched", {}, [](const auto &s) { return s.toggled(); }, {true, 480}},
        InspectorCase{"ToggleTwice", {}, [](const auto &s) { return s.toggled().toggled(); }, {false, 480}},
        InspectorCase{"WidthBelowMinimum", {true, 480}, [](const auto &s) { return s.withWidth(100); }, {true, 320}},
        InspectorCase{
            "WidthAboveMaximum", {false, 480}, [](const auto &s) { return s.withWidth(5000); }, {false, 1200}},
        InspectorCase{"WidthInside", {true, 480}, [](const auto &s) { return s.withWidth(700); }, {true, 700}},
        InspectorCase{
            "OpenClampsAStrayWidth", {false, 90}, [](const auto &s) { return s.withOpen(true); }, {true, 320}},
        InspectorCase{
            "ToggleClampsAStrayWidth", {true, 9000}, [](const auto &s) { return s.toggled(); }, {false, 1200}},
        InspectorCase{"OpenUnchanged", {true, 500}, [](const auto &s) { return s.withOpen(true); }, {true, 500}}),
    [](const testing::TestParamInfo<InspectorCase> &info) { return std::string(info.param.name); });
