/*
 * Codes the browser permission settings and their remembered rules to and from JSON, and hashes
 * single rules. The settings object reads its rules through Rule::fromJson and writes them through
 * Rule::toJson, so both directions must use the same keys. Enum values travel as text, taken from
 * the name tables at the end.
 */
#include "model/BrowserAgentSettings.h"

#include "model/Json.h"

#include <QHashFunctions>

namespace bramblet {

using Policy = BrowserAgentSettings::Policy;
using ActionGroup = BrowserAgentSettings::ActionGroup;
using Rule = BrowserAgentSettings::Rule;

// No read here passes a fallback, unlike the settings below: a rule without its project, origin or
// answer could not be applied correctly.
Rule Rule::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Rule rule;
    rule.id = r.uuid("id");
    rule.projectId = r.uuid("projectId");
    rule.group = r.requiredEnum<ActionGroup>("group");
    rule.origin = r.string("origin");
    rule.allow = r.boolean("allow");
    rule.createdAt = r.date("createdAt");
    return rule;
}

QJsonObject Rule::toJson() const
{
    return json::Writer()
        .set("id", id)
        .set("projectId", projectId)
        .set("group", enumText(group))
        .set("origin", origin)
        .set("allow", allow)
        .set("createdAt", createdAt);
}

// The fallbacks repeat the member initialisers in the header, so an object without these keys
// yields the same switches and policies as a default-constructed value. Change both together.
BrowserAgentSettings BrowserAgentSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    BrowserAgentSettings s;
    s.enabled = r.boolean("enabled", true);
    s.trustLocalhost = r.boolean("trustLocalhost", true);
    s.navigatePolicy = r.enumValue("navigatePolicy", Policy::ask);
    s.interactPolicy = r.enumValue("interactPolicy", Policy::ask);
    s.scriptPolicy = r.enumValue("scriptPolicy", Policy::ask);
    s.rules = r.list("rules", &Rule::fromJson);
    return s;
}

QJsonObject BrowserAgentSettings::toJson() const
{
    return json::Writer()
        .set("enabled", enabled)
        .set("trustLocalhost", trustLocalhost)
        .set("navigatePolicy", enumText(navigatePolicy))
        .set("interactPolicy", enumText(interactPolicy))
        .set("scriptPolicy", enumText(scriptPolicy))
        .list("rules", rules, &Rule::toJson);
}

// Covers all six fields that the defaulted equality compares; a field added to Rule belongs here
// too.
size_t qHash(const Rule &rule, size_t seed)
{
    return qHashMulti(seed, rule.id, rule.projectId, enumText(rule.group), rule.origin, rule.allow, rule.createdAt);
}

// These texts are the stored form of a policy, so renaming one affects settings already written.
EnumNames<BrowserAgentSettings::Policy> enumNames(BrowserAgentSettings::Policy)
{
    static constexpr EnumName<BrowserAgentSettings::Policy> names[] = {{BrowserAgentSettings::Policy::ask, "ask"},
                                                                       {BrowserAgentSettings::Policy::allow, "allow"},
                                                                       {BrowserAgentSettings::Policy::block, "block"}};
    return names;
}

EnumNames<BrowserAgentSettings::ActionGroup> enumNames(BrowserAgentSettings::ActionGroup)
{
    static constexpr EnumName<BrowserAgentSettings::ActionGroup> names[] = {
        {BrowserAgentSettings::ActionGroup::navigate, "navigate"},
        {BrowserAgentSettings::ActionGroup::interact, "interact"},
        {BrowserAgentSettings::ActionGroup::script, "script"}};
    return names;
}

} // namespace bramblet
