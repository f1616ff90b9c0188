/*
 * Shows the permission choice and the tool rules for a harness and writes each edit straight into
 * settings that the owner holds. The widget keeps only Inputs, with the rule texts as typed; the
 * chosen mode lives in the settings and is read back through stored() on each build. An edit goes
 * through write() first and ends with emitChanged(), so the owner is told once the settings are up
 * to date. Two boxes split the work: a mode change builds the first again, while typing a rule
 * rebuilds neither.
 */
#include "job_views/JobPermissionFields.h"

#include "agents/HarnessRegistry.h"
#include "job_views/JobFormParts.h"
#include "job_views/JobSheetModel.h"
#include "model/HarnessDefinition.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SheetField.h"
#include "ui/SheetText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace bramblet {

// The boxes are created without a parent and become children of this widget when the layout takes
// them. Building comes last, since it reads the inputs and the settings callback.
JobPermissionFields::JobPermissionFields(Theme &theme, Inputs inputs, Launch launch, Changed onChanged,
                                         QString objectPrefix, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_inputs(std::move(inputs))
    , m_launch(std::move(launch))
    , m_onChanged(std::move(onChanged))
    , m_prefix(std::move(objectPrefix))
    , m_mode(new JobFormBox(6))
    , m_rules(new JobFormBox(0))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_mode);
    layout->addWidget(m_rules);
    rebuildMode();
    rebuildRules();
}

// Replaces the inputs and builds both boxes again. It neither writes settings nor calls
// m_onChanged, so new inputs alone do not come back to the owner as an edit.
void JobPermissionFields::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    rebuildMode();
    rebuildRules();
}

QString JobPermissionFields::stored(const QString &key) const
{
    // The pointer is asked for on each use and not kept, because the owner may have replaced or
    // dropped its settings since. No settings reads as empty text, which the mode rows treat as
    // their first choice.
    const AgentProviderLaunchSettings *launch = m_launch ? m_launch() : nullptr;
    return launch ? jobsheet::launchText(*launch, key) : QString();
}

void JobPermissionFields::write(const std::function<void(AgentProviderLaunchSettings &)> &edit)
{
    // Without settings the edit is dropped silently; the callers still go on to report the change.
    if (AgentProviderLaunchSettings *launch = m_launch ? m_launch() : nullptr)
        edit(*launch);
}

void JobPermissionFields::emitChanged()
{
    if (m_onChanged)
        m_onChanged(m_inputs);
}

void JobPermissionFields::rebuildMode()
{
    Theme &theme = m_theme;
    m_mode->rebuild([this, &theme](QVBoxLayout *rows) {
        // Where just the allowed tools are wanted, the box stays empty.
        if (m_inputs.part == Part::allowedTools)
            return;
        const QString harness = m_inputs.harness;
        // The choice of controls depends on the event format and not on the harness id, so
        // harnesses that share a format get the same rows.
        const QString format = jobsheet::eventFormat(harness);
        const QString folder = m_inputs.folderName;
        if (format == u"claude" || format == u"grok" || format == u"codex") {
            const bool codex = format == u"codex";
            const QString key = codex ? QStringLiteral("sandboxMode") : QStringLiteral("permissionMode");
            // The first mode is the default and is stored as empty text. Picking "acceptEdits"
            // stores that word; picking "default" stores an empty text, which the next build reads
            // back as "default". The sandbox list does the same with "read-only".
            const QString first = codex ? QStringLiteral("read-only") : QStringLiteral("default");
            const QStringList modes = codex
                ? QStringList{QStringLiteral("read-only"), QStringLiteral("workspace-write"),
                              QStringLiteral("danger-full-access")}
                : QStringList{QStringLiteral("default"), QStringLiteral("acceptEdits"), QStringLiteral("auto"),
                              QStringLiteral("bypassPermissions")};
            QString mode = stored(key);
            if (mode.isEmpty())
                mode = first;
            QList<QVariant> options;
            for (const QString &each : modes)
                options.append(each);
            auto *picker =
                new SettingsMenuPicker(theme, options, mode, [](const QVariant &value) { return value.toString(); });
            picker->setObjectName(m_prefix + QStringLiteral("PermissionMode"));
            // Connected after the picker has its starting value, so setting that up is not taken
            // for an edit. key and first are captured by value because the handler runs long after
            // this builder has returned.
            connect(picker, &SettingsMenuPicker::selectionChanged, this, [this, key, first](const QVariant &value) {
                const QString chosen = value.toString();
                write([&](AgentProviderLaunchSettings &launch) {
                    jobsheet::setLaunchText(launch, key, chosen == first ? QString() : chosen);
                });
                // The detail, help and warning texts depend on the mode, so the rows are built
                // again. This has to follow write(), as the build takes the mode from the
                // settings.
                rebuildMode();
                emitChanged();
            });
            const QString detail =
                codex ? jobsheet::sandboxDetail(mode, folder) : jobsheet::permissionModeDetail(harness, mode, folder);
            std::optional<QString> help;
            // Tests for the two other modes instead of "read-only", so a stored value outside the
            // list gets the help text as well.
            if (codex && mode != u"workspace-write" && mode != u"danger-full-access")
                help = QStringLiteral("Codex doesn't report what the sandbox blocked, so the run view shows the "
                                      "rejected lines from Codex's error output.");
            rows->addWidget(new SheetField(theme, codex ? QStringLiteral("Sandbox") : QStringLiteral("Permission mode"),
                                           detail, help, picker));
            if (!codex) {
                if (const std::optional<QString> warning = jobsheet::permissionModeWarning(harness, mode, folder))
                    rows->addWidget(new SheetMessage(theme, *warning, true));
            }
            return;
        }
        const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(harness);
        // The definition, its headless part and the permissions in it can each be absent; every
        // such case ends as an empty list.
        const QList<HarnessDefinition::Headless::Permission> levels =
            definition && definition->headless && definition->headless->permissions
            ? *definition->headless->permissions
            : QList<HarnessDefinition::Headless::Permission>{};
        // With fewer than two levels there is nothing to choose, so the row explains the situation
        // and has no picker. first() is read only when the one level exists.
        if (levels.size() < 2) {
            const QString detail =
                levels.isEmpty() ? jobsheet::noPermissionSettingsText(harness) : levels.first().detail;
            rows->addWidget(new SheetField(theme, QStringLiteral("Permissions"), detail, std::nullopt, nullptr));
            return;
        }
        const QString storedLevel = stored(QStringLiteral("permissionMode"));
        // The picker's options are positions in levels. With the ids a, b and c, a stored "b"
        // selects 1; a stored id that matches none leaves 0 selected and the settings untouched.
        int selected = 0;
        QList<QVariant> options;
        for (int i = 0; i < levels.size(); ++i) {
            options.append(i);
            if (levels[i].id == storedLevel)
                selected = i;
        }
        auto *picker = new SettingsMenuPicker(
            theme, options, selected, [levels](const QVariant &value) { return levels.value(value.toInt()).name; });
        picker->setObjectName(m_prefix + QStringLiteral("PermissionMode"));
        connect(picker, &SettingsMenuPicker::selectionChanged, this, [this, levels](const QVariant &value) {
            const int index = value.toInt();
            write([&](AgentProviderLaunchSettings &launch) {
                // Position 0 is stored as empty text, in the same way as the first mode above, and
                // other positions store the id of their level.
                jobsheet::setLaunchText(launch, QStringLiteral("permissionMode"),
                                        index == 0 ? QString() : levels[index].id);
            });
            rebuildMode();
            emitChanged();
        });
        rows->addWidget(
            new SheetField(theme, QStringLiteral("Permissions"), levels[selected].detail, std::nullopt, picker));
    });
}

void JobPermissionFields::rebuildRules()
{
    Theme &theme = m_theme;
    m_rules->rebuild([this, &theme](QVBoxLayout *rows) {
        const QString format = jobsheet::eventFormat(m_inputs.harness);
        // Other formats have no tool rules here, so their box stays empty.
        if (format != u"claude" && format != u"grok")
            return;
        QWidget *allowedField = nullptr;
        QWidget *deniedField = nullptr;
        // This condition and the one for denied tools cannot both fail, so at least one field
        // exists: allowedTools gives the first alone, withoutAllowedTools the second alone, all
        // gives both.
        if (m_inputs.part != Part::withoutAllowedTools) {
            auto *allowed = jobTextEditor(theme, m_inputs.allowedText, 70);
            allowed->setObjectName(m_prefix + QStringLiteral("AllowedTools"));
            connect(allowed, &SettingsTextEditor::textChanged, this, [this](const QString &text) {
                // The raw text is kept before emitChanged() hands m_inputs out. Nothing is rebuilt
                // here, because that would replace the editor while the user is typing in it.
                m_inputs.allowedText = text;
                write([&](AgentProviderLaunchSettings &launch) {
                    jobsheet::setToolRules(launch, QStringLiteral("allowedTools"), text);
                });
                emitChanged();
            });
            allowedField =
                new SheetField(theme, QStringLiteral("Allowed tools"),
                               QStringLiteral("One rule per line, such as Bash(git status *) or mcp__tracker__*."),
                               std::nullopt, allowed);
        }
        if (m_inputs.part != Part::allowedTools) {
            auto *denied = jobTextEditor(theme, m_inputs.disallowedText, 70);
            denied->setObjectName(m_prefix + QStringLiteral("DeniedTools"));
            connect(denied, &SettingsTextEditor::textChanged, this, [this](const QString &text) {
                m_inputs.disallowedText = text;
                write([&](AgentProviderLaunchSettings &launch) {
                    jobsheet::setToolRules(launch, QStringLiteral("disallowedTools"), text);
                });
                emitChanged();
            });
            deniedField = new SheetField(theme, QStringLiteral("Denied tools"),
                                         QStringLiteral("One rule per line. Denied rules win over allowed ones."),
                                         std::nullopt, denied);
        }
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(14);
        // Equal stretch gives two fields the same width and a single one the whole row; a field
        // left null is skipped. Top alignment keeps the headings level when the heights differ.
        for (QWidget *field : {allowedField, deniedField}) {
            if (field)
                layout->addWidget(field, 1, Qt::AlignTop);
        }
        rows->addWidget(row);
    });
}

} // namespace bramblet
