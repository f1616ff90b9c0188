#pragma once

// The sheet in which the user defines a quick action of their own for one agent kind: a label, the
// text to type and whether Return follows. Save appends it to the user's actions of that kind
// (every pane of the kind offers it) and closes; Cancel keeps nothing. Each presentation starts
// empty.

#include "agents/AgentQuickActionStore.h"
#include "model/AgentType.h"
#include "ui/ModalSheet.h"

#include <functional>

class QPushButton;

namespace bramblet {

class HarnessRegistry;
class SettingsSwitch;
class SettingsTextEditor;
class SettingsTextField;

class AddAgentQuickActionSheet : public ModalSheet {
    Q_OBJECT

public:
    // Null store: the shared one; null registry: the shared one.
    AddAgentQuickActionSheet(Theme &theme, AgentType agentType, std::function<void()> onDismiss,
                             AgentQuickActionStore *store = nullptr, const HarnessRegistry *registry = nullptr,
                             QWidget *parent = nullptr);

    // A label not blank once spaces and tabs are trimmed (line breaks count), and any text at all.
    static bool canSave(const QString &label, const QString &text);
    bool canSave() const;
    void save();

    SettingsTextField *labelField() const { return m_label; }
    SettingsTextEditor *textEditor() const { return m_text; }
    SettingsSwitch *submitSwitch() const { return m_submits; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    KeyAction defaultAction() override;
    KeyAction cancelAction() override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    AgentType m_agentType;
    std::function<void()> m_onDismiss;
    AgentQuickActionStore &m_store;
    SettingsTextField *m_label;
    SettingsTextEditor *m_text;
    SettingsSwitch *m_submits;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

} // namespace bramblet
