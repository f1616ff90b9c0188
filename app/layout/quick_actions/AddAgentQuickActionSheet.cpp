/*
 * Builds a form from two text inputs and a switch, and turns their contents into a quick action
 * stored under the agent kind's id. Each edit of the label or the text runs refresh(), which sets
 * the Save button from canSave(). Both the button and the default key end in save(), which tests
 * canSave() once more before it writes to the store. The sheet never closes itself after saving or
 * cancelling: it calls the creator's onDismiss, which has to do that.
 */
#include "layout/quick_actions/AddAgentQuickActionSheet.h"

#include "agents/AgentTypeInfo.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace bramblet {

namespace {

QString subtitle(const AgentType &type, const HarnessRegistry *registry)
{
    const HarnessDefinition harness = registry ? AgentTypeInfo::harness(type, *registry) : AgentTypeInfo::harness(type);
    return QStringLiteral("Shown in the quick-action menu of every ") + harness.name + QStringLiteral(" panel.");
}

// Spaces and tabs only: a label made of line breaks is not blank.
QString trimmedOfSpacesAndTabs(const QString &text)
{
    // For a space, a tab, "Run tests" and a space (12 characters) start stops at 2 and end at 11,
    // so mid(2, 9) is returned. On a blank text start reaches end, the second loop does not run
    // and the result is empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

// The base is initialised before the members, so subtitle() reads agentType and the base receives
// onDismiss before either is moved from. The store is kept by reference and must outlive the
// sheet.
AddAgentQuickActionSheet::AddAgentQuickActionSheet(Theme &theme, AgentType agentType, std::function<void()> onDismiss,
                                                   AgentQuickActionStore *store, const HarnessRegistry *registry,
                                                   QWidget *parent)
    : ModalSheet(theme, QStringLiteral("Add Quick Action"), subtitle(agentType, registry), 440, onDismiss, true, parent)
    , m_agentType(std::move(agentType))
    , m_onDismiss(std::move(onDismiss))
    , m_store(store ? *store : AgentQuickActionStore::shared())
    , m_label(new SettingsTextField(theme, QStringLiteral("e.g. Run tests")))
    , m_text(new SettingsTextEditor(theme, QString(), 64))
    , m_submits(new SettingsSwitch(theme, true))
    , m_cancel(SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel")))
    , m_save(SettingsButtonStyle::makeButton(theme, QStringLiteral("Save"), true))
{
    setObjectName(QStringLiteral("addAgentQuickActionSheet"));
    addContent(new SheetField(theme, QStringLiteral("Label"), std::nullopt, std::nullopt, m_label));
    addContent(new SheetField(theme, QStringLiteral("Text to type"),
                              QStringLiteral("A slash command such as /compact, or a prompt."), std::nullopt, m_text));
    auto *group = new SettingsGroup(theme, std::nullopt, std::nullopt);
    group->addRow(new SettingsRow(theme, QStringLiteral("Press Return after typing"), std::nullopt, m_submits));
    addContent(group);

    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_save->setObjectName(QStringLiteral("save"));
    addFooter(m_cancel);
    addFooter(m_save);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onDismiss) {
            m_onDismiss();
        }
    });
    connect(m_save, &QPushButton::clicked, this, &AddAgentQuickActionSheet::save);
    connect(m_label, &SettingsTextField::textChanged, this, &AddAgentQuickActionSheet::refresh);
    connect(m_text, &SettingsTextEditor::textChanged, this, &AddAgentQuickActionSheet::refresh);
    setFocusPolicy(Qt::StrongFocus);
    // The change signals only fire on later edits, so the button's first state is set here.
    refresh();
}

bool AddAgentQuickActionSheet::canSave(const QString &label, const QString &text)
{
    return !trimmedOfSpacesAndTabs(label).isEmpty() && !text.isEmpty();
}

bool AddAgentQuickActionSheet::canSave() const
{
    return canSave(m_label->text(), m_text->text());
}

void AddAgentQuickActionSheet::save()
{
    // The method is public and can be called without the button, so a disabled button alone would
    // not keep an incomplete action out of the store.
    if (!canSave()) {
        return;
    }
    HarnessDefinition::QuickAction action;
    // The label is stored trimmed, but the text exactly as typed: spaces and line breaks may
    // matter to the terminal.
    action.name = trimmedOfSpacesAndTabs(m_label->text());
    action.send = m_text->text();
    action.submit = m_submits->isOn();
    m_store.addAction(action, m_agentType.id());
    // Comes last, because the callback may close and delete the sheet.
    if (m_onDismiss) {
        m_onDismiss();
    }
}

void AddAgentQuickActionSheet::refresh()
{
    m_save->setEnabled(canSave());
}

void AddAgentQuickActionSheet::showEvent(QShowEvent *event)
{
    ModalSheet::showEvent(event);
    // No field is focused when the sheet opens; the sheet itself takes the keys.
    setFocus(Qt::OtherFocusReason);
}

// Return in the label saves; in the text it is a line break.
ModalSheet::KeyAction AddAgentQuickActionSheet::defaultAction()
{
    return {[this] { save(); }, canSave()};
}

ModalSheet::KeyAction AddAgentQuickActionSheet::cancelAction()
{
    // Going through the button gives the key and the mouse the same path.
    return {[this] { m_cancel->click(); }};
}

} // namespace bramblet
