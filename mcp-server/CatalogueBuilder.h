// Small builders that keep the catalogue files close to their tables: one line per property.

#pragma once

#include "Protocol.h"

namespace bramblet::mcp::catalogue {

using Properties = std::vector<std::pair<QString, JSONSchemaProperty>>;

// The catalogues' descriptions are UTF-8 literals (they hold typographic quotes and dashes).
inline QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

inline JSONSchemaProperty property(const char *type, const QString &description,
                                   std::optional<QStringList> enumValues = std::nullopt,
                                   std::optional<JSONSchemaItems> items = std::nullopt)
{
    return {QString::fromLatin1(type), description, std::move(items), std::move(enumValues)};
}

inline JSONSchemaProperty text(const QString &description, std::optional<QStringList> enumValues = std::nullopt)
{
    return property("string", description, std::move(enumValues));
}

inline JSONSchemaItems stringItems(std::optional<QStringList> enumValues = std::nullopt)
{
    return {QStringLiteral("string"), std::move(enumValues)};
}

inline ToolDefinition tool(const char *name, const QString &description, std::optional<Properties> properties,
                           std::optional<QStringList> required = std::nullopt)
{
    return {QString::fromLatin1(name), description,
            JSONSchema{QStringLiteral("object"), std::move(properties), std::move(required)}};
}

} // namespace bramblet::mcp::catalogue
