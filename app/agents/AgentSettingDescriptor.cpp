/*
 * Holds the catalogue of launch settings for Claude and Codex and works out the value each setting
 * has for a launch. The catalogue is one list of rows, built on first use, and the lookups filter
 * it by provider, key or group. Resolving walks a provider's rows and picks a value from the
 * project, the provider's own permission rules, the global defaults or the row's default, noting
 * which scope it came from. A stored key without a row here is therefore never resolved. The name
 * tables give the display text of groups and scopes.
 */
#include "agents/AgentSettingDescriptor.h"

namespace bramblet {

// The unnamed argument carries no data; its type selects the overload for this enum.
EnumNames<AgentSettingsGroup> enumNames(AgentSettingsGroup)
{
    static constexpr EnumName<AgentSettingsGroup> names[] = {{AgentSettingsGroup::model, "Model"},
                                                             {AgentSettingsGroup::safety, "Safety"},
                                                             {AgentSettingsGroup::tools, "Tools"},
                                                             {AgentSettingsGroup::context, "Context"},
                                                             {AgentSettingsGroup::ui, "UI"},
                                                             {AgentSettingsGroup::telemetry, "Telemetry"},
                                                             {AgentSettingsGroup::advanced, "Advanced"}};
    return names;
}

EnumNames<AgentSettingsScopeSource> enumNames(AgentSettingsScopeSource)
{
    static constexpr EnumName<AgentSettingsScopeSource> names[] = {
        {AgentSettingsScopeSource::builtIn, "Built-in"},
        {AgentSettingsScopeSource::global, "Global"},
        {AgentSettingsScopeSource::project, "Project"},
        {AgentSettingsScopeSource::providerConfig, "Provider Config"}};
    return names;
}

namespace {

using K = AgentSettingControlKind::Kind;
using D = AgentSettingDescriptor::Delivery::Kind;
using G = AgentSettingsGroup;
using I = AgentSettingInputKind;

// Builds one catalogue row. The aggregate is filled by position and its order differs from the
// parameters: help comes fourth there but near the end here. A field added to or moved in the
// descriptor must be matched in this list, or texts of the same type could silently swap places.
AgentSettingDescriptor row(AgentSettingsProvider provider, const char *key, const char *title, G group,
                           AgentSettingControlKind control, std::optional<AgentSettingValue> defaultValue, D delivery,
                           const char *deliveryText, const char *help, I input = I::plain)
{
    return AgentSettingDescriptor{provider,
                                  QString::fromUtf8(key),
                                  QString::fromUtf8(title),
                                  QString::fromUtf8(help),
                                  group,
                                  std::move(control),
                                  input,
                                  std::move(defaultValue),
                                  {delivery, QString::fromUtf8(deliveryText)}};
}

// The options keep the order given here. They are the literal values the programs take, such as
// "acceptEdits", not display labels.
AgentSettingControlKind choice(QStringList options)
{
    return {K::singleChoice, std::move(options)};
}

// Row order matters: lookups and resolved lists keep it, and within a group it is the order of the
// section. Keys are what stored settings are looked up by, so renaming one would leave values
// saved under the old key unused.
QList<AgentSettingDescriptor> buildCatalogue()
{
    const auto cl = AgentSettingsProvider::claude;
    const auto cx = AgentSettingsProvider::codex;
    const AgentSettingControlKind text{K::text, {}};
    const AgentSettingControlKind list{K::stringList, {}};
    const AgentSettingControlKind toggle{K::toggle, {}};
    const AgentSettingControlKind multiline{K::multilineText, {}};
    const AgentSettingControlKind integer{K::integer, {}};
    // A row with no default resolves to an empty optional when no scope sets it. That differs from
    // a toggle whose default is false, which resolves to a real value.
    const std::nullopt_t none = std::nullopt;
    // Keys are unique per provider, not overall: "model" and "addDirectories" occur for both. The
    // text after the delivery kind is the name the program itself knows: a flag, an environment
    // variable, or a settings or config key, where a dot marks nesting, as in "permissions.allow".
    // It often differs from our key: "toolAllowlist" is delivered as "--tools".
    return {
        row(cl, "model", "Model", G::model, text, none, D::claudeFlag, "--model",
            "CLI override for the Claude model used when the session starts."),
        row(cl, "effort", "Effort", G::model, choice({"low", "medium", "high", "max"}), none, D::claudeFlag, "--effort",
            "Session effort level."),
        row(cl, "permissionMode", "Permission Mode", G::safety,
            choice({"default", "acceptEdits", "plan", "auto", "dontAsk", "bypassPermissions"}),
            AgentSettingValue("default"), D::claudeFlag, "--permission-mode",
            "How Claude asks for approval before acting."),
        row(cl, "allowedTools", "Allowed Tools", G::tools, list, none, D::claudeFlag, "--allowedTools",
            "Tools that execute without a prompt."),
        row(cl, "disallowedTools", "Disallowed Tools", G::tools, list, none, D::claudeFlag, "--disallowedTools",
            "Tools removed from Claude's context."),
        row(cl, "toolAllowlist", "Tool Allowlist", G::tools, list, none, D::claudeFlag, "--tools",
            "Restrict Claude to the listed built-in tools."),
        row(cl, "addDirectories", "Additional Directories", G::context, list, none, D::claudeFlag, "--add-dir",
            "Extra working directories Claude can access.", I::directoryPathList),
        row(cl, "appendSystemPrompt", "Append System Prompt", G::context, multiline, none, D::claudeFlag,
            "--append-system-prompt", "Extra instructions appended to the default system prompt."),
        row(cl, "systemPrompt", "Replace System Prompt", G::context, multiline, none, D::claudeFlag, "--system-prompt",
            "Replace Claude's default system prompt."),
        row(cl, "remoteControl", "Remote Control", G::context, toggle, AgentSettingValue(false), D::claudeFlag,
            "--remote-control", "Start the session with remote control enabled."),
        row(cl, "chrome", "Chrome Integration", G::tools, toggle, AgentSettingValue(false), D::claudeFlag, "--chrome",
            "Enable Claude's Chrome/browser integration."),
        row(cl, "verbose", "Verbose Logging", G::ui, toggle, AgentSettingValue(false), D::claudeFlag, "--verbose",
            "Show full turn-by-turn output."),
        row(cl, "noFlicker", "No Flicker", G::ui, toggle, AgentSettingValue(false), D::claudeEnvironment,
            "CLAUDE_CODE_NO_FLICKER", "Enable Claude's no-flicker terminal mode by setting CLAUDE_CODE_NO_FLICKER=1."),
        row(cl, "alwaysThinkingEnabled", "Always Thinking", G::model, toggle, AgentSettingValue(false),
            D::claudeSettingsJSON, "alwaysThinkingEnabled", "Enable extended thinking by default."),
        row(cl, "includeGitInstructions", "Git Instructions", G::context, toggle, AgentSettingValue(true),
            D::claudeSettingsJSON, "includeGitInstructions", "Include built-in commit and PR instructions."),
        row(cl, "cleanupPeriodDays", "Cleanup Period Days", G::advanced, integer, AgentSettingValue(30),
            D::claudeSettingsJSON, "cleanupPeriodDays", "How long inactive sessions stay on disk."),
        row(cl, "permissionAllow", "Permission Allow Rules", G::safety, list, none, D::claudeSettingsJSON,
            "permissions.allow", "Permission rules added to settings.json permissions.allow."),
        row(cl, "permissionDeny", "Permission Deny Rules", G::safety, list, none, D::claudeSettingsJSON,
            "permissions.deny", "Permission rules added to settings.json permissions.deny."),

        row(cx, "model", "Model", G::model, text, AgentSettingValue("gpt-5.4"), D::codexConfig, "model",
            "Default Codex model."),
        row(cx, "approvalPolicy", "Approval Policy", G::safety, choice({"untrusted", "on-request", "never"}),
            AgentSettingValue("on-request"), D::codexConfig, "approval_policy",
            "When Codex pauses for human approval."),
        row(cx, "sandboxMode", "Sandbox Mode", G::safety,
            choice({"read-only", "workspace-write", "danger-full-access"}), AgentSettingValue("workspace-write"),
            D::codexConfig, "sandbox_mode", "Filesystem and network access for generated commands."),
        row(cx, "webSearch", "Web Search", G::tools, choice({"cached", "live", "disabled"}),
            AgentSettingValue("cached"), D::codexConfig, "web_search", "Use cached, live, or disabled web search."),
        row(cx, "reasoningEffort", "Reasoning Effort", G::model, choice({"low", "medium", "high"}), none,
            D::codexConfig, "model_reasoning_effort", "How much reasoning the model should apply."),
        row(cx, "personality", "Personality", G::ui, choice({"friendly", "pragmatic", "none"}),
            AgentSettingValue("pragmatic"), D::codexConfig, "personality", "Default communication style."),
        row(cx, "addDirectories", "Additional Directories", G::context, list, none, D::codexFlag, "--add-dir",
            "Extra writable directories for Codex.", I::directoryPathList),
        row(cx, "shellEnvironmentIncludeOnly", "Allowed Environment Variables", G::advanced, list, none, D::codexConfig,
            "shell_environment_policy.include_only", "Only forward these environment variables to spawned commands."),
        row(cx, "logDir", "Log Directory", G::advanced, text, none, D::codexConfig, "log_dir",
            "Where Codex should write local logs.", I::directoryPath),
        row(cx, "featureShellSnapshot", "Feature: Shell Snapshot", G::advanced, toggle, AgentSettingValue(true),
            D::codexConfig, "features.shell_snapshot", "Cache shell environment for faster repeated commands."),
        row(cx, "featureFastMode", "Feature: Fast Mode", G::advanced, toggle, AgentSettingValue(true), D::codexConfig,
            "features.fast_mode", "Enable fast-mode service tier selection."),
        row(cx, "featureMultiAgent", "Feature: Multi-Agent", G::advanced, toggle, AgentSettingValue(true),
            D::codexConfig, "features.multi_agent", "Enable subagent collaboration tools."),
        row(cx, "featureSmartApprovals", "Feature: Smart Approvals", G::advanced, toggle, AgentSettingValue(false),
            D::codexConfig, "features.smart_approvals",
            "Route eligible approval requests through the guardian reviewer."),
        row(cx, "noAltScreen", "Disable Alt Screen", G::ui, toggle, AgentSettingValue(false), D::codexFlag,
            "--no-alt-screen", "Disable alternate screen mode for the TUI."),
    };
}

} // namespace

// Later calls return the same list, so the reference stays valid for callers that keep it while
// the program runs.
const QList<AgentSettingDescriptor> &AgentSettingDescriptor::catalogue()
{
    static const QList<AgentSettingDescriptor> rows = buildCatalogue(); // thread-safe static init
    return rows;
}

// Both provider and key must match, because a key such as "model" would otherwise find the Claude
// row for Codex too. An unknown key gives nullopt; a hit is returned as a copy.
std::optional<AgentSettingDescriptor> AgentSettingDescriptor::find(AgentSettingsProvider provider, const QString &key)
{
    for (const auto &d : catalogue()) {
        if (d.provider == provider && d.key == key)
            return d;
    }
    return std::nullopt;
}

// Rows keep their catalogue order, which resolveAll passes on to its own result.
QList<AgentSettingDescriptor> AgentSettingDescriptor::providerDescriptors(AgentSettingsProvider provider)
{
    QList<AgentSettingDescriptor> result;
    for (const auto &d : catalogue()) {
        if (d.provider == provider)
            result.append(d);
    }
    return result;
}

// Groups one provider's rows into sections. Rows of a group need not stand together in the
// catalogue: Claude's "alwaysThinkingEnabled" comes long after "effort" but lands in the same
// Model section.
QList<std::pair<AgentSettingsGroup, QList<AgentSettingDescriptor>>> AgentSettingDescriptor::descriptors(
    AgentSettingsProvider provider)
{
    QList<std::pair<AgentSettingsGroup, QList<AgentSettingDescriptor>>> sections;
    // This list sets the order of the sections. A new group must be added here as well, or its
    // rows would be left out of the result without any error.
    for (G group : {G::model, G::safety, G::tools, G::context, G::ui, G::telemetry, G::advanced}) {
        QList<AgentSettingDescriptor> rows;
        for (const auto &d : catalogue()) {
            if (d.provider == provider && d.group == group)
                rows.append(d);
        }
        // Groups without rows for the provider get no section. Telemetry has no rows at present,
        // so it does not appear for either provider.
        if (!rows.isEmpty())
            sections.append({group, rows});
    }
    return sections;
}

// Returns exactly one entry per row of the provider, in catalogue order, including rows that end
// up without a value. The first scope that has the key wins. If the project sets "effort" to
// "high" and the global defaults say "max", the result is "high" from the project; without the
// project entry it is "max" from global.
QList<ResolvedAgentSetting> ResolvedAgentSetting::resolveAll(AgentSettingsProvider provider,
                                                             const AgentLaunchSettings &globalDefaults,
                                                             const std::optional<AgentLaunchSettings> &projectOverrides,
                                                             const std::optional<QStringList> &claudeAllow,
                                                             const std::optional<QStringList> &claudeDeny)
{
    QList<ResolvedAgentSetting> result;
    for (const auto &d : AgentSettingDescriptor::providerDescriptors(provider)) {
        if (projectOverrides) {
            const auto &values = projectOverrides->provider(provider).values;
            // Presence of the key decides, not its value: a project entry equal to the default
            // still counts as set by the project and hides the global one.
            if (values.contains(d.key)) {
                result.append(ResolvedAgentSetting{d, *values.constFind(d.key), AgentSettingsScopeSource::project});
                continue;
            }
        }
        // Claude's two permission rule lists come from the provider's own configuration unless the
        // project overrides them. The branch ends in continue on every path, so global defaults
        // stored under these keys are not looked at.
        if (provider == AgentSettingsProvider::claude &&
            (d.key == QLatin1String("permissionAllow") || d.key == QLatin1String("permissionDeny"))) {
            const auto &rules = d.key == QLatin1String("permissionAllow") ? claudeAllow : claudeDeny;
            std::optional<AgentSettingValue> value;
            // Missing rules and an empty list stay distinct: nullopt leaves the entry without a
            // value, while an empty list becomes a value holding no rules. Both are marked as
            // coming from the provider config.
            if (rules)
                value = AgentSettingValue(*rules);
            result.append(ResolvedAgentSetting{d, value, AgentSettingsScopeSource::providerConfig});
            continue;
        }
        const auto &globals = globalDefaults.provider(provider).values;
        // Reached when the project has no entry for the key, or when there are no project
        // overrides at all.
        if (globals.contains(d.key)) {
            result.append(ResolvedAgentSetting{d, *globals.constFind(d.key), AgentSettingsScopeSource::global});
            continue;
        }
        // The default may itself be empty. With nothing set, Claude's "cleanupPeriodDays" resolves
        // to 30 and its "effort" to no value, both marked built-in, so callers must check the
        // value and not rely on the source.
        result.append(ResolvedAgentSetting{d, d.defaultValue, AgentSettingsScopeSource::builtIn});
    }
    return result;
}

} // namespace bramblet
