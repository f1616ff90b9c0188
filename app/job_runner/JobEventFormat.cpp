/*
 * Holds the words that stand for the event formats and hands server names to the shared spelling
 * rule together with the prefix of hosted connectors.
 */
#include "job_runner/JobEventFormat.h"

#include "jobs/JobMCPServers.h"

namespace bramblet {

namespace {

// The agent's vendor names the connectors it hosts with its web domain and a space.
const QString kHostedConnectorPrefix = QStringLiteral("claude.ai ");

} // namespace

EnumNames<JobEventFormat> enumNames(JobEventFormat)
{
    // Harness files use these exact words, so changing one stops files that already contain it
    // from matching.
    static constexpr EnumName<JobEventFormat> names[] = {{JobEventFormat::claude, "claude"},
                                                         {JobEventFormat::codex, "codex"},
                                                         {JobEventFormat::grok, "grok"},
                                                         {JobEventFormat::opencode, "opencode"},
                                                         {JobEventFormat::text, "text"}};
    return names;
}

std::optional<JobEventFormat> jobEventFormatNamed(const QString &text)
{
    return enumFromText<JobEventFormat>(text);
}

QString normalizedMCPServerName(const QString &name)
{
    // The prefix is what marks a name as a hosted connector, which gets the extra clean-up of
    // underscores.
    return mcpToolPrefixName(name, kHostedConnectorPrefix);
}

} // namespace bramblet
