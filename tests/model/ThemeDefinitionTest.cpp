/*
 * Checks theme definitions from their JSON form to the finished colours, along with accents,
 * colour slots and per-view assignments. A definition keeps its colour entries as raw text;
 * makeTheme turns them into a full ThemeColors by laying the usable ones over graphite, and
 * contrastProblems reports pairs that are too close. Later tests follow the choice of a theme:
 * lookup by id, resolution from view to workspace to application, and the last used theme kept in
 * QSettings. Graphite is the common fallback along these paths.
 */
#include "model/ThemeDefinition.h"
#include "model/AccentID.h"
#include "model/BuiltInTheme.h"
#include "model/Json.h"

#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

ThemeDefinition decode(const char *json)
{
    return ThemeDefinition::fromJson(json::parseObject(QByteArray(json)));
}

// The text is six upper-case digits without a leading #, whatever the input looked like: "#ffffff"
// comes back as FFFFFF.
QString hex(const ThemeColors &theme, ThemeColorSlot slot)
{
    return theme.color(slot).hexString();
}

// Only the id is required. The name falls back to the id, unknown keys are ignored, and with no
// colour entries makeTheme returns graphite unchanged.
TEST(ThemeDefinition, MissingKeysTakeTheirDefaultsAndMakeGraphite)
{
    const ThemeDefinition d = decode(R"({"id": "bare", "unknown": 3})");
    EXPECT_EQ(d.name, QStringLiteral("bare"));
    EXPECT_TRUE(d.detail.isEmpty());
    EXPECT_TRUE(d.colors.isEmpty());
    EXPECT_EQ(d.terminal, builtInThemeTerminalColors(BuiltInTheme::graphite));
    EXPECT_EQ(d.makeTheme(), builtInThemeColors(BuiltInTheme::graphite));
    EXPECT_EQ(d.makeTheme(), ThemeColors::graphite());
}

TEST(ThemeDefinition, UnreadableDocumentsFail)
{
    // The last three rows each leave out one of the terminal's foreground, ansi and selection. A
    // missing terminal takes graphite's, but one that is present must be complete.
    const char *cases[] = {
        R"({"name": "no id"})",
        R"({"id": null})",
        R"({"id": 4})",
        R"({"id": "t", "colors": ["pane"]})",
        R"({"id": "t", "colors": {"pane": 1}})",
        R"({"id": "t", "terminal": {"foreground": "FFFFFF", "ansi": []}})",
        R"({"id": "t", "terminal": {"foreground": "FFFFFF", "selection": "000000"}})",
        R"({"id": "t", "terminal": {"ansi": [], "selection": "000000"}})",
    };
    for (const char *json : cases)
        EXPECT_THROW(decode(json), JsonError) << json;
}

TEST(ThemeDefinition, JsonRoundTripWritesAllFiveKeys)
{
    ThemeDefinition d;
    d.id = QStringLiteral("my-theme");
    d.name = QStringLiteral("My Theme");
    // Neither the unknown slot name nor the unreadable colour is filtered here. Both must survive
    // writing and reading, since entries are judged only when they are used.
    d.colors = {{QStringLiteral("pane"), QStringLiteral("FFFFFF")},
                {QStringLiteral("anything"), QStringLiteral("not a colour")}};
    const QJsonObject written = d.toJson();
    EXPECT_EQ(written.keys(), (QStringList{"colors", "detail", "id", "name", "terminal"}));
    EXPECT_EQ(ThemeDefinition::fromJson(written), d);
    const QJsonObject terminal = written.value(QStringLiteral("terminal")).toObject();
    EXPECT_EQ(terminal.keys(), (QStringList{"ansi", "foreground", "selection"}));
}

TEST(ThemeDefinition, MakeThemeFillsInGraphiteAndSkipsInvalidEntries)
{
    // Six digits are accepted with or without #, but the three-digit "#FFF" is not, so hover keeps
    // graphite's 2E2F33 just as the invalid accent keeps 7C93FF. The unknown slot is skipped.
    const ThemeDefinition d = decode(R"({"id": "x", "colors": {"pane": "#ffffff", "text": "111111", "accent": "zzzzzz",
                   "hover": "#FFF", "notASlot": "123456"}})");
    const ThemeColors theme = d.makeTheme();
    EXPECT_EQ(hex(theme, ThemeColorSlot::pane), QStringLiteral("FFFFFF"));
    EXPECT_EQ(hex(theme, ThemeColorSlot::text), QStringLiteral("111111"));
    EXPECT_EQ(hex(theme, ThemeColorSlot::accent), QStringLiteral("7C93FF"));
    EXPECT_EQ(hex(theme, ThemeColorSlot::hover), QStringLiteral("2E2F33"));
    EXPECT_EQ(hex(theme, ThemeColorSlot::window), QStringLiteral("1F2022"));
    // The finished theme counts as light because its text, 111111, is darker than its pane,
    // FFFFFF.
    EXPECT_TRUE(theme.isLight);
}

TEST(ThemeDefinition, LightnessComesFromTheRawTextAndPaneEntries)
{
    // Both entries must be present in the definition itself. Graphite's values do not stand in for
    // a missing one, so text or pane alone gives false.
    EXPECT_FALSE(decode(R"({"id": "x", "colors": {"text": "111111"}})").isLight());
    EXPECT_FALSE(decode(R"({"id": "x", "colors": {"pane": "FFFFFF"}})").isLight());
    EXPECT_TRUE(decode(R"({"id": "x", "colors": {"text": "111111", "pane": "EEEEEE"}})").isLight());
    // An invalid entry counts as black: black text is never lighter than a pane.
    EXPECT_TRUE(decode(R"({"id": "x", "colors": {"text": "nope", "pane": "333333"}})").isLight());
    EXPECT_FALSE(decode(R"({"id": "x", "colors": {"text": "FFFFFF", "pane": "nope"}})").isLight());
}

TEST(ThemeDefinition, BuiltInsMatchTheirThemesAndPassEveryContrastCheck)
{
    const QList<ThemeDefinition> &builtIns = ThemeDefinition::builtIns();
    ASSERT_EQ(builtIns.size(), builtInThemeCount);
    for (BuiltInTheme theme : allBuiltInThemes()) {
        // The list is indexed by the enum's numeric value, so the built-in definitions must stand
        // in the same order as the BuiltInTheme enumerators.
        const ThemeDefinition &d = builtIns.at(int(theme));
        SCOPED_TRACE(d.id.toStdString());
        EXPECT_EQ(builtInThemeFromId(d.id), theme);
        // A built-in names a colour for every slot, so none of its colours depends on the graphite
        // fallback.
        EXPECT_EQ(d.colors.size(), themeColorSlotCount);
        EXPECT_EQ(d.makeTheme(), builtInThemeColors(theme));
        EXPECT_EQ(d.isLight(), builtInThemeColors(theme).isLight);
        EXPECT_EQ(d.terminal.ansi.size(), 16);
        EXPECT_EQ(d.contrastProblems(), QStringList());
    }
    EXPECT_EQ(ThemeDefinition::graphite().id, QStringLiteral("graphite"));

    // A few cells checked against the published table.
    const ThemeColors &tavrick = builtInThemeColors(BuiltInTheme::tavrick);
    EXPECT_EQ(hex(tavrick, ThemeColorSlot::accent), QStringLiteral("E8743B"));
    EXPECT_EQ(hex(tavrick, ThemeColorSlot::onAccent), QStringLiteral("0B0E13"));
    EXPECT_EQ(tavrick.terminal.selection, QStringLiteral("4A2E1F"));
    const ThemeColors &sand = builtInThemeColors(BuiltInTheme::sand);
    EXPECT_TRUE(sand.isLight);
    EXPECT_EQ(hex(sand, ThemeColorSlot::needsInputRow), QStringLiteral("F8E7CC"));
    EXPECT_EQ(sand.terminal.ansi.at(15), QStringLiteral("75716B"));
    EXPECT_EQ(builtInThemeName(BuiltInTheme::heather), QStringLiteral("Heather"));
    EXPECT_EQ(builtInThemeDetail(BuiltInTheme::graphite),
              QStringLiteral("Flat neutral grey with thin lines between panes"));
    // Ids are matched with their exact case: the display name "Graphite" is not an id.
    EXPECT_EQ(builtInThemeFromId(QStringLiteral("Graphite")), std::nullopt);
}

TEST(ThemeDefinition, ContrastReportListsFailingPairsInOrder)
{
    const ThemeDefinition d = decode(R"({"id": "x", "colors": {"text": "777777", "pane": "888888"}})");
    const QStringList problems = d.contrastProblems();
    // Sixteen lines are two for text and terminal.foreground plus fourteen ANSI colours. With red
    // at position 2 and brightCyan at 15, neither black nor brightWhite is among them.
    ASSERT_EQ(problems.size(), 16);
    EXPECT_EQ(problems.at(0), QStringLiteral("text (#777777) on pane (#888888) has contrast 1.3:1, under 7.0:1"));
    // The definition sets no terminal, so the colours measured against its pane are graphite's
    // defaults.
    EXPECT_EQ(problems.at(1),
              QStringLiteral("terminal.foreground (#E1E4E8) on pane (#888888) has "
                             "contrast 2.8:1, under 7.0:1"));
    EXPECT_TRUE(problems.at(2).startsWith(QStringLiteral("terminal.ansi.red (#E06C75) on pane")));
    EXPECT_TRUE(problems.at(15).startsWith(QStringLiteral("terminal.ansi.brightCyan ")));
    // brightBlack is held to a lower minimum, 2.0, than the 7.0 asked of the text and the terminal
    // foreground.
    EXPECT_TRUE(problems.filter(QStringLiteral("brightBlack")).first().endsWith(QStringLiteral("under 2.0:1")));
}

TEST(ThemeDefinition, ContrastJustUnderTheMinimumIsReportedWithRoundedFigures)
{
    // By the WCAG formula this pair comes to about 6.98. The comparison uses the unrounded ratio,
    // so the pair is reported although the message rounds it to 7.0. The black terminal colours
    // have 21:1 on white and add no line.
    const ThemeDefinition d = decode(R"({"id": "x", "colors": {"text": "3D3DE6", "pane": "FFFFFF"},
        "terminal": {"foreground": "000000", "ansi": ["000000", "000000"], "selection": "x"}})");
    EXPECT_EQ(d.contrastProblems(),
              QStringList{QStringLiteral("text (#3D3DE6) on pane (#FFFFFF) has contrast 7.0:1, under 7.0:1")});
}

TEST(ThemeDefinition, ContrastSkipsPairsWithAMissingColour)
{
    // No pane: nothing is checked against it, not even the terminal colours.
    const ThemeDefinition d =
        decode(R"({"id": "x", "colors": {"text": "FFFFFF", "selection": "FFFFFF", "accent": "#fff"}})");
    // Text on selection does not involve the pane, so it is still checked; equal colours give the
    // lowest possible ratio, 1.0. The three-digit accent is not a readable colour and produces no
    // line.
    EXPECT_EQ(d.contrastProblems(),
              (QStringList{QStringLiteral("text (#FFFFFF) on selection (#FFFFFF) has contrast 1.0:1, under 4.5:1")}));
}

TEST(ThemeDefinition, LookupPrefersBuiltInsAndComparesExactly)
{
    ThemeDefinition shadow = decode(R"({"id": "graphite", "name": "Mine"})");
    ThemeDefinition mine = decode(R"({"id": "my-theme"})");
    const QList<ThemeDefinition> custom{shadow, mine};
    // A custom theme cannot replace a built-in by taking its id: the result is named "Graphite",
    // not "Mine".
    EXPECT_EQ(ThemeDefinition::lookup(QStringLiteral("graphite"), custom)->name, QStringLiteral("Graphite"));
    EXPECT_EQ(ThemeDefinition::lookup(QStringLiteral("my-theme"), custom), mine);
    EXPECT_EQ(ThemeDefinition::lookup(QStringLiteral("My-Theme"), custom), std::nullopt);
    EXPECT_EQ(ThemeDefinition::lookup(std::nullopt, custom), std::nullopt);
}

TEST(ThemeDefinition, ResolutionFallsThroughViewWorkspaceAppAndGraphite)
{
    const QUuid workspace = QUuid::createUuid();
    const QUuid view = QUuid::createUuid();
    const ThemeDefinition mine = decode(R"({"id": "my-theme"})");
    ThemeAssignments a;
    // The maps are keyed by the text form of the UUID, so entries must be made with json::uuidText
    // to be found again.
    a.workspaces.insert(json::uuidText(workspace), QStringLiteral("paper"));
    a.views.insert(json::uuidText(view), QStringLiteral("ocean"));

    // The assignments are captured by reference, so each call sees the edits made since the last
    // one. The steps below take away one level at a time.
    auto resolved = [&](const QString &app, const QList<ThemeDefinition> &custom) {
        return ThemeDefinition::resolve(a, app, custom, workspace, view).id;
    };
    EXPECT_EQ(resolved(QStringLiteral("sand"), {}), QStringLiteral("ocean"));
    a.views.clear();
    EXPECT_EQ(resolved(QStringLiteral("sand"), {}), QStringLiteral("paper"));
    a.workspaces.insert(json::uuidText(workspace), QStringLiteral("my-theme"));
    EXPECT_EQ(resolved(QStringLiteral("sand"), {mine}), QStringLiteral("my-theme"));
    // The custom theme was deleted: its assignment is skipped.
    EXPECT_EQ(resolved(QStringLiteral("sand"), {}), QStringLiteral("sand"));
    // When the application's own theme is unknown as well, the search ends at graphite, so resolve
    // still returns a usable definition.
    EXPECT_EQ(resolved(QStringLiteral("gone"), {}), QStringLiteral("graphite"));
    // The workspace still has an assignment, but without a workspace or view id there is nothing
    // to look up and the application's theme is used directly.
    EXPECT_EQ(ThemeDefinition::resolve(a, QStringLiteral("mist"), {}, std::nullopt, std::nullopt).id,
              QStringLiteral("mist"));
}

TEST(ThemeDefinition, LastUsedThemeSurvivesAndFallsBack)
{
    test::TempDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);

    EXPECT_EQ(ThemeDefinition::loadLastUsed(defaults).id, QStringLiteral("graphite"));
    defaults.setValue(QStringLiteral("lastUsedThemeID"), QStringLiteral("sand"));
    // Index 13 is the place of sand in the built-in list; inserting a theme before it would shift
    // this number.
    EXPECT_EQ(ThemeDefinition::loadLastUsed(defaults), ThemeDefinition::builtIns().at(13));
    defaults.setValue(QStringLiteral("lastUsedThemeID"), QStringLiteral("my-theme"));
    // An id alone is enough only for a built-in. loadLastUsed gets no list of custom themes, so
    // "my-theme" cannot be found and graphite is returned.
    EXPECT_EQ(ThemeDefinition::loadLastUsed(defaults).id, QStringLiteral("graphite"));

    const ThemeDefinition mine = decode(R"({"id": "my-theme", "colors": {"pane": "FFFFFF", "text": "000000"}})");
    mine.saveAsLastUsed(defaults);
    // Writes pending changes to the ini file before a second QSettings object opens it, so that
    // the check is about stored data.
    defaults.sync();
    QSettings reopened(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    // The stored id is still "my-theme", which gave graphite a moment ago. Getting the full theme
    // back shows that the saved definition is read ahead of the id.
    EXPECT_EQ(ThemeDefinition::loadLastUsed(reopened), mine);
    // The id key is read but never written.
    EXPECT_EQ(reopened.value(QStringLiteral("lastUsedThemeID")).toString(), QStringLiteral("my-theme"));

    // A definition that cannot be parsed is passed over without an error and the id is tried next.
    // The id is set to mist so that the result differs from the final graphite fallback.
    reopened.setValue(QStringLiteral("lastUsedThemeDefinition"), QByteArray("{not json"));
    reopened.setValue(QStringLiteral("lastUsedThemeID"), QStringLiteral("mist"));
    EXPECT_EQ(ThemeDefinition::loadLastUsed(reopened).id, QStringLiteral("mist"));
}

TEST(ThemeDefinition, IdFromName)
{
    // Letters are lower-cased, and each run of other characters becomes one hyphen, with none at
    // the ends: "a--b__c" gives a-b-c. Accented letters and digits are kept. A name without
    // letters or digits gives an empty id; Qt treats null and empty strings as equal here.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("My Theme!"), QStringLiteral("my-theme")},
        {QStringLiteral("  Dark   Blue  "), QStringLiteral("dark-blue")},
        {QStringLiteral("Ünïcode Tëst 2"), QStringLiteral("ünïcode-tëst-2")},
        {QStringLiteral("a--b__c"), QStringLiteral("a-b-c")},
        {QStringLiteral("!!! ???"), QString()},
        {QString(), QString()},
    };
    for (const auto &[name, id] : cases)
        EXPECT_EQ(themeIDFromName(name), id) << name.toStdString();
}

TEST(AccentID, ColoursAndLenientReading)
{
    // The flag picks one of two shades of the same accent: the darker 266EA0 for true and the
    // brighter 5DB4F0 for false. themeDefault has no colour of its own.
    EXPECT_EQ(accentColor(AccentID::blue, true)->hexString(), QStringLiteral("266EA0"));
    EXPECT_EQ(accentColor(AccentID::blue, false)->hexString(), QStringLiteral("5DB4F0"));
    EXPECT_EQ(accentColor(AccentID::themeDefault, true), std::nullopt);
    EXPECT_EQ(accentIDFromJson(QStringLiteral("magenta")), AccentID::themeDefault);
    // The wrong case is treated like an unknown name and falls back to themeDefault. Only a value
    // that is not text, such as 3, is refused.
    EXPECT_EQ(accentIDFromJson(QStringLiteral("Violet")), AccentID::themeDefault);
    for (AccentID accent : allAccentIDs())
        EXPECT_EQ(accentIDFromJson(json::value(accent)), accent);
    EXPECT_THROW(accentIDFromJson(QJsonValue(3)), JsonError);

    const ThemeColors paper = builtInThemeColors(BuiltInTheme::paper);
    const ThemeColors coral = paper.withAccent(AccentID::coral);
    EXPECT_EQ(hex(coral, ThemeColorSlot::accent), QStringLiteral("B4462A"));
    EXPECT_EQ(hex(coral, ThemeColorSlot::onAccent), QStringLiteral("FFFFFF"));
    // Choosing themeDefault leaves the theme's own accent in place, so the result equals the
    // original.
    EXPECT_EQ(paper.withAccent(AccentID::themeDefault), paper);
    // The same accent gives FF8F73 on graphite but B4462A on paper, so withAccent takes the shade
    // that goes with the theme it is applied to.
    EXPECT_EQ(hex(ThemeColors::graphite().withAccent(AccentID::coral), ThemeColorSlot::accent),
              QStringLiteral("FF8F73"));
}

TEST(ThemeColorSlot, NamesAndUseTextsInOrder)
{
    // Adding a slot changes this count, and the built-in themes then need a colour for it, as
    // their entry count is compared with themeColorSlotCount.
    EXPECT_EQ(allThemeColorSlots().size(), size_t(26));
    EXPECT_EQ(enumText(ThemeColorSlot::window), QStringLiteral("window"));
    EXPECT_EQ(enumText(ThemeColorSlot::onAccent), QStringLiteral("onAccent"));
    EXPECT_EQ(themeColorSlotUsage(ThemeColorSlot::collapsedRow), QStringLiteral("A collapsed pane's row"));
    EXPECT_EQ(enumFromText<ThemeColorSlot>(u"needsInputRow"), ThemeColorSlot::needsInputRow);
    EXPECT_EQ(enumFromText<ThemeColorSlot>(u"Pane"), std::nullopt);
    // The terminal colours belong to a theme but are not a slot, so their key must not be read as
    // one.
    EXPECT_EQ(enumFromText<ThemeColorSlot>(u"terminal"), std::nullopt);
    for (ThemeColorSlot slot : allThemeColorSlots())
        EXPECT_EQ(enumFromText<ThemeColorSlot>(enumText(slot)), slot);
}

TEST(ThemeAssignments, JsonFormAndLookup)
{
    // The id is given in lower case while the JSON key is in upper case. The lookup still matches
    // because it starts from the parsed QUuid, not from the typed text.
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    const ThemeAssignments read = ThemeAssignments::fromJson(
        json::parseObject(R"({"workspaces": {"6F9619FF-8B86-D011-B42D-00C04FC964FF": "paper"}})"));
    EXPECT_EQ(ThemeAssignments::themeID(id, read.workspaces), QStringLiteral("paper"));
    EXPECT_EQ(ThemeAssignments::themeID(id, read.views), std::nullopt);
    // Both maps are written even when empty, although a missing one is accepted on reading, as
    // views was above.
    EXPECT_EQ(read.toJson().keys(), (QStringList{"views", "workspaces"}));
    EXPECT_EQ(ThemeAssignments::fromJson(read.toJson()), read);
    EXPECT_THROW(ThemeAssignments::fromJson(json::parseObject(R"({"views": {"a": 1}})")), JsonError);
    // A map of the wrong JSON type is refused, unlike an absent one, which reads as empty.
    EXPECT_THROW(ThemeAssignments::fromJson(json::parseObject(R"({"views": []})")), JsonError);
}

} // namespace
