#include "model/BrowserAgentSettings.h"

#include "model/Json.h"

#include <QHashFunctions>

namespace bramblet {

using Policy = BrowserAgentSettings::Policy;
using ActionGroup = BrowserAgentSettings::ActionGroup;
using Rule = BrowserAgentSettings::Rule;

const std::array<Policy, 3> &BrowserAgentSettings::allPolicies()
{
    static const std::array<Policy, 3> all{Policy::ask, Policy::allow, Policy::block};
    return all;
}

const std::array<ActionGroup, 3> &BrowserAgentSettings::allActionGroups()
{
    static const std::array<ActionGroup, 3> all{ActionGroup::navigate, ActionGroup::interact, ActionGroup::script};
    return all;
}

QString BrowserAgentSettings::rawValue(Policy policy)
{
    switch (policy) {
    case Policy::ask:
        return QStringLiteral("ask");
    case Policy::allow:
        return QStringLiteral("allow");
    case Policy::block:
        return QStringLiteral("block");
    }
    return {};
}

QString BrowserAgentSettings::rawValue(ActionGroup group)
{
    switch (group) {
    case ActionGroup::navigate:
        return QStringLiteral("navigate");
    case ActionGroup::interact:
        return QStringLiteral("interact");
    case ActionGroup::script:
        return QStringLiteral("script");
    }
    return {};
}

std::optional<Policy> BrowserAgentSettings::policyFromRawValue(const QString &text)
{
    for (Policy p : allPolicies()) {
        if (rawValue(p) == text)
            return p;
    }
    return std::nullopt;
}

std::optional<ActionGroup> BrowserAgentSettings::actionGroupFromRawValue(const QString &text)
{
    for (ActionGroup g : allActionGroups()) {
        if (rawValue(g) == text)
            return g;
    }
    return std::nullopt;
}

Rule Rule::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Rule rule;
    rule.id = r.uuid("id");
    rule.projectId = r.uuid("projectId");
    rule.group = r.requiredEnum<ActionGroup>("group", &actionGroupFromRawValue);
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
        .set("group", rawValue(group))
        .set("origin", origin)
        .set("allow", allow)
        .set("createdAt", createdAt);
}

BrowserAgentSettings BrowserAgentSettings::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    BrowserAgentSettings s;
    s.enabled = r.boolean("enabled", true);
    s.trustLocalhost = r.boolean("trustLocalhost", true);
    s.navigatePolicy = r.enumValue("navigatePolicy", &policyFromRawValue, Policy::ask);
    s.interactPolicy = r.enumValue("interactPolicy", &policyFromRawValue, Policy::ask);
    s.scriptPolicy = r.enumValue("scriptPolicy", &policyFromRawValue, Policy::ask);
    s.rules = r.list("rules", &Rule::fromJson);
    return s;
}

QJsonObject BrowserAgentSettings::toJson() const
{
    return json::Writer()
        .set("enabled", enabled)
        .set("trustLocalhost", trustLocalhost)
        .set("navigatePolicy", rawValue(navigatePolicy))
        .set("interactPolicy", rawValue(interactPolicy))
        .set("scriptPolicy", rawValue(scriptPolicy))
        .list("rules", rules, &Rule::toJson);
}

size_t qHash(const Rule &rule, size_t seed)
{
    return qHashMulti(seed, rule.id, rule.projectId, BrowserAgentSettings::rawValue(rule.group), rule.origin,
                      rule.allow, rule.createdAt);
}

} // namespace bramblet
