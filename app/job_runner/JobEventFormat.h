#pragma once

// The event vocabularies an agent's headless output is read in, named as harness files name them,
// and the way an agent spells an MCP server's name in its tool names.

#include "model/EnumText.h"

#include <QString>

#include <optional>

namespace bramblet {

enum class JobEventFormat { claude, codex, grok, opencode, text };
EnumNames<JobEventFormat> enumNames(JobEventFormat);

// The format whose name is exactly `text`; none for any other word.
std::optional<JobEventFormat> jobEventFormatNamed(const QString &text);

// Characters other than ASCII letters, digits, "_" and "-" become "_"; a connector the agent's
// vendor hosts also loses runs of "_" and any at either end.
QString normalizedMCPServerName(const QString &name);

} // namespace bramblet
