#pragma once

// The facts every part of the application asks of an agent kind, all read from its harness
// definition through the registry: the definition (a plain fallback when none is registered), the
// display name, fork support, the label of analytics events and the list of registered kinds.

#include "agents/HarnessRegistry.h"
#include "model/AgentType.h"

#include <QList>
#include <QString>

namespace bramblet::AgentTypeInfo {

// The registered definition, or one named after the raw value that runs a program of that name.
HarnessDefinition harness(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
QString displayName(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
bool supportsFork(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
// Whether sessions of this kind run an agent program rather than a plain shell.
bool runsProgram(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
// "custom" for a user harness or an unknown id, the id for a shipped harness with a program,
// "shell" for a shipped one without.
QString analyticsKind(const AgentType &type, const HarnessRegistry &registry = HarnessRegistry::shared());
QList<AgentType> allRegistered(const HarnessRegistry &registry = HarnessRegistry::shared());

} // namespace bramblet::AgentTypeInfo
