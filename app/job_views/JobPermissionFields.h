#pragma once

// What an unattended run of a job or action may do without asking: the permission mode (Claude
// and Grok), the sandbox (Codex) or the harness's own levels, and the allowed and denied tool
// rules. The rows follow the harness on every build; the rule editors keep the text as typed while
// the settings get the cleaned list. Each edit hands the settings and both texts back at once.

#include "model/AgentProviderLaunchSettings.h"

#include <QWidget>

#include <functional>

namespace bramblet {

class JobFormBox;
class Theme;

class JobPermissionFields : public QWidget {
    Q_OBJECT

public:
    enum class Part { all, allowedTools, withoutAllowedTools };
    struct Inputs {
        QString harness;
        QString allowedText;
        QString disallowedText;
        QString folderName;
        Part part = Part::all;
    };
    // The owner's settings, read and written in place (other rows edit them too); null: none.
    using Launch = std::function<AgentProviderLaunchSettings *()>;
    // Told after each edit, with the rule texts as typed.
    using Changed = std::function<void(const Inputs &)>;

    // `objectPrefix` names the controls ("job" gives jobPermissionMode, jobAllowedTools, ...).
    JobPermissionFields(Theme &theme, Inputs inputs, Launch launch, Changed onChanged, QString objectPrefix,
                        QWidget *parent = nullptr);

    const Inputs &inputs() const { return m_inputs; }
    // New inputs from the sheet (another harness or folder, a rule allowed elsewhere): built again.
    void setInputs(Inputs inputs);

private:
    void rebuildMode();
    void rebuildRules();
    void emitChanged();
    QString stored(const QString &key) const;
    void write(const std::function<void(AgentProviderLaunchSettings &)> &edit);

    Theme &m_theme;
    Inputs m_inputs;
    Launch m_launch;
    Changed m_onChanged;
    QString m_prefix;
    JobFormBox *m_mode;
    JobFormBox *m_rules;
};

} // namespace bramblet
