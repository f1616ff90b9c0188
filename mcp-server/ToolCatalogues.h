// The five tool catalogues that "tools/list" joins, always in this order: main, browser, device,
// job, theme. Their names, descriptions and schemas are what an agent reads about the tools, so
// every text is fixed. Each list is built once, on first use, and never changes.

#pragma once

#include "Protocol.h"

#include <QJsonArray>
#include <QList>
#include <QSet>

namespace bramblet::mcp {

const QList<ToolDefinition> &mainToolDefinitions();
const QList<ToolDefinition> &browserToolDefinitions();
const QList<ToolDefinition> &deviceToolDefinitions();
const QList<ToolDefinition> &jobToolDefinitions();
const QList<ToolDefinition> &themeToolDefinitions();

const QSet<QString> &jobToolNames();
const QSet<QString> &themeToolNames();

// The "tools" member of the "tools/list" answer: the five catalogues in order, written once.
const QJsonArray &toolsListJson();

} // namespace bramblet::mcp
