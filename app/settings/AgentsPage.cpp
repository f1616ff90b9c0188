// The Agents page (the global launch defaults of the agent programs) and the Experimental page
// (the worktree switch).

#include "agent_panes/AgentSettingsEditorView.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"

#include <QVBoxLayout>

namespace bramblet {

// Edits travel in a circle: the editor's signal writes the new value through SettingsModel::edit,
// and the model's signal brings stored values back to the editor. Both lambdas hold the model by
// reference, so the model must outlive the returned page.
QWidget *makeAgentsPage(SettingsPageContext &c, QWidget *parent)
{
    SettingsModel &m = c.model;
    AgentSettingsEditorView::Options options;
    options.title = QStringLiteral("Defaults");
    options.subtitle = QStringLiteral(
        "Bramblet runs your own agent CLIs, with your own settings, subscription and configuration. These defaults "
        "apply to Claude Code and Codex sessions, and projects can change single values.");
    options.settings = m.settings().agentLaunchDefaults;
    // The page edits the global defaults themselves, so the values and the defaults they are
    // compared with start out equal. The copy has to come after the line that fills
    // options.settings.
    options.globalDefaults = options.settings;
    options.scope = AgentSettingsScopeSource::global;

    // The editor scrolls by itself; the page only insets it.
    auto *inset = new ThemeFill(
        c.theme, [](const Theme &t) { return t.window(); }, false, parent);
    auto *layout = new QVBoxLayout(inset);
    layout->setContentsMargins(24, 12, 24, 0);
    auto *editor = new AgentSettingsEditorView(c.theme, std::move(options), inset);
    layout->addWidget(editor, 1);

    // With the editor as context object, Qt drops the connection when the editor is destroyed.
    QObject::connect(editor, &AgentSettingsEditorView::settingsChanged, editor, [&m](const AgentLaunchSettings &value) {
        m.edit([&](Configuration::Settings &s) { s.agentLaunchDefaults = value; });
    });
    QObject::connect(&m, &SettingsModel::settingsChanged, editor, [&m, editor] {
        const AgentLaunchSettings &value = m.settings().agentLaunchDefaults;
        // The editor's own edit comes back through this signal with the value it already shows.
        // Skipping equal values keeps setSettings for changes made elsewhere.
        if (editor->settings() != value) {
            editor->setSettings(value);
        }
        // This runs without the comparison, because an edit made in the editor changes the
        // defaults too.
        editor->setGlobalDefaults(value);
    });
    return inset;
}

QWidget *makeExperimentalPage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    auto *group = new SettingsGroup(c.theme, QStringLiteral("Worktrees"),
                                    QStringLiteral("Turning worktrees off moves services back to their project "
                                                   "folders, and Bramblet restarts the ones that are running."));
    // The switch gets a reader and a writer for the same field; the two must stay a pair, or it
    // would show one setting and change another.
    group->addRow(new SettingsRow(
        c.theme, QStringLiteral("Worktrees"),
        QStringLiteral("Bramblet lists each repository's worktrees in the project menu, creates worktrees, and runs "
                       "services from a worktree."),
        boundSwitch(c.model, c.theme,
                    {[](const Configuration::Settings &s) { return s.experimental.worktrees; },
                     [](Configuration::Settings &s, bool v) { s.experimental.worktrees = v; }},
                    page->content())));
    page->addGroup(group);
    return page;
}

} // namespace bramblet
