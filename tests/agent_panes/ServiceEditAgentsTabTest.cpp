// The service edit sheet's "Agents" tab with the program's launch settings editor, on a real state
// with the live agent terminals: a setting customized there is stored with the sheet's Save (in
// the profile on disk, read back by a fresh configuration manager) and the next launch of the
// service's agent uses it; Cancel drops it. With BRAMBLET_SNAPSHOT_DIR set the tab is drawn in a
// dark and a light theme.

#include "AgentPaneTestSupport.h"
#include "Snapshot.h"
#include "UiTestSupport.h"
#include "agent_panes/AgentSettingsEditorView.h"
#include "layout/sheets/QuickCommandEditSheet.h"
#include "layout/sheets/ServiceEditSheet.h"
#include "ui/SettingsTextField.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// The adapter the main window registers: the agent panes' editor in project scope.
void registerAgentsTabEditor()
{
    ServiceEditSheet::setAgentSettingsEditorFactory(
        [](Theme &theme, const AgentLaunchSettings &overrides, const AgentLaunchSettings &defaults,
           std::function<void(const AgentLaunchSettings &)> onChange) -> QWidget * {
            return makeProjectAgentSettingsEditor(theme, overrides, defaults, std::move(onChange));
        });
}

std::optional<AgentSettingValue> claudeValue(const AgentLaunchSettings &settings, const QString &key)
{
    const auto found = settings.claude.values.constFind(key);
    return found == settings.claude.values.constEnd() ? std::nullopt : std::optional(*found);
}

struct ClosingCase {
    const char *name;
    bool save;
};

class ServiceEditAgentsTab : public AgentPaneFixture, public ::testing::WithParamInterface<ClosingCase> {
protected:
    void SetUp() override
    {
        AgentPaneFixture::SetUp();
        // A Claude program the launch can name; the registry reads the folder again.
        writeHarness(QStringLiteral("claude"),
                     QStringLiteral(R"({"id":"claude","name":"Claude Code","binary":"%1"})").arg(fakeAgent));
        registry->load();
        registerAgentsTabEditor();
        web = makeService(QStringLiteral("web"));
        web.workingDirectory = repo.rootPath;
        shop = makeWorkspace(QStringLiteral("Shop"), {web});
        state->addWorkspace(shop);
        StateHarness::settle();
    }
    void TearDown() override
    {
        ServiceEditSheet::setAgentSettingsEditorFactory({});
        AgentPaneFixture::TearDown();
    }

    // The service as a fresh configuration manager reads it from the profile.
    std::optional<Service> storedOnDisk() const
    {
        const auto seed = h->seed();
        for (const Workspace &w : seed->manager->configuration().workspaces) {
            for (const Service &s : w.projects) {
                if (s.id == web.id)
                    return s;
            }
        }
        return std::nullopt;
    }

    // The command line the next launch of a Claude agent of the service runs.
    QString nextLaunchCommand()
    {
        AgentSession session;
        session.id = QUuid::createUuid();
        session.agentType = AgentType(QStringLiteral("claude"));
        session.projectId = web.id;
        session.workingDirectory = repo.rootPath;
        session.createdAt = QDateTime::currentDateTimeUtc();
        const auto request = terminals().launchAgent(session, std::nullopt);
        return request.launchAttempt ? request.launchAttempt->commandAttempted : QString();
    }

    Service web;
    Workspace shop;
};

TEST_P(ServiceEditAgentsTab, ACustomizedModelIsStoredOnlyBySave)
{
    const QRegularExpression model(QStringLiteral("--model '?opus-large'?"));
    ASSERT_FALSE(model.match(nextLaunchCommand()).hasMatch());

    ServiceEditSheet sheet(*state, *theme, web.id);
    sheet.show();
    EXPECT_EQ(sheet.agentSettingsEditor(), nullptr); // made when the tab is first shown
    sheet.selectTab(ServiceEditSheet::Tab::agents);
    auto *editor = qobject_cast<AgentSettingsEditorView *>(sheet.agentSettingsEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->scope(), AgentSettingsScopeSource::project);
    EXPECT_TRUE(editor->isVisibleTo(&sheet));

    const AgentSettingsEditorView::Row row = editor->row(QStringLiteral("claude.model"));
    ASSERT_TRUE(row.button);
    EXPECT_EQ(row.button->text(), QStringLiteral("Customize"));
    QTest::mouseClick(row.button, Qt::LeftButton);
    auto *field = row.control->findChild<SettingsTextField *>();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isEnabled());
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("opus-large"));
    EXPECT_EQ(claudeValue(sheet.agentLaunchOverrides(), QStringLiteral("model")),
              AgentSettingValue(QStringLiteral("opus-large")));
    // Switching tabs keeps the edit; nothing reaches the state before the sheet closes.
    sheet.selectTab(ServiceEditSheet::Tab::general);
    sheet.selectTab(ServiceEditSheet::Tab::agents);
    EXPECT_EQ(sheet.agentSettingsEditor(), editor);
    EXPECT_TRUE(state->serviceWithId(web.id)->agentLaunchOverrides.claude.values.isEmpty());

    QTest::mouseClick(GetParam().save ? sheet.saveButton() : sheet.cancelButton(), Qt::LeftButton);
    StateHarness::settle();

    const std::optional<AgentSettingValue> expected =
        GetParam().save ? std::optional(AgentSettingValue(QStringLiteral("opus-large"))) : std::nullopt;
    EXPECT_EQ(claudeValue(state->serviceWithId(web.id)->agentLaunchOverrides, QStringLiteral("model")), expected);
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = storedOnDisk();
        return stored && claudeValue(stored->agentLaunchOverrides, QStringLiteral("model")) == expected;
    }));
    // Only what was customized is stored: the other settings stay inherited.
    EXPECT_EQ(state->serviceWithId(web.id)->agentLaunchOverrides.claude.values.size(), GetParam().save ? 1 : 0);
    EXPECT_EQ(model.match(nextLaunchCommand()).hasMatch(), GetParam().save) << nextLaunchCommand().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Closing, ServiceEditAgentsTab,
                         ::testing::Values(ClosingCase{"save", true}, ClosingCase{"cancel", false}), caseName);

// ---- snapshots ------------------------------------------------------------------------------------

class ServiceEditAgentsTabSnapshots : public ::testing::TestWithParam<NamedTheme> {};

TEST_P(ServiceEditAgentsTabSnapshots, TheTabInItsTheme)
{
    if (snapshotDirectory().isEmpty())
        GTEST_SKIP() << "BRAMBLET_SNAPSHOT_DIR is not set";
    registerAgentsTabEditor();
    StateHarness h;
    AppState &state = h.make();
    h.load();
    StateHarness::settle();
    Configuration::Settings settings = state.settings();
    settings.agentLaunchDefaults.claude.values.insert(QStringLiteral("model"),
                                                      AgentSettingValue(QStringLiteral("opus")));
    state.updateSettings(settings);
    Service web = makeService(QStringLiteral("web"), QStringLiteral("npm run dev"));
    web.agentLaunchOverrides.claude.values.insert(QStringLiteral("verbose"), AgentSettingValue(true));
    state.addWorkspace(makeWorkspace(QStringLiteral("Shop"), {web}));
    StateHarness::settle();

    Theme theme(builtInThemeColors(GetParam().theme));
    ServiceEditSheet sheet(state, theme, web.id);
    sheet.resize(ServiceEditSheet::width, sheet.sizeHint().height());
    sheet.show();
    sheet.selectTab(ServiceEditSheet::Tab::agents);
    StateHarness::settle();
    saveSnapshot(render(&sheet), QStringLiteral("ServiceEditSheet-Agents-") + QLatin1String(GetParam().name));
    ServiceEditSheet::setAgentSettingsEditorFactory({});
}

INSTANTIATE_TEST_SUITE_P(Themes, ServiceEditAgentsTabSnapshots, ::testing::ValuesIn(contrastingThemes), caseName);

} // namespace
} // namespace bramblet::test
