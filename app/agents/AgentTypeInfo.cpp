#include "agents/AgentTypeInfo.h"

namespace bramblet::AgentTypeInfo {

HarnessDefinition harness(const AgentType &type, const HarnessRegistry &registry)
{
    if (auto definition = registry.definition(type.id()))
        return *definition;
    HarnessDefinition fallback;
    fallback.id = type.id();
    fallback.name = type.id();
    fallback.binary = type.id();
    fallback.symbol = QStringLiteral("terminal");
    return fallback;
}

QString displayName(const AgentType &type, const HarnessRegistry &registry)
{
    return harness(type, registry).name;
}

bool supportsFork(const AgentType &type, const HarnessRegistry &registry)
{
    const auto definition = registry.definition(type.id());
    return definition && definition->session && definition->session->fork && !definition->session->fork->isEmpty();
}

bool runsProgram(const AgentType &type, const HarnessRegistry &registry)
{
    return !harness(type, registry).binary.isEmpty();
}

QString analyticsKind(const AgentType &type, const HarnessRegistry &registry)
{
    if (registry.isUserDefined(type.id()) || !registry.isBundled(type.id()))
        return QStringLiteral("custom");
    return runsProgram(type, registry) ? type.id() : QStringLiteral("shell");
}

QList<AgentType> allRegistered(const HarnessRegistry &registry)
{
    QList<AgentType> types;
    for (const auto &definition : registry.sortedDefinitions())
        types.append(AgentType(definition.id));
    return types;
}

} // namespace bramblet::AgentTypeInfo
