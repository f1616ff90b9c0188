// The Appearance page: which themes count as light, the rows' details, the pickers' titles and
// selections, the views that have a theme, deleting a saved theme with what used it, and the page
// over a real state writing the profile's settings.json.

#include "SettingsTestSupport.h"

#include "settings/AppearanceChoices.h"
#include "settings/AppearancePage.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsOptionRow.h"
#include "ui/SettingsStepper.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The id serves as the name too, so a saved theme can be recognised by either. An empty detail
// stands for a theme saved without a description.
ThemeDefinition savedThemeWith(const QString &id, QMap<QString, QString> colors, const QString &detail = {})
{
    ThemeDefinition definition;
    definition.id = id;
    definition.name = id;
    definition.detail = detail;
    definition.colors = std::move(colors);
    return definition;
}

// One theme's colours and the side it must fall on. The map may lack "text" or "pane", which is
// itself a case to test.
struct LightTestCase {
    const char *name;
    QMap<QString, QString> colors;
    bool light;
};

// A theme is light only when it has both colours and the pane is strictly brighter than the text;
// a tie or a missing colour means dark. 808080 and #808080 count as equal, so the leading # makes
// no difference. In the three-digit case, FFF read as white would be brighter than the pane 202020
// and give dark; the expected true holds only because it counts as black.
const LightTestCase lightTestCases[] = {
    {"brighterPaneIsLight", {{"text", "111111"}, {"pane", "FAFAFA"}}, true},
    {"darkerPaneIsDark", {{"text", "EEEEEE"}, {"pane", "1A1A1A"}}, false},
    {"noColoursIsDark", {}, false},
    {"noTextIsDark", {{"pane", "FFFFFF"}}, false},
    {"noPaneIsDark", {{"text", "000000"}}, false},
    {"equalLuminanceIsDark", {{"text", "808080"}, {"pane", "#808080"}}, false},
    // Three and eight digits do not normalise and count as black text.
    {"threeDigitTextCountsAsBlack", {{"text", "FFF"}, {"pane", "202020"}}, true},
    {"eightDigitTextCountsAsBlack", {{"text", "FFFFFFFF"}, {"pane", "202020"}}, true},
};

// Holds no state of its own; it only hands each row of the table to the TEST_P below.
class AppearanceLightTest : public ::testing::TestWithParam<LightTestCase> {};

// Returns a fresh value on each call, so a test can change its settings without touching
// another's.
Configuration::Settings appearanceSettings()
{
    return Configuration::Settings::makeDefault();
}

// Finds a row by its object name, "theme-" and the id, and gives null if there is none. Look the
// row up again after each edit rather than keeping the pointer, because the page rebuilds its
// groups.
SettingsOptionRow *themeRow(QWidget *page, const QString &id)
{
    return page->findChild<SettingsOptionRow *>(QStringLiteral("theme-") + id);
}

// The page's groups after the rebuild an edit schedules.
void settleAppearance()
{
    // This covers the page only. Tests that read the stored settings also call
    // StateHarness::settle() first.
    runPostedEvents();
}

} // namespace

// Checks the same rule twice, directly and through the grouping the page uses. Looking in both
// lists shows that a theme lands in exactly one of them and is never lost or listed twice.
TEST_P(AppearanceLightTest, SplitsThemesByThePaneAndTextLuminance)
{
    const LightTestCase &c = GetParam();
    const ThemeDefinition definition = savedThemeWith(QStringLiteral("mine"), c.colors);
    EXPECT_EQ(isLightThemeDefinition(definition), c.light);
    Configuration::Settings s = appearanceSettings();
    s.customThemes = {definition};
    const AppearanceThemeGroups groups = appearanceThemeGroups(s);
    // Searches by id, so whatever else a group holds doesn't matter.
    const auto inList = [](const QList<ThemeDefinition> &list) {
        return std::any_of(list.begin(), list.end(), [](const ThemeDefinition &d) { return d.id == u"mine"; });
    };
    EXPECT_EQ(inList(groups.light), c.light);
    EXPECT_EQ(inList(groups.dark), !c.light);
}

// Without this line the TEST_P above would have no rows to run with.
INSTANTIATE_TEST_SUITE_P(Appearance, AppearanceLightTest, ::testing::ValuesIn(lightTestCases), caseName);

// A saved theme's detail starts with "Saved theme", with its own description after a middle dot if
// it has one. A built-in theme shows its description alone.
TEST(AppearanceChoices, RowDetailsNameSavedThemes)
{
    EXPECT_EQ(themeRowDetail(savedThemeWith(QStringLiteral("mine"), {})), QStringLiteral("Saved theme"));
    EXPECT_EQ(themeRowDetail(savedThemeWith(QStringLiteral("mine"), {}, QStringLiteral("Late nights"))),
              QStringLiteral("Saved theme \u00B7 Late nights"));
    EXPECT_EQ(themeRowDetail(ThemeDefinition::graphite()), ThemeDefinition::graphite().detail);
    EXPECT_FALSE(isSavedTheme(ThemeDefinition::graphite()));
    // The built-in list comes first, in its order, then the saved themes.
    Configuration::Settings s = appearanceSettings();
    s.customThemes = {savedThemeWith(QStringLiteral("mine"), {})};
    const QList<ThemeDefinition> list = appearanceThemeList(s);
    ASSERT_EQ(list.size(), ThemeDefinition::builtIns().size() + 1);
    EXPECT_EQ(list.first().id, ThemeDefinition::builtIns().first().id);
    EXPECT_EQ(list.last().id, QStringLiteral("mine"));
}

// An assignment can outlive its theme. The pickers then fall back to the inherited title, but
// reading the selection must not erase what is stored.
TEST(AppearanceChoices, PickersShowOnlyThemesThatExist)
{
    Configuration::Settings s = appearanceSettings();
    const QUuid workspace = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
    setWorkspaceTheme(s, workspace, QStringLiteral("paper"));
    // Written straight into the map, to get an assignment whose theme isn't in the list.
    s.themeAssignments.workspaces.insert(themeAssignmentKey(gone), QStringLiteral("removed-elsewhere"));
    // Assignments are stored under the id in upper case without braces. Another spelling of the
    // same id would be a different key, and the assignment would not be found.
    EXPECT_EQ(themeAssignmentKey(workspace), workspace.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(workspaceThemeSelection(s, workspace), QStringLiteral("paper"));
    // A workspace assigned a theme that no longer exists shows "App theme", and stays stored.
    EXPECT_EQ(workspaceThemeSelection(s, gone), std::nullopt);
    EXPECT_TRUE(s.themeAssignments.workspaces.contains(themeAssignmentKey(gone)));
    // The last argument picks the fallback title: false gives "App theme", as for a workspace, and
    // true gives "Workspace theme", as for a view.
    EXPECT_EQ(themePickerTitle(s, std::nullopt, false), QStringLiteral("App theme"));
    EXPECT_EQ(themePickerTitle(s, QStringLiteral("removed-elsewhere"), false), QStringLiteral("App theme"));
    EXPECT_EQ(themePickerTitle(s, std::nullopt, true), QStringLiteral("Workspace theme"));
    EXPECT_EQ(themePickerTitle(s, QStringLiteral("paper"), true), QStringLiteral("Paper"));
    // No theme means no entry: the key is removed, not kept with an empty value.
    setWorkspaceTheme(s, workspace, std::nullopt);
    EXPECT_FALSE(s.themeAssignments.workspaces.contains(themeAssignmentKey(workspace)));
    // The first option is the inherited theme, and the built-in themes make up the rest. The
    // unknown id still stored for the other workspace adds no option.
    const QList<std::optional<QString>> options = themePickerOptions(s);
    EXPECT_EQ(options.first(), std::nullopt);
    EXPECT_EQ(options.size(), ThemeDefinition::builtIns().size() + 1);
}

// Of five views three are listed, in the order given: the one without a theme and the one whose
// theme doesn't exist drop out. A view whose workspace is gone stays, because it still has a theme
// that can be changed.
TEST(AppearanceChoices, ViewsWithAThemeAndTheirWorkspaceNames)
{
    Configuration::Settings s = appearanceSettings();
    const Workspace home = makeWorkspace(QStringLiteral("Home"));
    // This id isn't in the workspace list passed below, so the name "Focus" can only come from
    // matching the last argument.
    const QUuid focus = QUuid(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    const Layout themed = makeLayout(QStringLiteral("Themed"), home.id, {});
    const Layout plain = makeLayout(QStringLiteral("Plain"), home.id, {});
    const Layout removedTheme = makeLayout(QStringLiteral("Removed"), home.id, {});
    const Layout inFocus = makeLayout(QStringLiteral("Focused"), focus, {});
    const Layout orphan = makeLayout(QStringLiteral("Orphan"), QUuid::createUuid(), {});
    setViewTheme(s, themed.id, QStringLiteral("mist"));
    setViewTheme(s, removedTheme.id, QStringLiteral("no-such-theme"));
    setViewTheme(s, inFocus.id, QStringLiteral("sand"));
    setViewTheme(s, orphan.id, QStringLiteral("sand"));
    const QList<Layout> shown = viewsWithTheme(s, {plain, themed, removedTheme, inFocus, orphan});
    QStringList names;
    for (const Layout &view : shown) {
        names.append(view.name);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Themed"), QStringLiteral("Focused"), QStringLiteral("Orphan")}));
    EXPECT_EQ(viewWorkspaceName(themed, {home}, focus), QStringLiteral("Home"));
    EXPECT_EQ(viewWorkspaceName(inFocus, {home}, focus), QStringLiteral("Focus"));
    EXPECT_EQ(viewWorkspaceName(orphan, {home}, focus), std::nullopt);

    // B and C share sort order 2 while A has 1, so A moves to the front. The tie comes out as B,
    // C, which is both the order given and the order by name, so this test doesn't tell those two
    // rules apart.
    Workspace first = makeWorkspace(QStringLiteral("B"));
    first.sortOrder = 2;
    Workspace second = makeWorkspace(QStringLiteral("A"));
    second.sortOrder = 1;
    Workspace tie = makeWorkspace(QStringLiteral("C"));
    tie.sortOrder = 2;
    const QList<Workspace> sorted = workspacesBySortOrder({first, second, tie});
    EXPECT_EQ(sorted[0].name, QStringLiteral("A"));
    EXPECT_EQ(sorted[1].name, QStringLiteral("B"));
    EXPECT_EQ(sorted[2].name, QStringLiteral("C"));
}

// Every use of the deleted id has to go with it: the app theme falls back to graphite, and the
// workspace and view assignments are dropped. The view that uses "other" shows that the clean-up
// goes by theme and doesn't empty the whole map.
TEST(AppearanceChoices, DeletingASavedThemeRemovesWhatUsesIt)
{
    Configuration::Settings s = appearanceSettings();
    s.customThemes = {savedThemeWith(QStringLiteral("mine"), {}), savedThemeWith(QStringLiteral("other"), {})};
    s.theme = QStringLiteral("mine");
    const QUuid workspace = QUuid::createUuid();
    const QUuid view = QUuid::createUuid();
    const QUuid keptView = QUuid::createUuid();
    setWorkspaceTheme(s, workspace, QStringLiteral("mine"));
    setViewTheme(s, view, QStringLiteral("mine"));
    setViewTheme(s, keptView, QStringLiteral("other"));
    deleteSavedTheme(s, QStringLiteral("mine"));
    ASSERT_EQ(s.customThemes.size(), 1);
    EXPECT_EQ(s.customThemes.first().id, QStringLiteral("other"));
    EXPECT_EQ(s.theme, QStringLiteral("graphite"));
    EXPECT_TRUE(s.themeAssignments.workspaces.isEmpty());
    EXPECT_EQ(s.themeAssignments.views.keys(), QStringList{themeAssignmentKey(keptView)});
    EXPECT_EQ(currentThemeDefinition(s).id, QStringLiteral("graphite"));
}

TEST(AppearanceChoices, AccentNamesAndTheFontControls)
{
    EXPECT_EQ(accentName(AccentID::themeDefault), QStringLiteral("Theme default"));
    EXPECT_EQ(accentName(AccentID::coral), QStringLiteral("Coral"));
    Configuration::Settings s = appearanceSettings();
    s.terminalFont.size = 12.5;
    // The stepper works in whole sizes, so a stored 12.5 shows as 12, not 13.
    EXPECT_EQ(terminalFontStepperValue(s), 12);
    // No chosen family means the system's font, named with "(System)" after it. A chosen family
    // that isn't installed keeps its own name, so the user still sees what is stored.
    EXPECT_EQ(terminalFontOptionTitle(std::nullopt, QStringLiteral("DejaVu Sans Mono")),
              QStringLiteral("DejaVu Sans Mono (System)"));
    EXPECT_EQ(terminalFontOptionTitle(QStringLiteral("Not Installed Mono"), QStringLiteral("DejaVu Sans Mono")),
              QStringLiteral("Not Installed Mono"));
}

// Runs each choice from the control to the stored settings and back to the page. The workspace is
// added and settled before the view is made, so its picker is there from the start.
TEST(AppearancePage, ChoosingAThemeAnAccentAndAViewThemeWritesTheProfile)
{
    SettingsHarness f;
    const Workspace home = makeWorkspace(QStringLiteral("Home"));
    f.state->addWorkspace(home);
    StateHarness::settle();
    SettingsView &view = f.makeView();
    QWidget *page = view.page(SettingsSection::appearance);
    ASSERT_NE(themeRow(page, QStringLiteral("graphite")), nullptr);
    EXPECT_TRUE(themeRow(page, QStringLiteral("graphite"))->isSelected());

    themeRow(page, QStringLiteral("mist"))->click();
    // Two waits with different jobs: this one lets the page rebuild, and the next lets the change
    // reach the stored settings.
    settleAppearance();
    StateHarness::settle();
    EXPECT_EQ(f.storedSettings().value("theme").toString(), QStringLiteral("mist"));
    EXPECT_TRUE(themeRow(page, QStringLiteral("mist"))->isSelected());
    EXPECT_FALSE(themeRow(page, QStringLiteral("graphite"))->isSelected());

    auto *coral = page->findChild<AccentSwatch *>(QStringLiteral("accent-coral"));
    ASSERT_NE(coral, nullptr);
    coral->click();
    settleAppearance();
    StateHarness::settle();
    EXPECT_EQ(f.storedSettings().value("accent").toString(), QStringLiteral("coral"));
    ASSERT_NE(rowTitled(page, QStringLiteral("Coral")), nullptr);
    // With an accent chosen, the row has no detail label at all, rather than an empty one.
    EXPECT_EQ(rowTitled(page, QStringLiteral("Coral"))->detailLabel(), nullptr);

    // The workspace's picker stores its assignment; no view has a theme yet.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("viewThemes")), nullptr);
    auto *workspacePicker =
        page->findChild<SettingsMenuPicker *>(QStringLiteral("workspaceTheme-") + themeAssignmentKey(home.id));
    ASSERT_NE(workspacePicker, nullptr);
    EXPECT_EQ(workspacePicker->buttonText(), QStringLiteral("App theme"));
    // Emitting the signal stands for a choice in the menu, so no popup has to be opened and
    // driven.
    emit workspacePicker->selectionChanged(QStringLiteral("sand"));
    settleAppearance();
    StateHarness::settle();
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("themeAssignments.workspaces"))
                  .toObject()
                  .value(themeAssignmentKey(home.id)),
              QStringLiteral("sand"));

    // A view given a theme elsewhere is listed; "Workspace theme" removes it from the list.
    const Layout themed = makeLayout(QStringLiteral("Review"), home.id, {});
    f.state->addLayout(themed);
    f.model->edit([&](Configuration::Settings &s) { setViewTheme(s, themed.id, QStringLiteral("paper")); });
    settleAppearance();
    // The group exists only while some view has a theme; it was null above and must now have been
    // built.
    ASSERT_NE(page->findChild<QWidget *>(QStringLiteral("viewThemes")), nullptr);
    auto *viewPicker =
        page->findChild<SettingsMenuPicker *>(QStringLiteral("viewTheme-") + themeAssignmentKey(themed.id));
    ASSERT_NE(viewPicker, nullptr);
    EXPECT_EQ(viewPicker->buttonText(), QStringLiteral("Paper"));
    EXPECT_EQ(rowTitled(page, QStringLiteral("Review"))->detailLabel()->text(), QStringLiteral("Home"));
    // An empty QVariant is the "Workspace theme" choice. It removes the assignment, and with no
    // themed view left the whole group goes.
    emit viewPicker->selectionChanged(QVariant());
    settleAppearance();
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("viewThemes")), nullptr);
    EXPECT_TRUE(f.state->settings().themeAssignments.views.isEmpty());
}

// Starts at each end of the range, 24 and 9, and steps outwards. The size must stay at the limit,
// neither passing it nor wrapping round to the other end.
TEST(AppearancePage, TheFontSizeStepperStaysWithinItsRange)
{
    SettingsHarness f;
    f.model->edit([](Configuration::Settings &s) { s.terminalFont.size = 24; });
    SettingsView &view = f.makeView();
    auto *size =
        view.page(SettingsSection::appearance)->findChild<SettingsStepper *>(QStringLiteral("terminalFontSize"));
    ASSERT_NE(size, nullptr);
    size->increment();
    settleAppearance();
    EXPECT_EQ(f.state->settings().terminalFont.size, 24);
    f.model->edit([](Configuration::Settings &s) { s.terminalFont.size = 9; });
    settleAppearance();
    // Fetched again because the edit has rebuilt the page's groups, so the earlier pointer may no
    // longer be valid.
    size = view.page(SettingsSection::appearance)->findChild<SettingsStepper *>(QStringLiteral("terminalFontSize"));
    size->decrement();
    settleAppearance();
    EXPECT_EQ(f.state->settings().terminalFont.size, 9);
}
