// The Browser Agents page: rule sentences, rules grouped by service in the order of their first
// rule, removal by id, the switch that dims the actions, and the session grants through a port.

#include "SettingsTestSupport.h"

#include "settings/SettingsDecisions.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsSwitch.h"

#include <QJsonArray>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

using BrowserRule = BrowserAgentSettings::Rule;

// Each rule gets a new random id unless the caller passes one, which is how a test makes two rules
// with the same id. The values are given by position, so they must stay in the order of the fields
// of Rule.
BrowserRule browserRuleFor(const QUuid &projectId, BrowserAgentSettings::ActionGroup group, const QString &origin,
                           bool allow, QUuid id = QUuid::createUuid())
{
    return BrowserRule{id, projectId, group, origin, allow, QDateTime::currentDateTimeUtc()};
}

// The plain strings are turned into QString in the test body, so the table itself can be a
// constant array.
struct RuleSentenceCase {
    const char *name;
    BrowserAgentSettings::ActionGroup group;
    const char *origin;
    bool allow;
    const char *sentence;
};

// A sentence is the verb, the action group's words, "on" and the origin. Only an origin of exactly
// "*" becomes "every site"; "**" is shown as it is written. An empty origin adds nothing, so that
// sentence ends with a space after "on".
const RuleSentenceCase ruleSentenceCases[] = {
    {"allowOpenOnSite", BrowserAgentSettings::ActionGroup::navigate, "https://example.com", true,
     "Allow open pages on https://example.com"},
    {"blockScriptEverywhere", BrowserAgentSettings::ActionGroup::script, "*", false,
     "Block run javascript on every site"},
    {"clickOnDoubleStar", BrowserAgentSettings::ActionGroup::interact, "**", true, "Allow click and type on **"},
    {"emptyOrigin", BrowserAgentSettings::ActionGroup::interact, "", false, "Block click and type on "},
};

// Needs no set-up; each row of the table arrives through GetParam().
class BrowserRuleSentences : public ::testing::TestWithParam<RuleSentenceCase> {};

// Session grants the test counts and clears.
struct CountedGrants : BrowserGrantsPort {
    qsizetype count = 0;
    // Kept apart from count, so a test can tell that the button really called the port, and how
    // often.
    int clears = 0;
    qsizetype sessionGrantCount() const override { return count; }
    // The count is set to zero before onChange runs, because a listener reads it again from there
    // and would otherwise show the old number.
    void clearSessionGrants() override
    {
        ++clears;
        count = 0;
        // There may be no listener, and an empty callback must not be called.
        if (onChange) {
            onChange();
        }
    }
    // Not part of the port: the test calls it to play an agent being given a grant while the page
    // is open.
    void grant()
    {
        ++count;
        if (onChange) {
            onChange();
        }
    }
};

// Gives the service names in the order their blocks stand on the page, which the tests compare
// with the order of the rules.
QStringList ruleBlockNames(QWidget *page)
{
    QStringList names;
    for (ThemedLabel *label : page->findChildren<ThemedLabel *>(QStringLiteral("browserRuleProjectName"))) {
        names.append(label->text());
    }
    return names;
}

} // namespace

// The project id is random because the sentence must not depend on it.
TEST_P(BrowserRuleSentences, ReadAsTheGroupAndOrigin)
{
    const RuleSentenceCase &c = GetParam();
    EXPECT_EQ(browserRuleSentence(browserRuleFor(QUuid::createUuid(), c.group, QString::fromUtf8(c.origin), c.allow)),
              QString::fromUtf8(c.sentence));
}

// Runs the test above once for each row of the table.
INSTANTIATE_TEST_SUITE_P(BrowserAgents, BrowserRuleSentences, ::testing::ValuesIn(ruleSentenceCases), caseName);

// The rules belong to a, b and a again, which must give the two ids a, b: each service once,
// placed by its first rule. The first and third rules share an id, so one removal takes both and
// leaves only b's.
TEST(BrowserAgentsChoices, RulesAreGroupedByServiceAndRemovedById)
{
    const Service a = makeService(QStringLiteral("web"));
    const Service b = makeService(QStringLiteral("api"));
    const Workspace workspace = makeWorkspace(QStringLiteral("Shop"), {a, b});
    const QUuid shared = QUuid::createUuid();
    BrowserAgentSettings settings;
    settings.rules = {
        browserRuleFor(a.id, BrowserAgentSettings::ActionGroup::navigate, "*", true, shared),
        browserRuleFor(b.id, BrowserAgentSettings::ActionGroup::script, "*", false),
        browserRuleFor(a.id, BrowserAgentSettings::ActionGroup::interact, "https://a.test", true, shared)};
    EXPECT_EQ(browserRuleProjectIds(settings.rules), (QList<QUuid>{a.id, b.id}));
    EXPECT_EQ(browserRuleProjectName(b.id, {workspace}), QStringLiteral("api"));
    // No name is given for an unknown service; the page turns that into "Deleted project".
    EXPECT_EQ(browserRuleProjectName(QUuid::createUuid(), {workspace}), std::nullopt);
    // Two rules with one id both go.
    removeBrowserRule(settings, shared);
    ASSERT_EQ(settings.rules.size(), 1);
    EXPECT_EQ(settings.rules.first().projectId, b.id);
    EXPECT_EQ(browserSessionGrantsDetail(0),
              QStringLiteral("\"Allow for this session\" answers. They end when the agent session closes. 0 active."));
}

// Switching agents off only disables the actions. Their values stay stored, so switching back on
// brings the old choices back.
TEST(BrowserAgentsPage, TurningAgentsOffDimsTheActionsAndKeepsTheirValues)
{
    SettingsHarness f;
    // Edited before the view is made, so the picker has to take the policy from the settings when
    // it is built.
    f.model->edit(
        [](Configuration::Settings &s) { s.browserAgent.scriptPolicy = BrowserAgentSettings::Policy::block; });
    SettingsView &view = f.makeView();
    QWidget *page = view.page(SettingsSection::browserAgents);
    auto *script = page->findChild<SettingsSegmentedPicker *>(QStringLiteral("policy-script"));
    ASSERT_NE(script, nullptr);
    // The picker carries the policy as the enum's number, while the profile stores its name, as
    // the checks below show.
    EXPECT_EQ(script->selection().toInt(), int(BrowserAgentSettings::Policy::block));
    QWidget *actions = page->findChild<QWidget *>(QStringLiteral("browserActions"));
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->isEnabled());

    controlOf<SettingsSwitch>(page, QStringLiteral("Let agents use the browser"))->click();
    StateHarness::settle();
    EXPECT_FALSE(actions->isEnabled());
    EXPECT_FALSE(rowTitled(page, QStringLiteral("Trust local pages"))->isEnabled());
    // The rules stay usable while agents are off, so they can still be read and removed.
    EXPECT_TRUE(page->findChild<QWidget *>(QStringLiteral("browserRules"))->isEnabled());
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("browserAgent.scriptPolicy")).toString(),
              QStringLiteral("block"));

    // A policy chosen while on is stored as its name.
    controlOf<SettingsSwitch>(page, QStringLiteral("Let agents use the browser"))->click();
    auto *open = page->findChild<SettingsSegmentedPicker *>(QStringLiteral("policy-navigate"));
    emit open->selectionChanged(int(BrowserAgentSettings::Policy::allow));
    StateHarness::settle();
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("browserAgent.navigatePolicy")).toString(),
              QStringLiteral("allow"));
}

// Opens the page with no rules and adds them afterwards, so the change from the empty notice to
// the blocks is tested as well.
TEST(BrowserAgentsPage, RulesShowPerServiceAndRemoveFromTheProfile)
{
    SettingsHarness f;
    const Service a = makeService(QStringLiteral("web"));
    const Service b = makeService(QStringLiteral("api"));
    f.state->addWorkspace(makeWorkspace(QStringLiteral("Shop"), {a, b}));
    StateHarness::settle();
    SettingsView &view = f.makeView();
    QWidget *page = view.page(SettingsSection::browserAgents);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("noBrowserRules")), nullptr);

    // No service has this id, as happens when a project is deleted and its rules remain.
    const QUuid deletedService = QUuid::createUuid();
    f.model->edit([&](Configuration::Settings &s) {
        s.browserAgent.rules = {
            browserRuleFor(a.id, BrowserAgentSettings::ActionGroup::navigate, "*", true),
            browserRuleFor(b.id, BrowserAgentSettings::ActionGroup::script, "*", false),
            browserRuleFor(a.id, BrowserAgentSettings::ActionGroup::interact, "https://a.test", true),
            browserRuleFor(deletedService, BrowserAgentSettings::ActionGroup::navigate, "*", true)};
    });
    // Checked without settling, so the page must follow the edit at once.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("noBrowserRules")), nullptr);
    EXPECT_EQ(ruleBlockNames(page),
              (QStringList{QStringLiteral("web"), QStringLiteral("api"), QStringLiteral("Deleted project")}));
    QList<QWidget *> blocks = page->findChildren<QWidget *>(QStringLiteral("browserRuleProject"));
    // The test must stop here if there are no blocks, because first() below needs one.
    ASSERT_EQ(blocks.size(), 3);
    QStringList firstBlock;
    for (ThemedLabel *sentence : blocks.first()->findChildren<ThemedLabel *>(QStringLiteral("browserRuleSentence"))) {
        firstBlock.append(sentence->text());
    }
    // Both rules of "web" are in one block, in list order, although the rule of "api" stands
    // between them in the settings.
    EXPECT_EQ(firstBlock,
              (QStringList{QStringLiteral("Allow open pages on every site"),
                           QStringLiteral("Allow click and type on https://a.test")}));

    // Removes the first rule of "web", which leaves api, web and the deleted service in the list.
    // Now api has the earliest rule, so its block moves to the top.
    blocks.first()->findChild<QPushButton *>(QStringLiteral("removeBrowserRule"))->click();
    StateHarness::settle();
    EXPECT_EQ(f.state->settings().browserAgent.rules.size(), 3);
    EXPECT_EQ(valueAt(f.storedSettings(), QStringLiteral("browserAgent.rules")).toArray().size(), 3);
    // The blocks follow the first rule of each service in the list that is left.
    EXPECT_EQ(ruleBlockNames(page),
              (QStringList{QStringLiteral("api"), QStringLiteral("web"), QStringLiteral("Deleted project")}));
}

// The row and the button are looked up once and used to the end, so the page has to update them in
// place when the port reports a change.
TEST(BrowserAgentsPage, SessionGrantsCountAndClearThroughThePort)
{
    SettingsHarness f;
    auto grants = std::make_shared<CountedGrants>();
    // Handed over before makeView(), so the page can connect to the port when it is built.
    f.ports.browserGrants = grants;
    SettingsView &view = f.makeView();
    QWidget *page = view.page(SettingsSection::browserAgents);
    SettingsRow *row = rowTitled(page, QStringLiteral("Session grants"));
    auto *clear = page->findChild<QPushButton *>(QStringLiteral("clearSessionGrants"));
    ASSERT_NE(row, nullptr);
    // The space before the number matters: without it, a text ending in "10 active." would match
    // too.
    EXPECT_TRUE(row->detailLabel()->text().endsWith(QStringLiteral(" 0 active.")));
    EXPECT_FALSE(clear->isEnabled());

    // A grant made elsewhere shows without opening the page again.
    grants->grant();
    grants->grant();
    EXPECT_TRUE(row->detailLabel()->text().endsWith(QStringLiteral(" 2 active.")));
    EXPECT_TRUE(clear->isEnabled());
    // The click goes to the port, which sets its count to zero and calls onChange; that is what
    // brings the text back to 0 and disables the button again.
    clear->click();
    EXPECT_EQ(grants->clears, 1);
    EXPECT_TRUE(row->detailLabel()->text().endsWith(QStringLiteral(" 0 active.")));
    EXPECT_FALSE(clear->isEnabled());
}

// No grants port is set here. The button is still built, but it stays disabled, since there is
// nothing for a click to act on.
TEST(BrowserAgentsPage, WithoutAGateThereIsNothingToClear)
{
    SettingsHarness f;
    SettingsView &view = f.makeView();
    auto *clear =
        view.page(SettingsSection::browserAgents)->findChild<QPushButton *>(QStringLiteral("clearSessionGrants"));
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isEnabled());
}
