// The Browser Agents page: whether agents may use the browser panes, whether local pages are
// trusted, one policy per action group, the project rules made from approval answers (listed per
// service, removable), and the grants that last for an agent session.

#include "model/Workspace.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsDecisions.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsPorts.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsSwitch.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace bramblet {

namespace {

using S = Configuration::Settings;
using Group = BrowserAgentSettings::ActionGroup;
using Policy = BrowserAgentSettings::Policy;

// Gives the symbol that ruleRow() puts in front of a rule. The switch names each case and has no
// default, so a compiler that checks enum switches can point here when an action group is added.
QString actionGroupIcon(Group group)
{
    switch (group) {
    case Group::navigate:
        return QStringLiteral("safari");
    case Group::interact:
        return QStringLiteral("cursorarrow.click");
    case Group::script:
        return QStringLiteral("curlybraces");
    }
    // Reached only by a value outside the enumerators; the caller then gets an empty symbol name.
    return {};
}

// Both switches write straight to the working copy through boundSwitch. The trust row is made
// ahead of the list because it also has to follow the setting that the row above it edits.
SettingsGroup *accessGroup(SettingsPageContext &c, QWidget *owner)
{
    SettingsModel &m = c.model;
    auto *group = new SettingsGroup(
        c.theme, std::nullopt,
        QStringLiteral("Agents control Bramblet's browser panels through the browser_* MCP tools. Reading pages, "
                       "screenshots, hovering, scrolling and reading console or network logs never ask."));
    auto *trust = new SettingsRow(c.theme, QStringLiteral("Trust local pages"),
                                  QStringLiteral("Pages on localhost and on the project's own links never ask."),
                                  boundSwitch(m, c.theme,
                                              {[](const S &s) { return s.browserAgent.trustLocalhost; },
                                               [](S &s, bool v) { s.browserAgent.trustLocalhost = v; }},
                                              owner));
    // With browser access off the trust row is greyed out, but trustLocalhost keeps its value, so
    // turning access on again brings back the earlier choice.
    followSettings(m, trust, [trust](const S &s) { trust->setEnabled(s.browserAgent.enabled); });
    addSettingsRows(c.theme, group,
                    {new SettingsRow(c.theme, QStringLiteral("Let agents use the browser"),
                                     QStringLiteral("Turn off to make every browser_* tool return an error."),
                                     boundSwitch(m, c.theme,
                                                 {[](const S &s) { return s.browserAgent.enabled; },
                                                  [](S &s, bool v) { s.browserAgent.enabled = v; }},
                                                 owner)),
                     trust});
    return group;
}

// Builds one picker per action group, in the enum's order. Each picker is tied to the settings in
// both directions: a selection edits the policy, and a changed policy moves the selection.
SettingsGroup *actionsGroup(SettingsPageContext &c, QWidget *owner)
{
    SettingsModel &m = c.model;
    auto *group = new SettingsGroup(
        c.theme, QStringLiteral("Actions"),
        QStringLiteral("Ask shows a request in the main window and the agent waits up to 45 seconds for an answer. "
                       "Block turns the action off everywhere, including where a project rule allows it. Opening a "
                       "page on the same site as the current one doesn't ask."));
    group->setObjectName(QStringLiteral("browserActions"));
    // The picker works on QVariant, so policies travel as ints: cast here, cast back in the title
    // function and again in the selection handler. All three have to agree on that form.
    QList<QVariant> options;
    for (Policy policy : enumCases<Policy>()) {
        options.append(QVariant::fromValue(int(policy)));
    }
    QList<QWidget *> rows;
    for (Group action : enumCases<Group>()) {
        auto *picker = new SettingsSegmentedPicker(
            c.theme, options, int(browserPolicy(m.settings().browserAgent, action)),
            [](const QVariant &option) { return browserPolicyTitle(Policy(option.toInt())); });
        picker->setObjectName(QStringLiteral("policy-") + enumText(action));
        // The action is captured by value because the loop variable is gone by the time anyone
        // clicks; the model is held by reference and has to outlive the page's content widget.
        QObject::connect(picker, &SettingsSegmentedPicker::selectionChanged, owner,
                         [&m, action](const QVariant &option) {
                             m.edit([&](S &s) { setBrowserPolicy(s.browserAgent, action, Policy(option.toInt())); });
                         });
        // The way back from settings to picker. Without the blocker, setSelection could emit
        // selectionChanged, and a change that came from the settings would be written to them
        // again as a new edit.
        followSettings(m, picker, [picker, action](const S &s) {
            const QSignalBlocker block(picker);
            picker->setSelection(int(browserPolicy(s.browserAgent, action)));
        });
        rows.append(new SettingsRow(c.theme, browserActionGroupTitle(action), std::nullopt, picker));
    }
    addSettingsRows(c.theme, group, rows);
    // Disables the whole group while agents may not use the browser at all. The policies
    // themselves are not touched.
    followSettings(m, group, [group](const S &s) { group->setEnabled(s.browserAgent.enabled); });
    return group;
}

// One rule: the group's icon, the sentence and Remove.
QWidget *ruleRow(SettingsPageContext &c, const BrowserAgentSettings::Rule &rule)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("browserRule"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // The fixed width gives each icon the same column, so the sentences of different rules start
    // at the same x however wide their symbols are.
    auto *icon =
        new SymbolView(c.theme, actionGroupIcon(rule.group), 12, [](const Theme &t) { return t.textTertiary(); });
    icon->setFixedWidth(18);
    line->addWidget(icon);
    auto *sentence =
        new ThemedLabel(c.theme, browserRuleSentence(rule), systemFont(12), [](const Theme &t) { return t.text(); });
    sentence->setObjectName(QStringLiteral("browserRuleSentence"));
    sentence->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sentence->setWrapping(true);
    // The stretch of 1 hands the sentence all spare width, which keeps Remove at the right edge
    // and lets a long sentence wrap instead of pushing the button out.
    line->addWidget(sentence, 1);
    QPushButton *remove = SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("removeBrowserRule"));
    // The queued removal uses copies of the model pointer and the rule's id, and the model as its
    // context. Neither the row nor the rule reference may be used there, since the rebuild that
    // follows an edit destroys the row.
    SettingsModel *model = &c.model;
    const QUuid id = rule.id;
    QObject::connect(remove, &QPushButton::clicked, row, [model, id] {
        // The page is built again after the click has returned.
        QMetaObject::invokeMethod(
            model, [model, id] { model->edit([&](S &s) { removeBrowserRule(s.browserAgent, id); }); },
            Qt::QueuedConnection);
    });
    line->addWidget(remove);
    return row;
}

// The rules grouped by service, built again when the rules or the workspaces change.
class BrowserRulesGroup : public QWidget {
public:
    // Two sources lead to rebuild(): the settings, filtered by comparing the rules, and the
    // workspace store. The outer widget stays in the page for good while the group inside it is
    // replaced.
    BrowserRulesGroup(SettingsPageContext &c)
        : m_context(c)
    {
        setObjectName(QStringLiteral("browserRules"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Other settings change far more than the rules do, so equal lists are skipped. The check
        // for a missing group is needed for the first build: with no rules, the empty list would
        // equal the empty m_shown and the "No rules yet." row would not appear.
        followSettings(c.model, this, [this](const S &s) {
            if (!m_group || s.browserAgent.rules != m_shown) {
                rebuild();
            }
        });
        // Rebuilds without comparing, because a renamed or deleted workspace alters the headers
        // while the rules stay equal.
        QObject::connect(&workspaceStoreOf(c.model.state()), &WorkspaceStore::workspacesChanged, this,
                         [this] { rebuild(); });
    }

private:
    // Replaces the whole group instead of patching rows. It deletes the rows and their buttons, so
    // it must not run inside a click on one of them.
    void rebuild()
    {
        Theme &theme = m_context.theme;
        const S &s = m_context.model.settings();
        // Taken before the rows are made, so the rows and the next comparison rest on the same
        // list.
        m_shown = s.browserAgent.rules;
        // On the first call the pointer is null and the delete does nothing. Later, deleting the
        // widget also takes it out of the layout, and the QPointer clears itself.
        delete m_group;
        m_group = new SettingsGroup(theme, QStringLiteral("Project rules"),
                                    QStringLiteral("Added with \"Always allow in <project>\" on a request."));
        if (m_shown.isEmpty()) {
            auto *none = new ThemedLabel(theme, QStringLiteral("No rules yet."), systemFont(12),
                                         [](const Theme &t) { return t.textTertiary(); });
            none->setObjectName(QStringLiteral("noBrowserRules"));
            m_group->addRow(new SettingsContentRow(none));
        }
        const QList<Workspace> &workspaces = workspaceStoreOf(m_context.model.state()).workspaces();
        bool first = true;
        // One block per project, with its rules in their stored order. With ids A, B and rules A1,
        // B1, A2, block A holds A1 and A2, then comes a divider, then block B holds B1.
        for (const QUuid &projectId : browserRuleProjectIds(m_shown)) {
            if (!first) {
                m_group->addRow(new SettingsDivider(theme));
            }
            first = false;
            auto *block = new QWidget;
            block->setObjectName(QStringLiteral("browserRuleProject"));
            auto *column = new QVBoxLayout(block);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            // A rule whose project has no name among the workspaces is still listed, under a
            // substitute header, so that it can be removed.
            auto *header = new ThemedLabel(
                theme, browserRuleProjectName(projectId, workspaces).value_or(QStringLiteral("Deleted project")),
                systemFont(13, QFont::Medium), [](const Theme &t) { return t.textStrong(); });
            header->setObjectName(QStringLiteral("browserRuleProjectName"));
            column->addWidget(header);
            for (const BrowserAgentSettings::Rule &rule : m_shown) {
                if (rule.projectId == projectId) {
                    column->addWidget(ruleRow(m_context, rule));
                }
            }
            m_group->addRow(new SettingsContentRow(block));
        }
        layout()->addWidget(m_group);
    }

    // A copy, because rebuild() and the rows need the context long after the constructor's
    // argument may be gone.
    SettingsPageContext m_context;
    // The rules as last drawn, which the settings callback compares against.
    QList<BrowserAgentSettings::Rule> m_shown;
    QPointer<SettingsGroup> m_group;
};

// Shows how many grants the port holds and lets the person clear them. These are not part of the
// settings, so the row follows the port's callback and not the working copy.
SettingsGroup *sessionGroup(SettingsPageContext &c, QWidget *owner)
{
    auto *group = new SettingsGroup(c.theme, QStringLiteral("This session"), std::nullopt);
    QPushButton *clear = SettingsButtonStyle::makeButton(c.theme, QStringLiteral("Clear"), false, false, owner);
    clear->setObjectName(QStringLiteral("clearSessionGrants"));
    auto *row = new SettingsRow(c.theme, QStringLiteral("Session grants"), browserSessionGrantsDetail(0), clear);
    // May be null. The count then stays 0, Clear stays disabled and nothing is connected.
    std::shared_ptr<BrowserGrantsPort> grants = c.ports.browserGrants;
    // The port keeps this as its change callback: a strong reference to the port in it would keep
    // the port alive by itself.
    auto refresh = [row, clear, weak = std::weak_ptr<BrowserGrantsPort>(grants)] {
        const std::shared_ptr<BrowserGrantsPort> grants = weak.lock();
        const qsizetype count = grants ? grants->sessionGrantCount() : 0;
        row->detailLabel()->setText(browserSessionGrantsDetail(count));
        clear->setEnabled(count > 0);
    };
    // Replaces the placeholder count of 0 with the port's real one before any change is reported.
    refresh();
    if (grants) {
        QPointer<QWidget> guard(row);
        // The port can outlive the page, so the callback checks that the row still exists before
        // touching its label. Assigning onChange replaces whatever callback was there: one
        // listener at a time.
        grants->onChange = [guard, refresh] {
            if (guard) {
                refresh();
            }
        };
        // A strong reference is fine here: the connection holds it and ends with the button or the
        // row. The label is not updated here; that is left to onChange.
        QObject::connect(clear, &QPushButton::clicked, row, [grants] { grants->clearSessionGrants(); });
    }
    group->addRow(row);
    return group;
}

} // namespace

// Puts the four groups together in display order. The page's content widget serves as owner of the
// controls and as receiver of their connections, so those end when the page is destroyed.
QWidget *makeBrowserAgentsPage(SettingsPageContext &c, QWidget *parent)
{
    auto *page = new SettingsPage(c.theme, parent);
    QWidget *owner = page->content();
    page->addGroup(accessGroup(c, owner));
    page->addGroup(actionsGroup(c, owner));
    page->addGroup(new BrowserRulesGroup(c));
    page->addGroup(sessionGroup(c, owner));
    return page;
}

} // namespace bramblet
